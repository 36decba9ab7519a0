#pragma once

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
    bool FedAuthRequired = false;
    std::optional<std::array<std::uint8_t, 32>> Nonce;
};

// The client always asks for encryption; FEDAUTHREQUIRED is sent when it will sign in
// with an access token.
std::vector<std::uint8_t> BuildPreLogin(bool fedAuth);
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

// Whether a resource names Azure SQL Database in one of the clouds; only for those may
// the client ask for an access token, so that a server cannot obtain a token for some
// other service.
bool IsSqlDatabaseResource(const QString& resource);

} // namespace Tarnwick::Sql::Tds
