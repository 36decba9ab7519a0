// The client over the in-memory byte source: what a server sends after TLS is up, where
// neither the scripted server nor a raw socket can put hostile bytes (the scripted server
// answers correctly, a raw socket cannot speak TLS).

#include "TdsStreamBuilder.h"
#include "sql/tds/TdsConnection.h"
#include "sql/tds/TdsMemoryByteSource.h"

#include <gtest/gtest.h>

namespace {

using namespace Tarnwick::Sql::Tds;
using TdsTest::Stream;

// Whole packets of one message of `type`, the last one ending it.
Stream Packet(std::uint8_t type, const std::vector<std::uint8_t>& payload, bool last = true)
{
    const auto length = static_cast<std::uint16_t>(payload.size() + PacketHeaderSize);
    Stream s;
    s.Bytes({type, static_cast<std::uint8_t>(last ? StatusEndOfMessage : 0), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length), 0, 0, 1, 0});
    return s.Raw(payload.data(), payload.size());
}

// PRELOGIN answer with encryption on: the option table (ENCRYPTION at offset 6), then its byte.
Stream PreLoginAnswer()
{
    return Packet(PacketType::TabularResult, {0x01, 0x00, 0x06, 0x00, 0x01, 0xFF, 0x01});
}

Stream EmptyPackets(int count)
{
    Stream s;
    for (int i = 0; i < count; ++i)
        s.Append(Packet(PacketType::TabularResult, {}, false));
    return s;
}

Stream LoginAccepted()
{
    Stream body;
    body.LoginAck(16, 0, 1000).Done(0xFD, 0x0000);
    return Packet(PacketType::TabularResult, body.bytes);
}

TdsConnectionString ConnectionString()
{
    TdsConnectionString cs;
    cs.Set(TdsConnectionString::DataSourceKey, QStringLiteral("localhost,1433"));
    cs.Set(TdsConnectionString::ConnectTimeoutKey, QStringLiteral("5"));
    return cs;
}

struct FloodCase {
    const char* Name;
    bool DuringCommand; // else during the login, right after the handshake
    int EmptyPackets;
    bool Refused;
};

class TdsClientAfterTls : public ::testing::TestWithParam<FloodCase> {};

// Empty packets that do not end a message are capped on the encrypted stream as on the
// plain one: a flood fails at the cap instead of being read to its end.
TEST_P(TdsClientAfterTls, EmptyPacketFloodsAreCut)
{
    const FloodCase& c = GetParam();
    Stream server = PreLoginAnswer();
    Stream updated; // DONE with a count of 3 for an UPDATE
    updated.U8(0xFD).U16(0x0010).U16(0x00C5).U64(3);
    if (c.DuringCommand)
        server.Append(LoginAccepted()).Append(EmptyPackets(c.EmptyPackets));
    else
        server.Append(EmptyPackets(c.EmptyPackets)).Append(LoginAccepted());
    server.Append(Packet(PacketType::TabularResult, updated.bytes));
    auto owned = std::make_unique<TdsMemoryByteSource>(server.bytes);
    TdsMemoryByteSource& source = *owned;
    TdsConnection connection(ConnectionString(), std::move(owned));
    connection.SetCredential({QStringLiteral("sa"), QStringLiteral("pw")});
    const auto run = [&] {
        connection.Open(std::stop_token());
        EXPECT_EQ(connection.ExecuteNonQuery(TdsCommand{QStringLiteral("UPDATE t SET a = 1")}, std::stop_token()), 3);
    };
    if (!c.Refused) {
        run();
        EXPECT_EQ(source.Remaining(), 0u);
        return;
    }
    try {
        run();
        FAIL() << "the flood was read to its end";
    } catch (const TdsProtocolException& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("empty packets")), -1) << e.what();
    }
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_GT(source.Remaining(), 0u) << "everything was read";
}

INSTANTIATE_TEST_SUITE_P(Cases, TdsClientAfterTls,
    ::testing::Values(FloodCase{"LoginFlood", false, 10000, true}, FloodCase{"CommandFlood", true, 10000, true},
        FloodCase{"LoginAtTheCap", false, 64, false}, FloodCase{"CommandAtTheCap", true, 64, false}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
