#include "sql/tds/TdsKerberos.h"

#include "sql/tds/TdsHostLookup.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>
#include <openssl/crypto.h>

#include <netdb.h>
#include <sys/socket.h>

namespace Tarnwick::Sql::Tds {

namespace {

gss_OID_desc SpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc KerberosOid = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};

// The mechanism glue hands minor codes back remapped (and SPNEGO maps them once more), so a
// Kerberos error is known by its code when it arrives unmapped, else by the library's own
// text for it.
bool Minor(OM_uint32 minor, const QString& reason, long code, const char* text)
{
    return minor == static_cast<OM_uint32>(code) || reason.contains(QLatin1String(text));
}

[[noreturn]] void ThrowFailure(OM_uint32 major, OM_uint32 minor, const QString& servicePrincipal)
{
    const QString reason = GssStatusText(minor, true);
    if (major == GSS_S_CREDENTIALS_EXPIRED || Minor(minor, reason, KRB5KRB_AP_ERR_TKT_EXPIRED, "Ticket expired"))
        throw TdsKerberosException(QStringLiteral("Your Kerberos ticket has expired. Run kinit and try again."));
    if (Minor(minor, reason, KRB5_KDC_UNREACH, "Cannot contact any KDC")
        || Minor(minor, reason, KRB5_REALM_CANT_RESOLVE, "Cannot find KDC for realm"))
        throw TdsKerberosException(QStringLiteral("Windows sign-in could not reach a Kerberos server (KDC): %1.").arg(reason));
    if (Minor(minor, reason, KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN, "not found in Kerberos database"))
        throw TdsKerberosException(QStringLiteral(
            "The Kerberos server does not know the service %1. Connect with the server's full name, or ask an "
            "administrator to register that SPN.").arg(servicePrincipal));
    if (major == GSS_S_NO_CRED || Minor(minor, reason, KRB5_FCC_NOFILE, "No credentials cache found")
        || Minor(minor, reason, KRB5_CC_NOTFOUND, "Matching credential not found"))
        throw TdsKerberosException(QStringLiteral(
            "Windows sign-in needs a Kerberos ticket, and there is none. Run kinit (or sign in to your domain) and try again."));
    QString text = GssStatusText(major, false);
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    throw TdsKerberosException(QStringLiteral("Windows sign-in failed: %1").arg(text));
}

void Cleanse(gss_buffer_desc& buffer)
{
    if (buffer.value && buffer.length)
        OPENSSL_cleanse(buffer.value, buffer.length);
    OM_uint32 minor = 0;
    gss_release_buffer(&minor, &buffer);
}

} // namespace

QString GssStatusText(std::uint32_t code, bool mechanismCode)
{
    QString text;
    OM_uint32 context = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
        if (GSS_ERROR(gss_display_status(&minor, code, mechanismCode ? GSS_C_MECH_CODE : GSS_C_GSS_CODE,
                mechanismCode ? &KerberosOid : GSS_C_NO_OID, &context, &message)))
            break;
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromUtf8(static_cast<const char*>(message.value), static_cast<qsizetype>(message.length));
        gss_release_buffer(&minor, &message);
    } while (context != 0);
    return text;
}

QString SqlServerServicePrincipal(const QString& host, quint16 port)
{
    QString fqdn = host;
    if (!host.contains(QLatin1Char('.')) && !IsIpLiteral(host)) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* result = nullptr;
        if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &result) == 0) {
            if (result && result->ai_canonname) {
                const QString canonical = QString::fromUtf8(result->ai_canonname);
                if (canonical.contains(QLatin1Char('.')))
                    fqdn = canonical;
            }
            freeaddrinfo(result);
        }
    }
    return QStringLiteral("MSSQLSvc/%1:%2").arg(fqdn).arg(port);
}

struct KerberosClientContext::Handles {
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    gss_name_t target = GSS_C_NO_NAME;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;

    ~Handles()
    {
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (target != GSS_C_NO_NAME)
            gss_release_name(&minor, &target);
        if (credential != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&minor, &credential);
    }
};

KerberosClientContext::KerberosClientContext(const QString& servicePrincipal)
    : handles_(std::make_unique<Handles>())
    , servicePrincipal_(servicePrincipal)
{
    OM_uint32 minor = 0;
    gss_OID_set_desc mechanisms = {1, &KerberosOid};
    OM_uint32 lifetime = 0;
    OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechanisms, GSS_C_INITIATE,
        &handles_->credential, nullptr, &lifetime);
    if (GSS_ERROR(major))
        ThrowFailure(major, minor, servicePrincipal_);
    if (lifetime == 0)
        ThrowFailure(GSS_S_CREDENTIALS_EXPIRED, 0, servicePrincipal_);

    const QByteArray name = servicePrincipal.toUtf8();
    gss_buffer_desc nameBuffer{static_cast<size_t>(name.size()), const_cast<char*>(name.constData())};
    major = gss_import_name(&minor, &nameBuffer, GSS_KRB5_NT_PRINCIPAL_NAME, &handles_->target);
    if (GSS_ERROR(major))
        ThrowFailure(major, minor, servicePrincipal_);
}

KerberosClientContext::~KerberosClientContext() = default;

std::vector<std::uint8_t> KerberosClientContext::Step(const std::uint8_t* token, std::size_t size)
{
    if (++rounds_ > MaxRounds)
        throw TdsKerberosException(QStringLiteral("Windows sign-in failed: the server asked for more than %1 rounds.").arg(MaxRounds));
    gss_buffer_desc input{size, const_cast<std::uint8_t*>(token)};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    OM_uint32 minor = 0;
    OM_uint32 returnedFlags = 0;
    const OM_uint32 major = gss_init_sec_context(&minor, handles_->credential, &handles_->context, handles_->target,
        &SpnegoOid, GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG, 0, GSS_C_NO_CHANNEL_BINDINGS,
        size ? &input : GSS_C_NO_BUFFER, nullptr, &output, &returnedFlags, nullptr);
    std::vector<std::uint8_t> out(static_cast<const std::uint8_t*>(output.value),
        static_cast<const std::uint8_t*>(output.value) + output.length);
    Cleanse(output);
    if (GSS_ERROR(major)) {
        OPENSSL_cleanse(out.data(), out.size());
        ThrowFailure(major, minor, servicePrincipal_);
    }
    complete_ = (major & GSS_S_CONTINUE_NEEDED) == 0;
    if (complete_ && (returnedFlags & GSS_C_MUTUAL_FLAG) == 0) {
        OPENSSL_cleanse(out.data(), out.size());
        throw TdsKerberosException(QStringLiteral(
            "The server accepted the Windows sign-in without proving its identity through Kerberos, so the connection was closed."));
    }
    return out;
}

} // namespace Tarnwick::Sql::Tds
