#pragma once

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Tarnwick::Sql::Tds {

// The PRELOGIN exchange and the LOGIN7 message, as pure encoders and decoders so that
// they can be checked byte by byte.
namespace PreLoginEncryption {
inline constexpr std::uint8_t Off = 0x00;
inline constexpr std::uint8_t On = 0x01;
inline constexpr std::uint8_t NotSupported = 0x02;
inline constexpr std::uint8_t Required = 0x03;
} // namespace PreLoginEncryption

struct PreLoginResponse {
    std::uint8_t Encryption = PreLoginEncryption::NotSupported;
    // The server is not the instance the client named.
    bool InstanceRefused = false;
    bool FedAuthRequired = false;
    std::optional<std::array<std::uint8_t, 32>> Nonce;
};

// The client always asks for encryption; FEDAUTHREQUIRED is sent when it will sign in
// with an access token. An instance name (ASCII; any other is left out, since the server
// reads the field in its own code page) asks the server to refuse the login unless it is
// that instance.
std::vector<std::uint8_t> BuildPreLogin(bool fedAuth, const QString& instance = {});
PreLoginResponse ParsePreLogin(const std::vector<std::uint8_t>& payload);

struct Login7Request {
    QString HostName;
    QString UserName;
    QString Password;
    QString AppName;
    QString ServerName;
    QString Database;
    std::uint32_t PacketSize = 8000;
    std::uint32_t ClientPid = 0;
    // Entra sign-in through the FEDAUTH feature extension; the token follows later.
    bool FedAuth = false;
    bool FedAuthEcho = false;
    // Windows sign-in: the first security token (with no user name or password).
    bool IntegratedSecurity = false;
    std::vector<std::uint8_t> Sspi;
};

// The LOGIN7 payload; the password travels in the protocol's obfuscated form, which is
// no protection by itself, so the caller sends it only under TLS.
std::vector<std::uint8_t> BuildLogin7(const Login7Request& request);

// The FEDAUTH token message: the token as UTF-16LE, then the server's nonce if it sent one.
std::vector<std::uint8_t> BuildFedAuthToken(const QString& token, const std::optional<std::array<std::uint8_t, 32>>& nonce);

// The resource (SPN) and authority (STS URL) of a FEDAUTHINFO token's data.
struct FedAuthInfo {
    QString Spn;
    QString StsUrl;
};
FedAuthInfo ParseFedAuthInfo(const std::uint8_t* data, std::size_t size);

// The Azure SQL Database resource a server's text names, in its canonical spelling
// ("https://database.windows.net/"), or none. Only for those may the client ask for an
// access token, so that a server cannot obtain a token for some other service. The text
// must be ASCII and equal one of the resources ignoring case (the final "/" may be left
// out): look-alike letters, other full stops, invisible characters or blanks never pass.
std::optional<QString> CanonicalSqlDatabaseResource(const QString& resource);
bool IsSqlDatabaseResource(const QString& resource);

// The domains under which the cloud's SQL servers live; an access token for the SQL
// resource opens every database its user can reach, so it is sent only to a host under
// one of these.
QList<QString> DefaultTokenHostSuffixes();
// Whether host is one of the suffixes or lies under one (ASCII, ignoring case). One final
// dot (the fully qualified spelling, "sales.database.windows.net.") is not part of the name.
bool IsUnderHostSuffix(const QString& host, const QList<QString>& suffixes);
// The host name without its one final dot, if it has one.
QStringView WithoutTrailingDot(QStringView host);
// Whether two host names name the same host as written: ASCII, ignoring case and one
// final dot. An address and a name for it are not the same host here.
bool IsSameHost(const QString& a, const QString& b);

} // namespace Tarnwick::Sql::Tds
