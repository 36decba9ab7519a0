// After a sign-in, no block the client frees on its own thread still holds the scrambled
// password of the login message or the access token of the federated-token message. The
// scripted server runs on threads of its own, so its copies are not counted.

#include "HeapProbe.h"
#include "TdsClientFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

using namespace TdsClientTest;
using HeapProbe::FreedBlocksHolding;

// The password as LOGIN7 carries it: UTF-16LE, each byte's halves swapped, then XOR 0xA5.
QByteArray Scrambled(const QString& password)
{
    QByteArray bytes(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    for (char& c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        c = static_cast<char>((((b << 4) | (b >> 4)) & 0xFF) ^ 0xA5);
    }
    return bytes;
}

class TdsFreedMemoryProbe : public ClientTest {
protected:
    // Signs in and closes with the probe armed; no freed block may hold the pattern.
    static void ExpectNoFreedCopy(const QByteArray& pattern, Testing::ScriptedTdsServer& server,
                                  const std::function<void(TdsConnection&)>& signIn)
    {
        const auto [holding, freed] = FreedBlocksHolding(pattern, [&] {
            TdsConnection connection(ConnectionStringFor(server.Port()));
            signIn(connection);
            connection.Open(std::stop_token());
            EXPECT_TRUE(connection.IsOpen());
            connection.Close();
        });
        EXPECT_EQ(holding, 0) << "of " << freed << " blocks freed";
        EXPECT_GT(freed, 0);
        ASSERT_EQ(server.Logins().size(), 1u);
    }
};

TEST_F(TdsFreedMemoryProbe, NoFreedBlockHoldsTheScrambledPassword)
{
    const QString password = QStringLiteral("Probe-Pa55word-7Q2x");
    Testing::ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("sa"), password);
    ExpectNoFreedCopy(Scrambled(password), server,
                      [&](TdsConnection& connection) { connection.SetCredential({QStringLiteral("sa"), password}); });
    ASSERT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(server.Logins()[0].Password, password);
}

TEST_F(TdsFreedMemoryProbe, NoFreedBlockHoldsTheTokenMessage)
{
    const QString token = QStringLiteral("eyJ0eXAi.probe-token-4c1d9e");
    Testing::ScriptedTdsServer server;
    server.AddAccessToken(token);
    server.SetFedAuthInfo(QStringLiteral("https://login.microsoftonline.com/11111111-2222-3333-4444-555555555555/"),
                          QStringLiteral("https://database.windows.net/"));
    // The message's token length (bytes, little-endian) followed by the token in UTF-16LE:
    // the message's own bytes, not the token text the callback hands over.
    QByteArray pattern;
    const quint32 tokenBytes = static_cast<quint32>(token.size() * 2);
    for (int i = 0; i < 4; ++i)
        pattern += static_cast<char>((tokenBytes >> (8 * i)) & 0xFF);
    pattern += QByteArray(reinterpret_cast<const char*>(token.utf16()), token.size() * 2);
    ExpectNoFreedCopy(pattern, server, [&](TdsConnection& connection) {
        connection.SetTokenHostSuffixes({QStringLiteral("localhost")});
        connection.SetAccessTokenCallback([&](const TdsTokenRequest&, const std::stop_token&) {
            return TdsAccessToken{token, QDateTime::currentDateTimeUtc().addSecs(3600)};
        });
    });
    ASSERT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(server.Logins()[0].AccessToken, token);
}

} // namespace
