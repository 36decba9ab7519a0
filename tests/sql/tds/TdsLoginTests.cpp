#include "TdsStreamBuilder.h"

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsLogin.h"

#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Tarnwick::Sql::Tds;
using TdsTest::Stream;

namespace {

struct Option {
    std::uint8_t token;
    std::vector<std::uint8_t> data;
};

// Reads a PRELOGIN option table by the document's rules (big-endian offsets from the
// start of the payload), independently of the client's own parser.
std::vector<Option> Options(const std::vector<std::uint8_t>& payload)
{
    std::vector<Option> options;
    std::size_t i = 0;
    while (payload.at(i) != 0xFF) {
        const std::size_t offset = (payload.at(i + 1) << 8) | payload.at(i + 2);
        const std::size_t length = (payload.at(i + 3) << 8) | payload.at(i + 4);
        options.push_back({payload[i], std::vector<std::uint8_t>(payload.begin() + offset, payload.begin() + offset + length)});
        i += 5;
    }
    return options;
}

TEST(TdsPreLogin, AsksForEncryptionAndFederatedSignInOnlyWhenUsed)
{
    for (bool fedAuth : {false, true}) {
        SCOPED_TRACE(fedAuth);
        const auto options = Options(BuildPreLogin(fedAuth));
        ASSERT_GE(options.size(), 5u);
        EXPECT_EQ(options[0].token, 0x00); // VERSION comes first
        EXPECT_EQ(options[0].data.size(), 6u);
        EXPECT_EQ(options[1].token, 0x01);
        EXPECT_EQ(options[1].data, std::vector<std::uint8_t>{0x01}); // ENCRYPT_ON
        const bool hasFedAuth = std::any_of(options.begin(), options.end(), [](const Option& o) {
            return o.token == 0x06 && o.data == std::vector<std::uint8_t>{0x01};
        });
        EXPECT_EQ(hasFedAuth, fedAuth);
        for (std::size_t i = 1; i < options.size(); ++i)
            EXPECT_LT(options[i - 1].token, options[i].token);
    }
}

// INSTOPT names the instance the server must be, ended by a zero byte; a name the server
// could read otherwise than it is meant (not ASCII) asks for no check.
TEST(TdsPreLogin, NamesTheInstanceTheServerMustBe)
{
    const struct {
        QString instance;
        std::vector<std::uint8_t> field;
    } cases[] = {
        {QString(), {0x00}},
        {QStringLiteral("SQLEXPRESS"), {'S', 'Q', 'L', 'E', 'X', 'P', 'R', 'E', 'S', 'S', 0x00}},
        {QStringLiteral("Dev_2$"), {'D', 'e', 'v', '_', '2', '$', 0x00}},
        {QStringLiteral("Entw\u00e4rts"), {0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance.toStdString());
        const auto options = Options(BuildPreLogin(false, c.instance));
        const auto instOpt = std::find_if(options.begin(), options.end(), [](const Option& o) { return o.token == 0x02; });
        ASSERT_NE(instOpt, options.end());
        EXPECT_EQ(instOpt->data, c.field);
    }
    // The server's answer: 1 when it is another instance.
    for (std::uint8_t answer : {0x00, 0x01}) {
        Stream reply;
        const std::uint16_t base = 2 * 5 + 1;
        reply.U8(0x01).U16(qToBigEndian<std::uint16_t>(base)).U16(qToBigEndian<std::uint16_t>(1));
        reply.U8(0x02).U16(qToBigEndian<std::uint16_t>(base + 1)).U16(qToBigEndian<std::uint16_t>(1));
        reply.U8(0xFF).U8(PreLoginEncryption::On).U8(answer);
        EXPECT_EQ(ParsePreLogin(reply.bytes).InstanceRefused, answer == 0x01);
    }
}

TEST(TdsPreLogin, ParsesTheServersAnswerAndRefusesMalformedOnes)
{
    // VERSION, ENCRYPTION, FEDAUTHREQUIRED, NONCE.
    Stream ok;
    const std::uint16_t base = 4 * 5 + 1;
    ok.U8(0x00).U16(qToBigEndian<std::uint16_t>(base)).U16(qToBigEndian<std::uint16_t>(6));
    ok.U8(0x01).U16(qToBigEndian<std::uint16_t>(base + 6)).U16(qToBigEndian<std::uint16_t>(1));
    ok.U8(0x06).U16(qToBigEndian<std::uint16_t>(base + 7)).U16(qToBigEndian<std::uint16_t>(1));
    ok.U8(0x07).U16(qToBigEndian<std::uint16_t>(base + 8)).U16(qToBigEndian<std::uint16_t>(32));
    ok.U8(0xFF).Bytes({16, 0, 0x03, 0xE8, 0, 0}).U8(0x03).U8(0x01);
    for (int i = 0; i < 32; ++i)
        ok.U8(static_cast<std::uint8_t>(i));
    const auto parsed = ParsePreLogin(ok.bytes);
    EXPECT_EQ(parsed.Encryption, PreLoginEncryption::Required);
    EXPECT_TRUE(parsed.FedAuthRequired);
    ASSERT_TRUE(parsed.Nonce.has_value());
    EXPECT_EQ((*parsed.Nonce)[31], 31);

    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {0x01, 0x00, 0x06},                      // option header cut short
        {0x01, 0x00, 0x40, 0x00, 0x01, 0xFF},    // offset past the end
        {0x00, 0x00, 0x06, 0x00, 0x00, 0xFF},    // no ENCRYPTION option
        {0x01, 0x00, 0x06, 0x00, 0x01},          // no terminator
    };
    for (const auto& payload : bad)
        EXPECT_THROW(ParsePreLogin(payload), TdsProtocolException);
}

std::uint16_t U16At(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b.at(at)) | (std::uint32_t(b.at(at + 1)) << 8) | (std::uint32_t(b.at(at + 2)) << 16)
        | (std::uint32_t(b.at(at + 3)) << 24);
}

QString FieldText(const std::vector<std::uint8_t>& b, std::size_t headerOffset)
{
    const std::size_t offset = U16At(b, headerOffset);
    const std::size_t units = U16At(b, headerOffset + 2);
    QString text;
    for (std::size_t i = 0; i < units; ++i)
        text += QChar(U16At(b, offset + 2 * i));
    return text;
}

TEST(TdsLogin7, LaysOutTheSqlLoginWithTheObfuscatedPassword)
{
    Login7Request request;
    request.HostName = QStringLiteral("ws1");
    request.UserName = QStringLiteral("sa");
    request.Password = QStringLiteral("a\u00e9");
    request.AppName = QStringLiteral("Tarnwick");
    request.ServerName = QStringLiteral("sql01");
    request.Database = QStringLiteral("Sales");
    request.PacketSize = 8000;
    const auto b = BuildLogin7(request);
    EXPECT_EQ(U32At(b, 0), b.size());
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 4, b.begin() + 8)), (std::vector<std::uint8_t>{0x04, 0x00, 0x00, 0x74}));
    EXPECT_EQ(U32At(b, 8), 8000u);
    EXPECT_EQ(b[27], 0x00); // no feature extension for a SQL login
    EXPECT_EQ(U16At(b, 36), 94); // the variable part starts right after the fixed part
    EXPECT_EQ(FieldText(b, 36), QStringLiteral("ws1"));
    EXPECT_EQ(FieldText(b, 40), QStringLiteral("sa"));
    EXPECT_EQ(FieldText(b, 52), QStringLiteral("sql01"));
    EXPECT_EQ(FieldText(b, 48), QStringLiteral("Tarnwick"));
    EXPECT_EQ(FieldText(b, 68), QStringLiteral("Sales"));
    // Password: each byte of its UTF-16LE form with nibbles swapped, then XOR 0xA5.
    const std::size_t passwordAt = U16At(b, 44);
    ASSERT_EQ(U16At(b, 46), 2);
    const std::vector<std::uint8_t> password(b.begin() + static_cast<std::ptrdiff_t>(passwordAt), b.begin() + static_cast<std::ptrdiff_t>(passwordAt) + 4);
    EXPECT_EQ(password, (std::vector<std::uint8_t>{0xB3, 0xA5, 0x3B, 0xA5})); // 'a' = 61 00, U+00E9 = E9 00
    // The clear password appears nowhere in the message.
    const std::vector<std::uint8_t> clear = {0x61, 0x00, 0xE9, 0x00};
    EXPECT_EQ(std::search(b.begin(), b.end(), clear.begin(), clear.end()), b.end());
    // Built in a buffer reserved at its exact size: no reallocation left a copy behind.
    EXPECT_EQ(b.capacity(), b.size());
}

TEST(TdsLogin7, AsksForFederatedSignInThroughTheFeatureExtension)
{
    for (bool echo : {false, true}) {
        Login7Request request;
        request.ServerName = QStringLiteral("db.database.windows.net");
        request.FedAuth = true;
        request.FedAuthEcho = echo;
        const auto b = BuildLogin7(request);
        EXPECT_EQ(b[27] & 0x10, 0x10);
        EXPECT_EQ(U16At(b, 42), 0); // no user name
        EXPECT_EQ(U16At(b, 46), 0); // no password
        ASSERT_EQ(U16At(b, 58), 4); // the extension is a DWORD offset
        const std::size_t featureAt = U32At(b, U16At(b, 56));
        const std::vector<std::uint8_t> feature(b.begin() + static_cast<std::ptrdiff_t>(featureAt), b.end());
        EXPECT_EQ(feature, (std::vector<std::uint8_t>{0x02, 2, 0, 0, 0, static_cast<std::uint8_t>(0x04 | (echo ? 1 : 0)), 0x03, 0xFF}));
        EXPECT_EQ(b.capacity(), b.size());
    }
}

TEST(TdsLogin7, CarriesTheWindowsSignInTokenInTheSspiField)
{
    for (const std::size_t size : {std::size_t{1}, std::size_t{65534}, std::size_t{65535}, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        Login7Request request;
        request.ServerName = QStringLiteral("sql01");
        request.Database = QStringLiteral("Sales");
        request.IntegratedSecurity = true;
        for (std::size_t i = 0; i < size; ++i)
            request.Sspi.push_back(static_cast<std::uint8_t>(i * 7));
        const auto b = BuildLogin7(request);
        EXPECT_EQ(U32At(b, 0), b.size());
        EXPECT_EQ(b[25] & 0x80, 0x80); // fIntSecurity
        EXPECT_EQ(U16At(b, 42), 0); // no user name
        EXPECT_EQ(U16At(b, 46), 0); // no password
        EXPECT_EQ(U16At(b, 80), size >= 65535 ? 0xFFFF : size);
        EXPECT_EQ(U32At(b, 90), size >= 65535 ? size : 0u);
        const std::size_t at = U16At(b, 78);
        ASSERT_EQ(at + size, b.size()); // the token ends the message
        EXPECT_TRUE(std::equal(request.Sspi.begin(), request.Sspi.end(), b.begin() + static_cast<std::ptrdiff_t>(at)));
        EXPECT_EQ(FieldText(b, 68), QStringLiteral("Sales"));
        EXPECT_EQ(U16At(b, 82), at); // the empty fields sit before the token
        EXPECT_EQ(b.capacity(), b.size());
    }
}

TEST(TdsLogin, FedAuthTokenMessageCarriesTheTokenAndEchoesTheNonce)
{
    std::array<std::uint8_t, 32> nonce{};
    nonce[0] = 0xAB;
    const auto withNonce = BuildFedAuthToken(QStringLiteral("tok"), nonce);
    EXPECT_EQ(U32At(withNonce, 0), 4u + 6u + 32u);
    EXPECT_EQ(U32At(withNonce, 4), 6u);
    EXPECT_EQ(withNonce.size(), 4u + 4u + 6u + 32u);
    EXPECT_EQ(withNonce[14], 0xAB);
    const auto without = BuildFedAuthToken(QStringLiteral("tok"), std::nullopt);
    EXPECT_EQ(U32At(without, 0), 10u);
    EXPECT_EQ(without.size(), 14u);
    // The token's buffer never grew: no copy of it was left in freed memory.
    EXPECT_EQ(withNonce.capacity(), withNonce.size());
    EXPECT_EQ(without.capacity(), without.size());
}

TEST(TdsLogin, ParsesFedAuthInfoByOffsetsFromTheCount)
{
    const QString sts = QStringLiteral("https://login.microsoftonline.com/tenant/");
    const QString spn = QStringLiteral("https://database.windows.net/");
    Stream s;
    const std::uint32_t dataAt = 4 + 2 * 9;
    s.U32(2);
    s.U8(0x02).U32(static_cast<std::uint32_t>(spn.size() * 2)).U32(dataAt);
    s.U8(0x01).U32(static_cast<std::uint32_t>(sts.size() * 2)).U32(dataAt + static_cast<std::uint32_t>(spn.size() * 2));
    s.Utf16(spn).Utf16(sts);
    const auto info = ParseFedAuthInfo(s.bytes.data(), s.bytes.size());
    EXPECT_EQ(info.Spn, spn);
    EXPECT_EQ(info.StsUrl, sts);

    Stream broken;
    broken.U32(1).U8(0x02).U32(100).U32(13);
    EXPECT_THROW(ParseFedAuthInfo(broken.bytes.data(), broken.bytes.size()), TdsProtocolException);
}

TEST(TdsLogin, HandsTokensOnlyToSqlDatabaseResources)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://database.windows.net/", true},
        {"https://database.windows.net", true},
        {"HTTPS://DATABASE.WINDOWS.NET/", true},
        {"https://database.chinacloudapi.cn/", true},
        {"https://database.usgovcloudapi.net/", true},
        {"https://graph.microsoft.com/", false},
        {"https://management.azure.com/", false},
        {"https://vault.azure.net", false},
        {"http://database.windows.net/", false},
        {"https://database.windows.net.evil.example/", false},
        {"https://evil.example/database.windows.net/", false},
        {"https://user@database.windows.net/", false},
        {"https://database.windows.net:8443/", false},
        {"https://database.windows.net/other", false},
        {"", false},
        // Look-alikes a URL parser would clean up into the real name.
        {"https://\xEF\xBD\x84" "atabase.windows.net/", false},  // full-width d
        {"https://database\xE3\x80\x82windows.net/", false},  // ideographic full stop
        {"https://data\xE2\x80\x8B" "base.windows.net/", false},  // zero-width space
        {"https://data\xC2\xAD" "base.windows.net/", false},  // soft hyphen
        {" https://database.windows.net/ ", false},
        {"https://database.windows.net/\t", false},
    };
    for (const auto& [resource, allowed] : cases)
        EXPECT_EQ(IsSqlDatabaseResource(QString::fromUtf8(resource)), allowed) << resource;
    // The token callback is handed the canonical spelling, never the server's own text.
    EXPECT_EQ(CanonicalSqlDatabaseResource(QStringLiteral("HTTPS://Database.Windows.NET")),
              QStringLiteral("https://database.windows.net/"));
}

TEST(TdsLogin, TokensGoOnlyToHostsUnderTheCloudSqlDomains)
{
    const std::pair<const char*, bool> cases[] = {
        {"myserver.database.windows.net", true},
        {"MyServer.Database.Windows.Net", true},
        {"a.b.database.usgovcloudapi.net", true},
        {"myserver.database.chinacloudapi.cn", true},
        {"database.windows.net.evil.example", false},
        {"evildatabase.windows.net", false},
        {"localhost", false},
        {"127.0.0.1", false},
        {"myserver.database\xE3\x80\x82windows.net", false},
        {"", false},
        // One final dot is the fully qualified spelling of the same name; two are not a name.
        {"myserver.database.windows.net.", true},
        {"MyServer.Database.Windows.Net.", true},
        {"database.windows.net.", true},
        {"myserver.database.windows.net..", false},
        {"database.windows.net.evil.example.", false},
        {".", false},
    };
    for (const auto& [host, allowed] : cases)
        EXPECT_EQ(IsUnderHostSuffix(QString::fromUtf8(host), DefaultTokenHostSuffixes()), allowed) << host;
    const std::tuple<const char*, const char*, bool> sameHosts[] = {
        {"sql01", "SQL01", true},
        {"sql01.contoso.example.", "sql01.contoso.example", true},
        {"sql01", "sql02", false},
        {"localhost", "127.0.0.1", false},
        {"sql01..", "sql01", false},
        {"", "", false},
    };
    for (const auto& [a, b, same] : sameHosts)
        EXPECT_EQ(IsSameHost(QString::fromUtf8(a), QString::fromUtf8(b)), same) << a << " " << b;
    EXPECT_TRUE(IsUnderHostSuffix(QStringLiteral("localhost"), {QStringLiteral("localhost")}));
}

} // namespace
