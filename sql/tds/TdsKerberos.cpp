#include "sql/tds/TdsKerberos.h"

#include "sql/tds/TdsHelperThread.h"
#include "sql/tds/TdsHostLookup.h"

#include <QRegularExpression>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>
#include <openssl/crypto.h>

#include <utility>

namespace Tarnwick::Sql::Tds {

namespace {

gss_OID_desc SpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc KerberosOid = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
constexpr OM_uint32 RequestFlags = GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG;

// The mechanism glue hands minor codes back remapped (and SPNEGO maps them once more), so a
// Kerberos error is known by its code when it arrives unmapped, else by the library's own
// text for it.
bool Minor(OM_uint32 minor, const QString& reason, long code, const char* text)
{
    return minor == static_cast<OM_uint32>(code) || reason.contains(QLatin1String(text));
}

// The principal a "not found in Kerberos database" failure names, or empty.
QString MissingPrincipal(const QString& reason)
{
    static const QRegularExpression pattern(QStringLiteral(R"(Server (\S+) not found in Kerberos database)"));
    const QRegularExpressionMatch match = pattern.match(reason);
    return match.hasMatch() ? match.captured(1) : QString();
}

[[noreturn]] void ThrowFailure(OM_uint32 major, OM_uint32 minor, const QString& servicePrincipal)
{
    const QString reason = GssStatusText(minor, true);
    if (major == GSS_S_CREDENTIALS_EXPIRED || Minor(minor, reason, KRB5KRB_AP_ERR_TKT_EXPIRED, "Ticket expired"))
        throw TdsKerberosException(QStringLiteral("Your Kerberos ticket has expired. Run kinit and try again."));
    if (Minor(minor, reason, KRB5_KDC_UNREACH, "Cannot contact any KDC")
        || Minor(minor, reason, KRB5_REALM_CANT_RESOLVE, "Cannot find KDC for realm"))
        throw TdsKerberosException(QStringLiteral("Windows sign-in could not reach a Kerberos server (KDC): %1.").arg(reason));
    if (Minor(minor, reason, KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN, "not found in Kerberos database")) {
        // The KDC names the principal it lacks: the service, or the cross-realm ticket
        // krbtgt/SERVICE-REALM@TICKET-REALM when the two realms have no trust between them.
        const QString missing = MissingPrincipal(reason);
        static const QRegularExpression crossRealm(QStringLiteral(R"(^krbtgt/([^@/]+)@([^@/]+)$)"));
        const QRegularExpressionMatch realms = crossRealm.match(missing);
        if (realms.hasMatch() && realms.captured(1) != realms.captured(2))
            throw TdsKerberosException(QStringLiteral(
                "Your Kerberos ticket is from realm %2, which has no trust path to realm %1, where the server's "
                "service is. Check the default realm of your Kerberos settings (krb5.conf), or run kinit for an "
                "account of realm %1 and try again.").arg(realms.captured(1), realms.captured(2)));
        if (missing.startsWith(QStringLiteral("MSSQLSvc/")))
            throw TdsKerberosException(QStringLiteral(
                "The Kerberos server does not know the service %1. Connect with the server's full name, or ask an "
                "administrator to register that SPN.").arg(servicePrincipal));
    }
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

// A name that may stand in a service principal name: "@" would start a realm, "/" another
// name component, "\" an instance, and a control character has no place in a host name.
bool IsServiceHost(const QString& host)
{
    for (const QChar c : host) {
        if (c == QLatin1Char('@') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return !host.isEmpty();
}

// One token out of the library, wiped when the round ends however it ends.
struct Round {
    std::vector<std::uint8_t> Input;
    std::vector<std::uint8_t> Output;
    bool ContinueNeeded = false;
    OM_uint32 Flags = 0;
    ~Round()
    {
        OPENSSL_cleanse(Input.data(), Input.size());
        OPENSSL_cleanse(Output.data(), Output.size());
    }
};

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

QString SqlServerServicePrincipal(const QString& host, quint16 port, const IoLimits& limits)
{
    if (!IsServiceHost(host))
        throw TdsKerberosException(QStringLiteral(
            "The server name holds \"@\", \"/\", \"\\\" or a control character, which no host name has, so Windows "
            "sign-in asked for no Kerberos ticket. Write the server's host name, with a port or an instance name if "
            "it needs one."));
    QString fqdn = host;
    if (!host.contains(QLatin1Char('.')) && !IsIpLiteral(host)) {
        const QString canonical = CanonicalName(host, limits);
        if (canonical.contains(QLatin1Char('.')) && IsServiceHost(canonical))
            fqdn = canonical;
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

KerberosClientContext::KerberosClientContext(const QString& servicePrincipal, const IoLimits& limits)
    : handles_(std::make_shared<Handles>())
    , servicePrincipal_(servicePrincipal)
{
    RunWithinLimits([handles = handles_, servicePrincipal] {
        OM_uint32 minor = 0;
        gss_OID_set_desc mechanisms = {1, &KerberosOid};
        OM_uint32 lifetime = 0;
        OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechanisms, GSS_C_INITIATE,
            &handles->credential, nullptr, &lifetime);
        if (GSS_ERROR(major))
            ThrowFailure(major, minor, servicePrincipal);
        if (lifetime == 0)
            ThrowFailure(GSS_S_CREDENTIALS_EXPIRED, 0, servicePrincipal);

        const QByteArray name = servicePrincipal.toUtf8();
        gss_buffer_desc nameBuffer{static_cast<size_t>(name.size()), const_cast<char*>(name.constData())};
        major = gss_import_name(&minor, &nameBuffer, GSS_KRB5_NT_PRINCIPAL_NAME, &handles->target);
        if (GSS_ERROR(major))
            ThrowFailure(major, minor, servicePrincipal);

        // The token that counts is made once the TLS channel it is bound to exists; this
        // first context, thrown away unsent, only fetches the service's ticket into the
        // cache now, so the real one asks the KDC nothing more.
        gss_ctx_id_t scratch = GSS_C_NO_CONTEXT;
        gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
        major = gss_init_sec_context(&minor, handles->credential, &scratch, handles->target, &SpnegoOid, RequestFlags,
            0, GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &output, nullptr, nullptr);
        Cleanse(output);
        if (scratch != GSS_C_NO_CONTEXT) {
            OM_uint32 ignored = 0;
            gss_delete_sec_context(&ignored, &scratch, GSS_C_NO_BUFFER);
        }
        if (GSS_ERROR(major))
            ThrowFailure(major, minor, servicePrincipal);
    }, limits);
}

KerberosClientContext::~KerberosClientContext() = default;

void KerberosClientContext::BindToTlsChannel(const std::vector<std::uint8_t>& tlsUnique)
{
    if (tlsUnique.empty()) {
        binding_.reset();
        return;
    }
    static const QByteArray prefix("tls-unique:");
    std::vector<std::uint8_t> data(prefix.begin(), prefix.end());
    data.insert(data.end(), tlsUnique.begin(), tlsUnique.end());
    binding_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
}

std::vector<std::uint8_t> KerberosClientContext::Step(const std::uint8_t* token, std::size_t size, const IoLimits& limits)
{
    if (++rounds_ > MaxRounds)
        throw TdsKerberosException(QStringLiteral("Windows sign-in failed: the server asked for more than %1 rounds.").arg(MaxRounds));
    auto round = std::make_shared<Round>();
    if (size)
        round->Input.assign(token, token + size);
    RunWithinLimits([handles = handles_, binding = binding_, round, servicePrincipal = servicePrincipal_] {
        gss_channel_bindings_struct bindings{};
        bindings.initiator_addrtype = GSS_C_AF_UNSPEC;
        bindings.acceptor_addrtype = GSS_C_AF_UNSPEC;
        if (binding) {
            bindings.application_data.length = binding->size();
            bindings.application_data.value = const_cast<std::uint8_t*>(binding->data());
        }
        gss_buffer_desc input{round->Input.size(), round->Input.data()};
        gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
        OM_uint32 minor = 0;
        const OM_uint32 major = gss_init_sec_context(&minor, handles->credential, &handles->context, handles->target,
            &SpnegoOid, RequestFlags, 0, binding ? &bindings : GSS_C_NO_CHANNEL_BINDINGS,
            round->Input.empty() ? GSS_C_NO_BUFFER : &input, nullptr, &output, &round->Flags, nullptr);
        round->Output.assign(static_cast<const std::uint8_t*>(output.value),
            static_cast<const std::uint8_t*>(output.value) + output.length);
        Cleanse(output);
        if (GSS_ERROR(major))
            ThrowFailure(major, minor, servicePrincipal);
        round->ContinueNeeded = (major & GSS_S_CONTINUE_NEEDED) != 0;
    }, limits);
    complete_ = !round->ContinueNeeded;
    if (complete_ && (round->Flags & GSS_C_MUTUAL_FLAG) == 0)
        throw TdsKerberosException(QStringLiteral(
            "The server accepted the Windows sign-in without proving its identity through Kerberos, so the connection was closed."));
    // The caller wipes what it is handed; the round wipes what is left of it.
    return std::exchange(round->Output, {});
}

} // namespace Tarnwick::Sql::Tds
