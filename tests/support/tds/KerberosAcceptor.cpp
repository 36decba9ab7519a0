#include "support/tds/KerberosAcceptor.h"

#include "sql/tds/TdsKerberos.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace Tarnwick::Testing {

using Sql::Tds::GssStatusText;

namespace {

// An initial context token: 0x60, a DER length, then the mechanism's OID.
bool IsSpnegoToken(const std::vector<std::uint8_t>& token)
{
    static const std::uint8_t spnego[] = {0x06, 0x06, 0x2b, 0x06, 0x01, 0x05, 0x05, 0x02};
    if (token.size() < 2 || token[0] != 0x60)
        return false;
    const std::size_t start = token[1] < 0x80 ? 2 : 2 + (token[1] & 0x7Fu);
    return token.size() >= start + sizeof spnego && std::equal(std::begin(spnego), std::end(spnego), token.begin() + static_cast<std::ptrdiff_t>(start));
}

} // namespace

struct KerberosAcceptor::Handles {
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    ~Handles()
    {
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (credential != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&minor, &credential);
    }
};

KerberosAcceptor::KerberosAcceptor(const QString& keytab)
    : handles_(std::make_unique<Handles>())
{
    const QByteArray path = keytab.toLocal8Bit();
    gss_key_value_element_desc element{"keytab", path.constData()};
    gss_key_value_set_desc store{1, &element};
    OM_uint32 minor = 0;
    const OM_uint32 major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
        GSS_C_ACCEPT, &store, &handles_->credential, nullptr, nullptr);
    if (GSS_ERROR(major))
        throw std::runtime_error(("The scripted server could not read its keytab: " + GssStatusText(minor, true)).toStdString());
}

KerberosAcceptor::~KerberosAcceptor() = default;

KerberosAcceptor::Result KerberosAcceptor::Step(const std::vector<std::uint8_t>& token, const QByteArray& channelBinding)
{
    Result result;
    // The mechanism the library reports is the one under SPNEGO; the framing of the first
    // token tells whether SPNEGO carried it.
    if (handles_->context == GSS_C_NO_CONTEXT)
        mechanism_ = IsSpnegoToken(token) ? QStringLiteral("spnego") : QStringLiteral("krb5");
    gss_buffer_desc input{token.size(), const_cast<std::uint8_t*>(token.data())};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_name_t client = GSS_C_NO_NAME;
    gss_OID mechanism = GSS_C_NO_OID;
    OM_uint32 flags = 0;
    OM_uint32 minor = 0;
    // No addresses, only the application data: what Windows and SQL Server bind with.
    gss_channel_bindings_struct bindings{};
    bindings.initiator_addrtype = GSS_C_AF_UNSPEC;
    bindings.acceptor_addrtype = GSS_C_AF_UNSPEC;
    bindings.application_data.length = static_cast<size_t>(channelBinding.size());
    bindings.application_data.value = const_cast<char*>(channelBinding.constData());
    const OM_uint32 major = gss_accept_sec_context(&minor, &handles_->context, handles_->credential, &input,
        channelBinding.isEmpty() ? GSS_C_NO_CHANNEL_BINDINGS : &bindings, &client, &mechanism, &output, &flags,
        nullptr, nullptr);
    result.Reply.assign(static_cast<const std::uint8_t*>(output.value), static_cast<const std::uint8_t*>(output.value) + output.length);
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &output);
    if (GSS_ERROR(major)) {
        result.Failure = GssStatusText(major, false) + QStringLiteral(": ") + GssStatusText(minor, true);
        result.BadBindings = GSS_ROUTINE_ERROR(major) == GSS_S_BAD_BINDINGS;
        return result;
    }
    result.Complete = (major & GSS_S_CONTINUE_NEEDED) == 0;
    if (result.Complete) {
        flags_ = flags;
        gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
        if (!GSS_ERROR(gss_display_name(&ignored, client, &name, nullptr))) {
            client_ = QString::fromUtf8(static_cast<const char*>(name.value), static_cast<qsizetype>(name.length));
            gss_release_buffer(&ignored, &name);
        }
    }
    if (client != GSS_C_NO_NAME)
        gss_release_name(&ignored, &client);
    return result;
}

} // namespace Tarnwick::Testing
