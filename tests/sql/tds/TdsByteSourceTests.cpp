// The client over the in-memory byte source: what a server sends after TLS is up, where
// neither the scripted server nor a raw socket can put hostile bytes (the scripted server
// answers correctly, a raw socket cannot speak TLS).

#include "TdsStreamBuilder.h"
#include "sql/tds/TdsConnection.h"
#include "sql/tds/TdsMemoryByteSource.h"

#include <gtest/gtest.h>

#include <limits>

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

// The rows affected add up the DONE counts of a response; counts the server sends as
// unsigned 64-bit values stop at the largest total instead of overflowing.
TEST(TdsClientOverMemory, RowCountsAddUpWithoutOverflow)
{
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::vector<std::uint64_t> Counts;
        std::int64_t Expected;
    } cases[] = {
        {{3, 4}, 7},
        {{static_cast<std::uint64_t>(most), 1}, most},
        {{0xFFFFFFFFFFFFFFFFull}, most},
        {{0x8000000000000000ull, 0x8000000000000000ull}, most},
    };
    for (const auto& c : cases) {
        Stream done;
        for (std::size_t i = 0; i < c.Counts.size(); ++i) // DONE_MORE on all but the last
            done.U8(0xFF).U16(i + 1 < c.Counts.size() ? 0x0011 : 0x0010).U16(0x00C5).U64(c.Counts[i]);
        Stream server = PreLoginAnswer();
        server.Append(LoginAccepted()).Append(Packet(PacketType::TabularResult, done.bytes));
        TdsConnection connection(ConnectionString(), std::make_unique<TdsMemoryByteSource>(server.bytes));
        connection.SetCredential({QStringLiteral("sa"), QStringLiteral("pw")});
        connection.Open(std::stop_token());
        EXPECT_EQ(connection.ExecuteNonQuery(TdsCommand{QStringLiteral("EXEC p")}, std::stop_token()), c.Expected)
            << c.Counts.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TdsClientAfterTls,
    ::testing::Values(FloodCase{"LoginFlood", false, 10000, true}, FloodCase{"CommandFlood", true, 10000, true},
        FloodCase{"LoginAtTheCap", false, 64, false}, FloodCase{"CommandAtTheCap", true, 64, false}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
