#include "TdsClientFixture.h"
#include "TdsTestValues.h"

#include "sql/tds/TdsDataReader.h"
#include "sql/tds/TdsTransaction.h"

#include <thread>

namespace TdsClientTest {
namespace {

using TdsTest::ValueText;
using Testing::Column;
using T = Testing::TdsType;

TdsCommand Batch(const QString& text, int timeoutSeconds = 30)
{
    TdsCommand command;
    command.Text = text;
    command.TimeoutSeconds = timeoutSeconds;
    return command;
}

class TdsClientCommands : public ClientTest {};

TEST_F(TdsClientCommands, NextResultCountsEmptySetsAndSkipsWhatLiesBetween)
{
    Testing::ScriptedTdsServer server;
    Testing::TdsResultSet first{{Column(QStringLiteral("n"), T::Int)}, {{1}, {2}}};
    Testing::TdsResultSet empty{{Column(QStringLiteral("e"), T::NVarChar, 10)}, {}};
    Testing::TdsResultSet last{{Column(QStringLiteral("a"), T::Int), Column(QStringLiteral("b"), T::NVarChar, 5)}, {{7, nullptr}}};
    last.NullBitmapRows = true;
    server.OnBatch(QStringLiteral("multi"))
        .Returns(first).Info(5701, QStringLiteral("note")).RowCount(5).Returns(empty).Returns(last).RowCount(2);
    auto connection = OpenSqlLogin(server);
    std::vector<QString> infos;
    connection->SetInfoMessageHandler([&](const SqlMessage& m) { infos.push_back(m.Message); });

    auto reader = connection->ExecuteReader(Batch(QStringLiteral("multi")), std::stop_token());
    ASSERT_EQ(reader->FieldCount(), 1);
    EXPECT_EQ(reader->GetName(0), QStringLiteral("n"));
    ASSERT_TRUE(reader->Read());
    EXPECT_EQ(reader->GetInt32(0), 1);
    // The second row is left unread: NextResult skips it.
    ASSERT_TRUE(reader->NextResult());
    EXPECT_EQ(reader->GetName(0), QStringLiteral("e"));
    EXPECT_FALSE(reader->Read());
    ASSERT_TRUE(reader->NextResult());
    ASSERT_EQ(reader->FieldCount(), 2);
    ASSERT_TRUE(reader->Read());
    EXPECT_EQ(reader->GetInt32(0), 7);
    EXPECT_TRUE(reader->IsNull(1));
    EXPECT_THROW(reader->GetString(1), SqlNullValueException);
    EXPECT_FALSE(reader->Read());
    EXPECT_FALSE(reader->NextResult());
    EXPECT_EQ(reader->RecordsAffected(), 7);
    EXPECT_EQ(infos, std::vector<QString>{QStringLiteral("note")});
    reader.reset();
    EXPECT_EQ(connection->ExecuteNonQuery(Batch(QStringLiteral("multi")), std::stop_token()), 7);
    ExpectServerContent(server);
}

struct TypeCase {
    const char* name;
    Testing::TdsColumn column;
    Testing::TdsValue value;
    const char* expected;
};

TEST_F(TdsClientCommands, ReadsEveryTypeTheServerSendsInRowAndNullBitmapRows)
{
    const std::vector<TypeCase> cases = {
        {"tinyint", Column(QStringLiteral("c"), T::TinyInt), 200, "uint8:200"},
        {"smallint", Column(QStringLiteral("c"), T::SmallInt).NotNull(), -5, "int16:-5"},
        {"int", Column(QStringLiteral("c"), T::Int).NotNull(), 7, "int32:7"},
        {"bigint", Column(QStringLiteral("c"), T::BigInt), qint64(1) << 40, "int64:1099511627776"},
        {"bit", Column(QStringLiteral("c"), T::Bit), true, "bool:true"},
        {"real", Column(QStringLiteral("c"), T::Real), 0.5, "real:0.5"},
        {"float", Column(QStringLiteral("c"), T::Float).NotNull(), 1.25, "float:1.25"},
        {"smallmoney", Column(QStringLiteral("c"), T::SmallMoney), "-12.3400", "decimal:-12.3400"},
        {"money", Column(QStringLiteral("c"), T::Money).NotNull(), "922337203685477.5807", "decimal:922337203685477.5807"},
        {"decimal 38", Column(QStringLiteral("c"), T::Decimal).WithPrecision(38, 10), "-1234567890123456789012345678.0123456789",
            "decimal:-1234567890123456789012345678.0123456789"},
        {"numeric", Column(QStringLiteral("c"), T::Numeric).WithPrecision(5, 2), "1.50", "decimal:1.50"},
        {"smalldatetime", Column(QStringLiteral("c"), T::SmallDateTime), "2024-02-29 13:45:00", "datetime:2024-02-29T13:45:00.000Z"},
        {"datetime", Column(QStringLiteral("c"), T::DateTime), "2024-02-29 13:45:10.123", "datetime:2024-02-29T13:45:10.123Z"},
        {"date", Column(QStringLiteral("c"), T::Date), "2024-02-29", "date:2024-02-29"},
        {"time", Column(QStringLiteral("c"), T::Time).WithScale(7), "13:45:10.1234567", "time:13:45:10.123"},
        {"datetime2", Column(QStringLiteral("c"), T::DateTime2).WithScale(3), "2024-02-29 13:45:10.123", "datetime:2024-02-29T13:45:10.123Z"},
        {"datetimeoffset", Column(QStringLiteral("c"), T::DateTimeOffset).WithScale(7), "2024-02-29 13:45:10.1234567 +05:30",
            "datetime:2024-02-29T13:45:10.123+05:30"},
        {"char", Column(QStringLiteral("c"), T::Char, 5), "ab", "text:ab   "},
        {"varchar", Column(QStringLiteral("c"), T::VarChar, 20), QStringLiteral("caf\u00e9"), "text:caf\u00e9"},
        {"varchar max", Column(QStringLiteral("c"), T::VarChar, Testing::TdsColumn::Max), "plp", "text:plp"},
        {"text", Column(QStringLiteral("c"), T::Text), "long text", "text:long text"},
        {"nchar", Column(QStringLiteral("c"), T::NChar, 3), QStringLiteral("\u00e9"), "text:\u00e9  "},
        {"nvarchar", Column(QStringLiteral("c"), T::NVarChar, 20), QStringLiteral("Gr\u00fc\u00dfe \u4e16"), "text:Gr\u00fc\u00dfe \u4e16"},
        {"ntext", Column(QStringLiteral("c"), T::NText), QStringLiteral("\u00e9t\u00e9"), "text:\u00e9t\u00e9"},
        {"binary", Column(QStringLiteral("c"), T::Binary, 4), QByteArray("\x01\x02", 2), "bytes:01020000"},
        {"varbinary", Column(QStringLiteral("c"), T::VarBinary, 16), QByteArray("\xAB\xCD", 2), "bytes:abcd"},
        {"varbinary max", Column(QStringLiteral("c"), T::VarBinary, Testing::TdsColumn::Max), QByteArray("\x00\xFF", 2), "bytes:00ff"},
        {"image", Column(QStringLiteral("c"), T::Image), QByteArray("\x10", 1), "bytes:10"},
        {"xml", Column(QStringLiteral("c"), T::Xml), "<a b=\"1\"/>", "text:<a b=\"1\"/>"},
        {"uniqueidentifier", Column(QStringLiteral("c"), T::UniqueIdentifier), "6F9619FF-8B86-D011-B42D-00C04FC964FF",
            "guid:6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {"sql_variant int", Column(QStringLiteral("c"), T::SqlVariant), 5, "int32:5"},
        {"sql_variant nvarchar", Column(QStringLiteral("c"), T::SqlVariant), "v", "text:v"},
        {"sql_variant float", Column(QStringLiteral("c"), T::SqlVariant), 2.5, "float:2.5"},
        {"udt", Column(QStringLiteral("c"), T::Udt), QByteArray("\x58", 1), "bytes:58"},
        {"timestamp", Column(QStringLiteral("c"), T::Timestamp), QByteArray("\0\0\0\0\0\0\x07\xD1", 8), "bytes:00000000000007d1"},
    };
    Testing::ScriptedTdsServer server;
    Testing::TdsResultSet rows;
    Testing::TdsRow values;
    Testing::TdsRow nulls;
    for (const auto& c : cases) {
        rows.Columns.push_back(c.column);
        values.push_back(c.value);
        nulls.push_back(c.column.Nullable ? Testing::TdsValue() : c.value);
    }
    rows.Rows = {values, nulls};
    Testing::TdsResultSet bitmapRows = rows;
    bitmapRows.NullBitmapRows = true;
    server.OnBatch(QStringLiteral("types")).Returns(rows).Returns(bitmapRows);
    auto connection = OpenSqlLogin(server);
    auto reader = connection->ExecuteReader(Batch(QStringLiteral("types")), std::stop_token());
    for (int set = 0; set < 2; ++set) {
        SCOPED_TRACE(set == 0 ? "ROW" : "NBCROW");
        ASSERT_EQ(reader->FieldCount(), static_cast<int>(cases.size()));
        ASSERT_TRUE(reader->Read());
        for (int i = 0; i < reader->FieldCount(); ++i)
            EXPECT_EQ(ValueText(reader->GetValue(i)), QString::fromUtf8(cases[static_cast<std::size_t>(i)].expected)) << cases[static_cast<std::size_t>(i)].name;
        ASSERT_TRUE(reader->Read());
        for (int i = 0; i < reader->FieldCount(); ++i) {
            const auto& c = cases[static_cast<std::size_t>(i)];
            EXPECT_EQ(reader->IsNull(i), c.column.Nullable) << c.name;
        }
        EXPECT_FALSE(reader->Read());
        EXPECT_EQ(reader->NextResult(), set == 0);
    }
    ExpectServerContent(server);
}

TEST_F(TdsClientCommands, TypedGettersReadTheSharedTableOfMixedRowsExactly)
{
    Testing::ScriptedTdsServer server;
    constexpr qint64 count = 3000;
    server.OnBatch(QStringLiteral("mixed")).Returns(Testing::MixedRows(count));
    auto connection = OpenSqlLogin(server);
    auto reader = connection->ExecuteReader(Batch(QStringLiteral("mixed")), std::stop_token());
    auto expected = [](qint64 row, int column) { return Testing::MixedRowValue(row, column).Value; };
    qint64 row = 0;
    for (; reader->Read(); ++row) {
        ASSERT_EQ(reader->GetInt32(0), std::get<qint64>(expected(row, 0)));
        ASSERT_EQ(reader->GetInt64(1), std::get<qint64>(expected(row, 1)));
        ASSERT_EQ(reader->GetString(2), std::get<QString>(expected(row, 2)));
        ASSERT_EQ(reader->GetDecimal(3).ToString(), std::get<QString>(expected(row, 3)));
        ASSERT_EQ(reader->GetSqlDateTime(4).ToString(), std::get<QString>(expected(row, 4)));
        const auto flag = expected(row, 5);
        ASSERT_EQ(reader->IsNull(5), std::holds_alternative<std::monostate>(flag));
        if (!reader->IsNull(5))
            ASSERT_EQ(reader->GetBoolean(5), std::get<bool>(flag));
        ASSERT_EQ(reader->GetDouble(6), std::get<double>(expected(row, 6)));
        ASSERT_EQ(reader->GetBytes(7), std::get<QByteArray>(expected(row, 7)));
    }
    EXPECT_EQ(row, count);
}

TEST_F(TdsClientCommands, GettersAreStrictAboutTypeAndPosition)
{
    Testing::ScriptedTdsServer server;
    server.OnBatch(QStringLiteral("q")).Returns(Testing::TdsResultSet{
        {Column(QStringLiteral("i"), T::Int), Column(QStringLiteral("s"), T::NVarChar, 10)}, {{1, "x"}}});
    auto connection = OpenSqlLogin(server);
    auto reader = connection->ExecuteReader(Batch(QStringLiteral("q")), std::stop_token());
    EXPECT_THROW(reader->GetInt32(0), TdsInvalidOperationException); // before Read
    ASSERT_TRUE(reader->Read());
    EXPECT_THROW(reader->GetInt64(0), TdsInvalidCastException);
    EXPECT_THROW(reader->GetInt16(0), TdsInvalidCastException);
    EXPECT_THROW(reader->GetString(0), TdsInvalidCastException);
    EXPECT_THROW(reader->GetInt32(1), TdsInvalidCastException);
    EXPECT_THROW(reader->GetBytes(1), TdsInvalidCastException);
    EXPECT_THROW(reader->GetInt32(2), TdsArgumentException);
    EXPECT_EQ(reader->GetOrdinal(QStringLiteral("s")), 1);
    EXPECT_EQ(reader->GetString(1), QStringLiteral("x"));
}

TEST_F(TdsClientCommands, ErrorsOfOneResponseBecomeOneSqlErrorAndTheConnectionStaysUsable)
{
    Testing::ScriptedTdsServer server;
    server.OnBatch(QStringLiteral("bad"))
        .Returns(Testing::TdsResultSet{{Column(QStringLiteral("n"), T::Int)}, {{1}}})
        .Error(208, 16, QStringLiteral("Invalid object name 'nope'."))
        .Info(0, QStringLiteral("just info"))
        .Error(3902, 16, QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
    server.OnBatch(QStringLiteral("SELECT 1")).Returns(Testing::TdsResultSet{{Column(QStringLiteral("n"), T::Int)}, {{1}}});
    auto connection = OpenSqlLogin(server);
    try {
        connection->ExecuteNonQuery(Batch(QStringLiteral("bad")), std::stop_token());
        FAIL() << "no error";
    } catch (const SqlException& e) {
        EXPECT_EQ(e.Number(), 208);
        EXPECT_EQ(e.Class(), 16);
        EXPECT_FALSE(e.IsTimeout());
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid object name 'nope'.\n"
                                              "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        EXPECT_EQ(e.Errors().size(), 2);
    }
    EXPECT_TRUE(connection->IsOpen());
    EXPECT_EQ(std::get<std::int32_t>(connection->ExecuteScalar(Batch(QStringLiteral("SELECT 1")), std::stop_token())), 1);
}

TEST_F(TdsClientCommands, AnErrorOfClassTwentyOrAboveClosesTheConnection)
{
    Testing::ScriptedTdsServer server;
    server.OnBatch(QStringLiteral("fatal")).Error(21, 20, QStringLiteral("A severe error occurred."));
    auto connection = OpenSqlLogin(server);
    EXPECT_THROW(connection->ExecuteNonQuery(Batch(QStringLiteral("fatal")), std::stop_token()), SqlException);
    EXPECT_FALSE(connection->IsOpen());
}

TEST_F(TdsClientCommands, ParametersTravelAsNVarCharThroughSpExecuteSql)
{
    Testing::ScriptedTdsServer server;
    const QString statement = QStringLiteral("SELECT @name, @note");
    server.OnRpc(statement).Returns(Testing::TdsResultSet{{Column(QStringLiteral("n"), T::Int)}, {{3}}});
    auto connection = OpenSqlLogin(server);
    TdsCommand command = Batch(statement);
    const QString longValue(5000, QLatin1Char('x'));
    command.Parameters = {{QStringLiteral("@name"), QStringLiteral("O'Brien"), 0},
        {QStringLiteral("@note"), std::nullopt, 100}, {QStringLiteral("@long"), longValue, 0}};
    EXPECT_EQ(std::get<std::int32_t>(connection->ExecuteScalar(command, std::stop_token())), 3);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& rpc = requests[0];
    EXPECT_EQ(rpc.Kind, Testing::RequestKind::Rpc);
    EXPECT_EQ(rpc.Text, QStringLiteral("sp_executesql"));
    ASSERT_EQ(rpc.Parameters.size(), 5u);
    EXPECT_EQ(rpc.Parameters[0].Text, statement);
    EXPECT_EQ(rpc.Parameters[1].Text, QStringLiteral("@name nvarchar(4000), @note nvarchar(100), @long nvarchar(max)"));
    EXPECT_EQ(rpc.Parameters[2].Name, QStringLiteral("@name"));
    EXPECT_EQ(rpc.Parameters[2].Text, QStringLiteral("O'Brien"));
    EXPECT_EQ(rpc.Parameters[2].TypeId, 0xE7);
    EXPECT_EQ(rpc.Parameters[3].Text, std::nullopt);
    EXPECT_EQ(rpc.Parameters[4].Text, longValue);
    ExpectServerContent(server);

    // A name that is not a plain identifier would be spliced into the declarations.
    command.Parameters = {{QStringLiteral("@a nvarchar(1)); DROP TABLE t; --"), QStringLiteral("v"), 0}};
    EXPECT_THROW(connection->ExecuteScalar(command, std::stop_token()), TdsArgumentException);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(TdsClientCommands, LargeValuesAndBatchesCrossSmallPackets)
{
    Testing::ScriptedTdsServer server;
    server.SetPacketSize(512);
    const QString big(10 * 1024 * 1024, QChar(0x00E9)); // 20 MB as UTF-16
    Testing::TdsResultSet plp{{Column(QStringLiteral("v"), T::NVarChar, Testing::TdsColumn::Max)}, {{big}}};
    const QString batch = QStringLiteral("SELECT '") + QString(3000, QLatin1Char('q')) + QStringLiteral("'");
    server.OnBatch(batch).Returns(plp);
    auto connection = OpenSqlLogin(server);
    EXPECT_EQ(connection->PacketSize(), 512u);
    auto reader = connection->ExecuteReader(Batch(batch), std::stop_token());
    ASSERT_TRUE(reader->Read());
    const QString value = reader->GetString(0);
    EXPECT_EQ(value.size(), big.size());
    EXPECT_TRUE(value == big);
    EXPECT_FALSE(reader->Read());
    ExpectServerContent(server);
}

TEST_F(TdsClientCommands, ACommandTimeoutSendsAttentionAndLeavesTheConnectionUsable)
{
    Testing::ScriptedTdsServer server;
    server.OnBatch(QStringLiteral("slow")).Delay(std::chrono::seconds(10)).RowCount(1);
    server.OnBatch(QStringLiteral("SELECT 1")).Returns(Testing::TdsResultSet{{Column(QStringLiteral("n"), T::Int)}, {{1}}});
    auto connection = OpenSqlLogin(server);
    const auto start = std::chrono::steady_clock::now();
    try {
        connection->ExecuteNonQuery(Batch(QStringLiteral("slow"), 1), std::stop_token());
        FAIL() << "no timeout";
    } catch (const SqlException& e) {
        EXPECT_TRUE(e.IsTimeout());
        EXPECT_EQ(e.Number(), -2);
    }
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_TRUE(server.WaitForAttention(std::chrono::milliseconds(0)));
    EXPECT_TRUE(connection->IsOpen());
    EXPECT_EQ(std::get<std::int32_t>(connection->ExecuteScalar(Batch(QStringLiteral("SELECT 1")), std::stop_token())), 1);
    ExpectServerContent(server);
}

TEST_F(TdsClientCommands, CancellingACommandSendsAttentionRaisesCanceledAndKeepsTheConnection)
{
    Testing::ScriptedTdsServer server;
    server.OnBatch(QStringLiteral("slow")).Delay(std::chrono::seconds(10)).RowCount(1);
    // Rows made as they are sent: the cancel lands in the middle of them.
    server.OnBatch(QStringLiteral("many")).Returns(Testing::MixedRows(50'000'000));
    server.OnBatch(QStringLiteral("SELECT 1")).Returns(Testing::TdsResultSet{{Column(QStringLiteral("n"), T::Int)}, {{1}}});
    auto connection = OpenSqlLogin(server);

    for (const char* text : {"slow", "many"}) {
        SCOPED_TRACE(text);
        std::stop_source source;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            source.request_stop();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(connection->ExecuteNonQuery(Batch(QString::fromUtf8(text), 0), source.get_token()), TdsCanceled);
        canceller.join();
        EXPECT_LT(SecondsSince(start), 8.0);
        ASSERT_TRUE(connection->IsOpen());
        EXPECT_EQ(std::get<std::int32_t>(connection->ExecuteScalar(Batch(QStringLiteral("SELECT 1")), std::stop_token())), 1);
    }
    ExpectServerContent(server);
}

TEST_F(TdsClientCommands, AReaderClosedEarlyLeavesTheConnectionReadyForTheNextCommand)
{
    Testing::ScriptedTdsServer server;
    server.OnBatch(QStringLiteral("rows")).Returns(Testing::MixedRows(20'000)).Returns(Testing::MixedRows(10));
    server.OnBatch(QStringLiteral("SELECT 1")).Returns(Testing::TdsResultSet{{Column(QStringLiteral("n"), T::Int)}, {{1}}});
    auto connection = OpenSqlLogin(server);
    {
        auto reader = connection->ExecuteReader(Batch(QStringLiteral("rows")), std::stop_token());
        ASSERT_TRUE(reader->Read());
        EXPECT_THROW(connection->ExecuteScalar(Batch(QStringLiteral("SELECT 1")), std::stop_token()), TdsInvalidOperationException);
    }
    EXPECT_EQ(std::get<std::int32_t>(connection->ExecuteScalar(Batch(QStringLiteral("SELECT 1")), std::stop_token())), 1);
    ExpectServerContent(server);
}

TEST_F(TdsClientCommands, TransactionsCarryTheirDescriptorAndEndByCommitRollbackOrTheServer)
{
    Testing::ScriptedTdsServer server;
    server.OnBatch(QStringLiteral("work")).RowCount(1);
    server.OnBatch(QStringLiteral("fails"))
        .Error(2627, 14, QStringLiteral("Violation of PRIMARY KEY constraint 'PK_t'. The duplicate key value is (1)."))
        .RollsBackTransaction();
    auto connection = OpenSqlLogin(server);
    using Kind = Testing::RequestKind;
    auto kinds = [&] {
        std::vector<Kind> result;
        for (const auto& request : server.Requests())
            result.push_back(request.Kind);
        return result;
    };

    {
        auto transaction = connection->BeginTransaction(std::stop_token());
        EXPECT_TRUE(transaction->IsLive());
        connection->ExecuteNonQuery(Batch(QStringLiteral("work"), 0), std::stop_token());
        transaction->Commit(std::stop_token());
        EXPECT_FALSE(transaction->IsLive());
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].TransactionDescriptor, requests[2].TransactionDescriptor);
    EXPECT_NE(requests[1].TransactionDescriptor, QByteArray(8, '\0'));
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::BeginTransaction, Kind::Batch, Kind::CommitTransaction}));

    {
        auto transaction = connection->BeginTransaction(std::stop_token());
        transaction->Rollback();
        EXPECT_FALSE(transaction->IsLive());
        transaction->Rollback(); // nothing more is sent
    }
    {
        // The server rolls back by itself in the middle of a batch (XACT_ABORT).
        auto transaction = connection->BeginTransaction(std::stop_token());
        EXPECT_THROW(connection->ExecuteNonQuery(Batch(QStringLiteral("fails"), 0), std::stop_token()), SqlException);
        EXPECT_FALSE(transaction->IsLive());
        transaction->Rollback();
    }
    {
        // A live transaction that goes out of scope is rolled back.
        auto transaction = connection->BeginTransaction(std::stop_token());
    }
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::BeginTransaction, Kind::Batch, Kind::CommitTransaction, Kind::BeginTransaction,
                           Kind::RollbackTransaction, Kind::BeginTransaction, Kind::Batch, Kind::BeginTransaction,
                           Kind::RollbackTransaction}));
    // Outside a transaction a batch carries a zero descriptor again.
    connection->ExecuteNonQuery(Batch(QStringLiteral("work")), std::stop_token());
    EXPECT_EQ(server.Requests().back().TransactionDescriptor, QByteArray(8, '\0'));
    ExpectServerContent(server);
}

} // namespace
} // namespace TdsClientTest
