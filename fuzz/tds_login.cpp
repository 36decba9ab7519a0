// Plays the server's whole side of a sign-in from arbitrary bytes over the in-memory
// byte source: the PRELOGIN answer, then the login response (LOGINACK, ENVCHANGE with
// packet size and routing, FEDAUTHINFO, errors), every routed hop reading on where the
// last one stopped. The first byte picks the piece size the bytes arrive in and the
// sign-in (SQL login or Entra token).
// Besides no crash, no hang and only the client's own failures: a token is asked for a
// canonical cloud SQL resource only, and an Entra sign-in connects to cloud SQL hosts only.

#include "fuzz/support/TdsServerBytes.h"
#include "sql/tds/TdsConnection.h"
#include "sql/tds/TdsLogin.h"
#include "sql/tds/TdsMemoryByteSource.h"

#include <cstdint>

using namespace Tarnwick::Sql::Tds;
using FuzzTds::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = (data[0] & 0x3F) == 0x3F ? (1u << 16) : (data[0] & 0x3F) + 1u;
    const bool entra = (data[0] & 0x40) != 0;
    auto owned = std::make_unique<TdsMemoryByteSource>(std::vector<std::uint8_t>(data + 1, data + size), piece);
    TdsMemoryByteSource& source = *owned;
    TdsConnection connection(FuzzTds::ConnectionString(), std::move(owned));
    if (entra) {
        connection.SetAccessTokenCallback([](const TdsTokenRequest& request, const std::stop_token&) {
            Require(CanonicalSqlDatabaseResource(request.Resource) == request.Resource, "token asked for a non-canonical resource");
            return TdsAccessToken{QStringLiteral("eyJ0eXAiOiJKV1QifQ.fuzz"), {}};
        });
    } else {
        connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
    }
    bool opened = false;
    try {
        connection.Open(std::stop_token());
        opened = true;
    } catch (const TdsException&) {
        // A malformed or refusing answer fails the open; that is most inputs.
    }
    Require(!opened || connection.IsOpen(), "an open that succeeded left the connection closed");
    if (entra) {
        for (const TdsDataSource& hop : source.Connections())
            Require(IsUnderHostSuffix(hop.Host, DefaultTokenHostSuffixes()), "an Entra sign-in connected to a foreign host");
    }
    return 0;
}
