#include "sql/tds/TdsException.h"
#include "sql/tds/TdsRequests.h"
#include "sql/tds/TdsWire.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace Tarnwick::Sql::Tds;

namespace {

// Bytes written out in hex as the protocol document lays them out; blanks are for the
// reader only.
std::vector<std::uint8_t> Hex(const char* text)
{
    const QByteArray bytes = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    return {bytes.begin(), bytes.end()};
}

// Text as UTF-16LE.
std::vector<std::uint8_t> Utf16(const QString& text)
{
    const auto* units = reinterpret_cast<const std::uint8_t*>(text.utf16());
    return {units, units + text.size() * 2};
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// ALL_HEADERS: total 22, one transaction-descriptor header of 18 bytes, one outstanding request.
const char* const HeadersInTransaction = "16000000 12000000 0200 0807060504030201 01000000";
const char* const HeadersOutside = "16000000 12000000 0200 0000000000000000 01000000";
constexpr std::uint64_t Descriptor = 0x0102030405060708;
// nvarchar(4000) TYPE_INFO: type, max length 8000 bytes, collation.
const char* const NVarChar4000 = "E7 401F 0904D00034";
const char* const NVarCharMax = "E7 FFFF 0904D00034";

TEST(TdsRequests, SqlBatchIsAllHeadersThenTheText)
{
    const TdsRequest request = BuildCommandRequest(TdsCommand{QStringLiteral("SELECT 1"), {}, 30}, Descriptor);
    EXPECT_EQ(request.Type, PacketType::SqlBatch);
    EXPECT_EQ(request.Payload, Join({Hex(HeadersInTransaction), Utf16(QStringLiteral("SELECT 1"))}));
    EXPECT_EQ(BuildAllHeaders(0), Hex(HeadersOutside));
}

TEST(TdsRequests, ParametersGoThroughExecuteSqlByProcedureNumber)
{
    TdsCommand command{QStringLiteral("SELECT @a, @b"), {{QStringLiteral("@a"), QStringLiteral("x"), 10},
                                                          {QStringLiteral("@b"), std::nullopt, 0}}, 30};
    const QString declarations = QStringLiteral("@a nvarchar(10), @b nvarchar(4000)");
    const TdsRequest request = BuildCommandRequest(command, 0);
    EXPECT_EQ(request.Type, PacketType::Rpc);
    EXPECT_EQ(request.Payload,
              Join({Hex(HeadersOutside),
                    Hex("FFFF 0A00 0000"),  // sp_executesql by number, no option flags
                    Hex("00 00"), Hex(NVarChar4000), Hex("1A00"), Utf16(command.Text),  // statement
                    Hex("00 00"), Hex(NVarChar4000), Hex("4400"), Utf16(declarations),
                    Hex("02"), Utf16(QStringLiteral("@a")), Hex("00"), Hex(NVarChar4000), Hex("0200"),
                    Utf16(QStringLiteral("x")),
                    Hex("02"), Utf16(QStringLiteral("@b")), Hex("00"), Hex(NVarChar4000), Hex("FFFF")}));  // NULL
}

TEST(TdsRequests, LongTextsTravelAsNVarCharMaxInOneChunk)
{
    const QString statement = QStringLiteral("SELECT @v -- ") + QString(4000, QLatin1Char('s'));
    const QString value(4001, QLatin1Char('v'));
    TdsCommand command{statement, {{QStringLiteral("@v"), value, 0}, {QStringLiteral("@n"), std::nullopt, 5}}, 30};
    const auto plp = [](const QString& text) {
        TdsWriter lengths;
        lengths.U64(static_cast<std::uint64_t>(text.size()) * 2);
        lengths.U32(static_cast<std::uint32_t>(text.size()) * 2);
        return Join({Hex(NVarCharMax), lengths.Bytes(), Utf16(text), Hex("00000000")});
    };
    const QString declarations = QStringLiteral("@v nvarchar(max), @n nvarchar(5)");
    EXPECT_EQ(BuildExecuteSql(command, Descriptor),
              Join({Hex(HeadersInTransaction), Hex("FFFF 0A00 0000"), Hex("00 00"), plp(statement), Hex("00 00"),
                    Hex(NVarChar4000), Hex("4000"), Utf16(declarations),
                    Hex("02"), Utf16(QStringLiteral("@v")), Hex("00"), plp(value),
                    Hex("02"), Utf16(QStringLiteral("@n")), Hex("00"), Hex(NVarChar4000), Hex("FFFF")}));
}

TEST(TdsRequests, RefusesParametersThatCouldChangeTheDeclarations)
{
    struct Case {
        const char* name;
        int size;
    };
    for (const Case& c : {Case{"a", 0}, Case{"@a nvarchar(1)); DROP TABLE t; --", 0}, Case{"@", 0}, Case{"@1a", 0},
                          Case{"@a", -1}, Case{"@a", 4001}}) {
        SCOPED_TRACE(c.name);
        const TdsCommand command{QStringLiteral("SELECT 1"), {{QString::fromUtf8(c.name), QStringLiteral("v"), c.size}}, 30};
        EXPECT_THROW(BuildCommandRequest(command, 0), TdsArgumentException);
    }
}

TEST(TdsRequests, TransactionManagerRequestsAndAttention)
{
    struct Case {
        TdsTransactionRequest request;
        const char* body;
    };
    // Begin: request 5, isolation level unchanged, no name. Commit 7 and rollback 8: no
    // name, no new transaction.
    for (const Case& c : {Case{TdsTransactionRequest::Begin, "0500 00 00"}, Case{TdsTransactionRequest::Commit, "0700 00 00"},
                          Case{TdsTransactionRequest::Rollback, "0800 00 00"}}) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(BuildTransactionRequest(c.request, Descriptor), Join({Hex(HeadersInTransaction), Hex(c.body)}));
    }
    EXPECT_TRUE(BuildAttention().empty());
}

TEST(TdsWriter, BVarCharRefusesTextItsCountCannotSay)
{
    TdsWriter writer;
    writer.BVarChar(QString(255, QLatin1Char('n')));
    EXPECT_EQ(writer.Size(), 1u + 510u);
    EXPECT_EQ(writer.Bytes().front(), 255);
    EXPECT_THROW(writer.BVarChar(QString(256, QLatin1Char('n'))), TdsArgumentException);
    EXPECT_EQ(writer.Size(), 511u);  // nothing of the refused text was written
}

} // namespace
