#include "TdsStreamBuilder.h"
#include "TdsTestValues.h"

#include "sql/tds/TdsTokenReader.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace Tarnwick::Sql::Tds;
using TdsTest::Stream;
using TdsTest::ValueText;

namespace {

// Hands the message out in pieces of a fixed size, as packets would.
class ChunkedInput : public TdsInput {
public:
    ChunkedInput(const std::vector<std::uint8_t>& bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}

protected:
    bool Refill() override
    {
        if (offset_ >= bytes_.size())
            return false;
        const std::size_t n = std::min(chunk_, bytes_.size() - offset_);
        pos_ = bytes_.data() + offset_;
        end_ = pos_ + n;
        offset_ += n;
        return true;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t chunk_;
    std::size_t offset_ = 0;
};

struct TypeCase {
    const char* name;
    std::vector<std::uint8_t> typeInfo;
    std::vector<std::uint8_t> value;
    const char* expected;
};

#define COLL 0x09, 0x04, 0xD0, 0x00, 0x34

const std::vector<TypeCase>& TypeCases()
{
    static const std::vector<TypeCase> cases = {
        {"null type", {0x1F}, {}, "null"},
        {"tinyint", {0x30}, {0xFF}, "uint8:255"},
        {"smallint", {0x34}, {0xFE, 0xFF}, "int16:-2"},
        {"int", {0x38}, {0x01, 0x00, 0x00, 0x80}, "int32:-2147483647"},
        {"bigint", {0x7F}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "int64:9223372036854775807"},
        {"intn 4", {0x26, 4}, {4, 0x2A, 0, 0, 0}, "int32:42"},
        {"intn 1", {0x26, 1}, {1, 7}, "uint8:7"},
        {"intn null", {0x26, 8}, {0}, "null"},
        {"bit", {0x32}, {1}, "bool:true"},
        {"bitn", {0x68, 1}, {1, 0}, "bool:false"},
        {"float", {0x3E}, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, "float:1.5"},
        {"fltn real", {0x6D, 4}, {4, 0, 0, 0x80, 0x3E}, "real:0.25"},
        {"money", {0x3C}, {0, 0, 0, 0, 0x40, 0xE2, 0x01, 0}, "decimal:12.3456"},
        {"money negative", {0x6E, 8}, {8, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xD8, 0xFF, 0xFF}, "decimal:-1.0000"},
        {"smallmoney", {0x7A}, {0xB0, 0x3C, 0xFF, 0xFF}, "decimal:-5.0000"},
        {"decimal", {0x6A, 17, 38, 4}, {5, 1, 0x15, 0xCD, 0x5B, 0x07}, "decimal:12345.6789"},
        {"decimal negative small", {0x6A, 5, 5, 2}, {5, 0, 5, 0, 0, 0}, "decimal:-0.05"},
        {"numeric 38 digits", {0x6C, 17, 38, 0},
            {17, 1, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x22, 0x8a, 0x09, 0x7a, 0xc4, 0x86, 0x5a, 0xa8, 0x4c, 0x3b, 0x4b},
            "decimal:99999999999999999999999999999999999999"},
        {"guid", {0x24, 16},
            {16, 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
            "guid:00112233-4455-6677-8899-aabbccddeeff"},
        {"datetime", {0x3D}, {0, 0, 0, 0, 0x2C, 0x01, 0, 0}, "datetime:1900-01-01T00:00:01.000Z"},
        {"datetime before 1900", {0x6F, 8}, {8, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0}, "datetime:1899-12-31T00:00:00.003Z"},
        {"smalldatetime", {0x3A}, {1, 0, 61, 0}, "datetime:1900-01-02T01:01:00.000Z"},
        {"date", {0x28}, {3, 0x7d, 0x4a, 0x0b}, "date:2026-12-16"},
        {"time 7", {0x29, 7}, {5, 0x87, 0xee, 0x97, 0x76, 0x69}, "time:12:34:56.123"},
        {"datetime2 3", {0x2A, 3}, {7, 0xff, 0x5b, 0x26, 0x05, 0x7d, 0x4a, 0x0b}, "datetime:2026-12-16T23:59:59.999Z"},
        {"datetimeoffset 0", {0x2B, 0}, {8, 0xa0, 0x8c, 0x00, 0x7d, 0x4a, 0x0b, 120, 0}, "datetime:2026-12-16T12:00:00.000+02:00"},
        {"varchar cp1252", {0xA7, 0x10, 0x00, COLL}, {5, 0, 'c', 'a', 'f', 0xE9, 0x80}, "text:caf\u00e9\u20ac"},
        {"varchar utf8 collation", {0xA7, 0x10, 0x00, 0x09, 0x04, 0x00, 0x04, 0x00}, {3, 0, 'a', 0xC3, 0xA9}, "text:a\u00e9"},
        {"varchar null", {0xA7, 0x10, 0x00, COLL}, {0xFF, 0xFF}, "null"},
        {"char", {0xAF, 0x03, 0x00, COLL}, {3, 0, 'a', 'b', ' '}, "text:ab "},
        {"nvarchar", {0xE7, 0x20, 0x00, COLL}, {4, 0, 0xFC, 0x00, 0xDF, 0x00}, "text:\u00fc\u00df"},
        {"nvarchar empty", {0xE7, 0x20, 0x00, COLL}, {0, 0}, "text:"},
        {"nchar", {0xEF, 0x02, 0x00, COLL}, {2, 0, 'x', 0}, "text:x"},
        {"varbinary", {0xA5, 0x10, 0x00}, {3, 0, 1, 2, 3}, "bytes:010203"},
        {"binary", {0xAD, 0x02, 0x00}, {2, 0, 0xAB, 0xCD}, "bytes:abcd"},
        {"nvarchar max in chunks", {0xE7, 0xFF, 0xFF, COLL},
            {8, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 'a', 0, 'b', 0, 4, 0, 0, 0, 'c', 0, 'd', 0, 0, 0, 0, 0}, "text:abcd"},
        {"varbinary max unknown length", {0xA5, 0xFF, 0xFF},
            {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0x7F, 0, 0, 0, 0}, "bytes:7f"},
        {"varchar max null", {0xA7, 0xFF, 0xFF, COLL}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "null"},
        {"xml", {0xF1, 0}, {8, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, '<', 0, 'a', 0, '/', 0, '>', 0, 0, 0, 0, 0}, "text:<a/>"},
        {"text", {0x23, 0xFF, 0xFF, 0xFF, 0x7F, COLL, 1, 1, 0, 't', 0},
            {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /*ts*/ 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'}, "text:hi"},
        {"ntext null", {0x63, 0xFF, 0xFF, 0xFF, 0x7F, COLL, 0}, {0}, "null"},
        {"image", {0x22, 0xFF, 0xFF, 0xFF, 0x7F, 0}, {1, 9, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xEE}, "bytes:ee"},
        {"variant int", {0x62, 0x50, 0x1F, 0, 0}, {6, 0, 0, 0, 0x38, 0, 7, 0, 0, 0}, "int32:7"},
        {"variant nvarchar", {0x62, 0x50, 0x1F, 0, 0}, {13, 0, 0, 0, 0xE7, 7, COLL, 0x10, 0, 'o', 0, 'k', 0}, "text:ok"},
        {"variant decimal", {0x62, 0x50, 0x1F, 0, 0}, {9, 0, 0, 0, 0x6A, 2, 10, 2, 1, 0xE8, 0x03, 0, 0}, "decimal:10.00"},
        {"variant null", {0x62, 0x50, 0x1F, 0, 0}, {0, 0, 0, 0}, "null"},
        {"udt", {0xF0, 0x92, 0x03, 0, 3, 's', 0, 'y', 0, 's', 0, 11, 'h', 0, 'i', 0, 'e', 0, 'r', 0, 'a', 0, 'r', 0, 'c', 0, 'h', 0, 'y', 0, 'i', 0, 'd', 0, 0, 0},
            {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x58, 0, 0, 0, 0}, "bytes:58"},
        {"legacy varchar", {0x27, 10, COLL}, {2, 'o', 'k'}, "text:ok"},
        {"legacy varbinary null", {0x25, 10}, {0xFF}, "null"},
    };
    return cases;
}

std::vector<std::uint8_t> OneColumnStream(const TypeCase& c)
{
    Stream s;
    s.U8(0x81).U16(1).U32(0).U16(1).Raw(c.typeInfo.data(), c.typeInfo.size()).BVarChar(QStringLiteral("c"));
    s.U8(0xD1).Raw(c.value.data(), c.value.size());
    s.Done(0xFD, 0x0010, 1);
    return s.bytes;
}

TEST(TdsTokenReader, DecodesEveryTypeWholeAndAcrossPacketBoundaries)
{
    for (const auto& c : TypeCases()) {
        SCOPED_TRACE(c.name);
        const auto bytes = OneColumnStream(c);
        for (std::size_t chunk : {bytes.size(), std::size_t(1), std::size_t(3), std::size_t(7)}) {
            ChunkedInput input(bytes, chunk);
            TdsTokenReader reader(input);
            try {
            ASSERT_EQ(reader.Next(), TdsToken::ColMetadata);
            ASSERT_EQ(reader.Next(), TdsToken::Row);
            const TdsCell& cell = reader.Row().Cells.at(0);
            const TdsColumn& column = reader.Columns()->at(0);
            const QString got = cell.IsNull ? QStringLiteral("null")
                                            : ValueText(TdsDecode::Value(column, reader.Row().Data.data() + cell.Offset, cell.Length));
            EXPECT_EQ(got, QString::fromUtf8(c.expected)) << "chunk " << chunk;
            ASSERT_EQ(reader.Next(), TdsToken::Done);
            EXPECT_EQ(reader.Done().RowCount, 1u);
            EXPECT_EQ(reader.Next(), TdsToken::EndOfMessage);
            } catch (const TdsException& e) {
                ADD_FAILURE() << e.what() << " chunk " << chunk;
            }
        }
    }
}

TEST(TdsTokenReader, EveryTruncationIsAProtocolFailureNeverAnOverread)
{
    for (const auto& c : TypeCases()) {
        SCOPED_TRACE(c.name);
        const auto bytes = OneColumnStream(c);
        // Cut before the final DONE token finishes: every shorter prefix must fail cleanly.
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            ChunkedInput input(prefix, 5);
            TdsTokenReader reader(input);
            bool failed = false;
            try {
                while (reader.Next() != TdsToken::EndOfMessage) {
                }
            } catch (const TdsProtocolException&) {
                failed = true;
            }
            // A cut exactly between two tokens is a shorter, well-formed stream.
            if (!failed) {
                const std::size_t metadataEnd = 1 + 2 + 4 + 2 + c.typeInfo.size() + 1 + 2;
                const std::size_t rowEnd = metadataEnd + 1 + c.value.size();
                EXPECT_TRUE(cut == metadataEnd || cut == rowEnd) << "cut " << cut;
            }
        }
    }
}

TEST(TdsTokenReader, NbcRowMarksNullsFromItsBitmap)
{
    Stream s;
    s.U8(0x81).U16(3);
    s.Append(TdsTest::Column({0x26, 4}, QStringLiteral("a")));
    s.Append(TdsTest::Column({0xE7, 0x20, 0x00, COLL}, QStringLiteral("b")));
    s.Append(TdsTest::Column({0x26, 8}, QStringLiteral("c")));
    s.U8(0xD2).U8(0b010).Bytes({4, 9, 0, 0, 0}).Bytes({8, 1, 0, 0, 0, 0, 0, 0, 0});
    TdsBufferInput input(s.bytes.data(), s.bytes.size());
    TdsTokenReader reader(input);
    ASSERT_EQ(reader.Next(), TdsToken::ColMetadata);
    ASSERT_EQ(reader.Columns()->size(), 3u);
    EXPECT_EQ(reader.Columns()->at(1).Name, QStringLiteral("b"));
    EXPECT_EQ(reader.Columns()->at(1).DataTypeName(), QStringLiteral("nvarchar"));
    ASSERT_EQ(reader.Next(), TdsToken::Row);
    const auto& row = reader.Row();
    EXPECT_FALSE(row.Cells[0].IsNull);
    EXPECT_TRUE(row.Cells[1].IsNull);
    EXPECT_FALSE(row.Cells[2].IsNull);
    EXPECT_EQ(TdsDecode::Integer(reader.Columns()->at(2), row.Data.data() + row.Cells[2].Offset, row.Cells[2].Length), 1);
    EXPECT_EQ(reader.Next(), TdsToken::EndOfMessage);
}

TEST(TdsTokenReader, ReadsMessagesEnvironmentChangesAndSkipsTheTokensBetweenSets)
{
    Stream s;
    s.Message(true, 18456, 14, QStringLiteral("Login failed for user 'sa'."));
    s.Message(false, 5701, 0, QStringLiteral("Changed database context to 'Sales'."));
    s.EnvChangeText(1, QStringLiteral("Sales"));
    s.EnvChangeText(4, QStringLiteral("512"));
    s.EnvChangeBytes(8, {1, 2, 3, 4, 5, 6, 7, 8}, {});
    Stream routing;
    routing.U8(0).U16(1444).UsVarChar(QStringLiteral("worker.example"));
    Stream routingBody;
    routingBody.U8(20).U16(static_cast<std::uint16_t>(routing.bytes.size())).Append(routing).U16(0);
    s.Token16(0xE3, routingBody);
    s.LoginAck(16, 0, 1000);
    s.U8(0xAE).U8(0x02).U32(0).U8(0xFF); // FEATUREEXTACK: FEDAUTH, no data
    s.U8(0xED).U16(3).Bytes({0xA1, 0x02, 0x30}); // SSPI
    s.U8(0x79).U32(static_cast<std::uint32_t>(-3)); // RETURNSTATUS
    s.U8(0xA9).U16(2).U16(1); // ORDER
    s.U8(0xAC).U16(1).BVarChar(QStringLiteral("@out")).U8(1).U32(0).U16(1).Bytes({0x26, 4}).Bytes({4, 5, 0, 0, 0}); // RETURNVALUE
    s.U8(0xE4).U32(3).Bytes({1, 2, 3}); // SESSIONSTATE
    s.Done(0xFF, 0x0011, 4).Done(0xFE, 0x0000).Done(0xFD, 0x0020);

    TdsBufferInput input(s.bytes.data(), s.bytes.size());
    TdsTokenReader reader(input);
    ASSERT_EQ(reader.Next(), TdsToken::Error);
    EXPECT_EQ(reader.Message().Number, 18456);
    EXPECT_EQ(reader.Message().Class, 14);
    EXPECT_EQ(reader.Message().Message, QStringLiteral("Login failed for user 'sa'."));
    EXPECT_EQ(reader.Message().Server, QStringLiteral("srv"));
    ASSERT_EQ(reader.Next(), TdsToken::Info);
    EXPECT_EQ(reader.Message().Number, 5701);
    ASSERT_EQ(reader.Next(), TdsToken::EnvChange);
    EXPECT_EQ(reader.EnvChange().NewValue, QStringLiteral("Sales"));
    ASSERT_EQ(reader.Next(), TdsToken::EnvChange);
    EXPECT_EQ(reader.EnvChange().NewValue, QStringLiteral("512"));
    ASSERT_EQ(reader.Next(), TdsToken::EnvChange);
    EXPECT_EQ(reader.EnvChange().NewBytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(reader.Next(), TdsToken::EnvChange);
    EXPECT_EQ(reader.EnvChange().Type, 20);
    EXPECT_EQ(reader.EnvChange().RoutingServer, QStringLiteral("worker.example"));
    EXPECT_EQ(reader.EnvChange().RoutingPort, 1444);
    ASSERT_EQ(reader.Next(), TdsToken::LoginAck);
    EXPECT_EQ(reader.LoginAck().TdsVersion, 0x74000004u);
    EXPECT_EQ(reader.LoginAck().Major, 16);
    EXPECT_EQ(reader.LoginAck().Build, 1000);
    ASSERT_EQ(reader.Next(), TdsToken::FeatureExtAck);
    EXPECT_TRUE(reader.FedAuthAcknowledged());
    ASSERT_EQ(reader.Next(), TdsToken::Sspi);
    EXPECT_EQ(reader.SspiData(), (std::vector<std::uint8_t>{0xA1, 0x02, 0x30}));
    ASSERT_EQ(reader.Next(), TdsToken::ReturnStatus);
    EXPECT_EQ(reader.ReturnStatus(), -3);
    EXPECT_EQ(reader.Next(), TdsToken::Other);
    EXPECT_EQ(reader.Next(), TdsToken::ReturnValue);
    EXPECT_EQ(reader.Next(), TdsToken::Other);
    ASSERT_EQ(reader.Next(), TdsToken::DoneInProc);
    EXPECT_EQ(reader.Done().RowCount, 4u);
    EXPECT_EQ(reader.Next(), TdsToken::DoneProc);
    ASSERT_EQ(reader.Next(), TdsToken::Done);
    EXPECT_EQ(reader.Done().Status, 0x0020);
    EXPECT_EQ(reader.Next(), TdsToken::EndOfMessage);
}

TEST(TdsTokenReader, RefusesRowsWithoutMetadataUnknownTokensAndUnknownTypes)
{
    const std::vector<std::vector<std::uint8_t>> streams = {
        {0xD1, 0x01},
        {0x42},
        {0x81, 0x01, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x99, 0x00},
        {0x81, 0x01, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x29, 0x09, 0x00}, // time scale 9
        {0xAA, 0x00, 0x00},  // an empty ERROR token, read before any other token used the scratch buffer
        {0x81, 0xFE, 0xFF},  // 65534 columns announced, none sent
    };
    for (const auto& bytes : streams) {
        SCOPED_TRACE(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex(' ').toStdString());
        TdsBufferInput input(bytes.data(), bytes.size());
        TdsTokenReader reader(input);
        EXPECT_THROW(
            {
                while (reader.Next() != TdsToken::EndOfMessage) {
                }
            },
            TdsProtocolException);
    }
}

TEST(TdsDecode, StrictGettersRefuseOtherTypes)
{
    TdsColumn intColumn;
    intColumn.Name = QStringLiteral("n");
    intColumn.Type = TdsType::IntN;
    intColumn.MaxLength = 4;
    const std::uint8_t four[4] = {1, 0, 0, 0};
    EXPECT_EQ(TdsDecode::Integer(intColumn, four, 4), 1);
    EXPECT_THROW(TdsDecode::Text(intColumn, four, 4), TdsInvalidCastException);
    EXPECT_THROW(TdsDecode::Boolean(intColumn, four, 4), TdsInvalidCastException);
    EXPECT_THROW(TdsDecode::DateTime(intColumn, four, 4), TdsInvalidCastException);
    TdsColumn textColumn;
    textColumn.Type = TdsType::NVarChar;
    EXPECT_THROW(TdsDecode::Integer(textColumn, four, 4), TdsInvalidCastException);
    EXPECT_THROW(TdsDecode::Bytes(textColumn, four, 4), TdsInvalidCastException);
}

} // namespace
