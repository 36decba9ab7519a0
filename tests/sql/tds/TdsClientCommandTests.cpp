#include "TdsClientFixture.h"
#include "TdsTestValues.h"
#include "support/main/TestMain.h"

#include "sql/tds/TdsDataReader.h"
#include "sql/tds/TdsTransaction.h"

#include <QFile>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

namespace TdsClientTest {
namespace {

using TdsTest::ValueText;
using Testing::Column;
using T = Testing::TdsType;

Testing::TdsResultSet ResultOf(std::vector<Testing::TdsColumn> columns, std::vector<Testing::TdsRow> rows)
{
    Testing::TdsResultSet result;
    result.Columns = std::move(columns);
    result.Rows = std::move(rows);
    return result;
}

TdsCommand Batch(const QString& text, int timeoutSeconds = 30)
{
    TdsCommand command;
    command.Text = text;
    command.TimeoutSeconds = timeoutSeconds;
    return command;
}

// The kinds of the requests the server received so far, in order.
std::vector<Testing::RequestKind> RequestKinds(const Testing::ScriptedTdsServer& server)
{
    std::vector<Testing::RequestKind> kinds;
    for (const auto& request : server.Requests())
        kinds.push_back(request.Kind);
    return kinds;
}

class TdsClientCommands : public ClientTest {};

TEST_F(TdsClientCommands, NextResultCountsEmptySetsAndSkipsWhatLiesBetween)
{
    Testing::ScriptedTdsServer server;
    Testing::TdsResultSet first = ResultOf({Column(QStringLiteral("n"), T::Int)}, {{1}, {2}});
    Testing::TdsResultSet empty = ResultOf({Column(QStringLiteral("e"), T::NVarChar, 10)}, {});
    Testing::TdsResultSet last = ResultOf({Column(QStringLiteral("a"), T::Int), Column(QStringLiteral("b"), T::NVarChar, 5)}, {{7, nullptr}});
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

Testing::TdsType TypeNamed(const std::string& name)
{
    static const std::map<std::string, Testing::TdsType> types{{"TinyInt", T::TinyInt}, {"SmallInt", T::SmallInt},
        {"Int", T::Int}, {"BigInt", T::BigInt}, {"Bit", T::Bit}, {"Real", T::Real}, {"Float", T::Float},
        {"SmallMoney", T::SmallMoney}, {"Money", T::Money}, {"Decimal", T::Decimal}, {"Numeric", T::Numeric},
        {"SmallDateTime", T::SmallDateTime}, {"DateTime", T::DateTime}, {"Date", T::Date}, {"Time", T::Time},
        {"DateTime2", T::DateTime2}, {"DateTimeOffset", T::DateTimeOffset}, {"Char", T::Char}, {"VarChar", T::VarChar},
        {"Text", T::Text}, {"NChar", T::NChar}, {"NVarChar", T::NVarChar}, {"NText", T::NText}, {"Binary", T::Binary},
        {"VarBinary", T::VarBinary}, {"Image", T::Image}, {"Xml", T::Xml}, {"UniqueIdentifier", T::UniqueIdentifier},
        {"SqlVariant", T::SqlVariant}, {"Udt", T::Udt}, {"Timestamp", T::Timestamp}};
    const auto found = types.find(name);
    EXPECT_NE(found, types.end()) << name;
    return found == types.end() ? T::Int : found->second;
}

// The value as the shared table writes it: exact decimals without trailing zeros,
// dates and times at the server's precision, binary as 0x and lower-case hex.
QString Canonical(const TdsDataReader& reader, int i)
{
    const TdsColumn& column = reader.Column(i);
    switch (column.Type) {
    case TdsType::DateTime: case TdsType::DateTim4: case TdsType::DateTimN: case TdsType::DateN: case TdsType::TimeN:
    case TdsType::DateTime2N: case TdsType::DateTimeOffsetN:
        return reader.GetSqlDateTime(i).ToString();
    default:
        break;
    }
    const TdsValue value = reader.GetValue(i);
    if (const auto* d = std::get_if<SqlDecimal>(&value)) {
        QString text = d->ToString();
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
        return text;
    }
    if (const auto* b = std::get_if<QByteArray>(&value))
        return QStringLiteral("0x") + QString::fromLatin1(b->toHex());
    if (const auto* g = std::get_if<QUuid>(&value))
        return g->toString(QUuid::WithoutBraces).toUpper();
    if (const auto* f = std::get_if<float>(&value))
        return QString::number(static_cast<double>(*f));
    if (const auto* f = std::get_if<double>(&value))
        return QString::number(*f, 'g', 17);
    const QString text = ValueText(value);
    return text.mid(text.indexOf(QLatin1Char(':')) + 1);
}

struct SharedTableCase {
    bool NullBitmap;
    quint32 PacketSize;
};

class TdsClientSharedTable : public ClientTest, public ::testing::WithParamInterface<SharedTableCase> {};

// The table of values that the independent clients (FreeTDS, tedious) read from the
// scripted server; ours must read every one exactly.
TEST_P(TdsClientSharedTable, ReadsEveryTypeAsSent)
{
    QFile file(Tarnwick::Testing::SourceDir() + QStringLiteral("/tests/conformance/typed-values.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const auto table = nlohmann::ordered_json::parse(file.readAll().toStdString());
    Testing::TdsResultSet result;
    result.PlpChunkSize = table.at("plpChunkSize").get<int>();
    result.NullBitmapRows = GetParam().NullBitmap;
    Testing::TdsRow values, nulls;
    std::vector<QString> expected;
    for (const auto& c : table.at("columns")) {
        auto column = Column(QString::fromStdString(c.at("name").get<std::string>()), TypeNamed(c.at("type").get<std::string>()),
            c.value("length", 0));
        column.Precision = c.value("precision", 0);
        column.Scale = c.value("scale", -1);
        column.Nullable = c.value("nullable", true);
        const auto& v = c.at("value");
        Testing::TdsValue value;
        const bool binary = column.Type == T::Binary || column.Type == T::VarBinary || column.Type == T::Image
            || column.Type == T::Udt || column.Type == T::Timestamp;
        QString text = v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
        if (binary) {
            value = QByteArray::fromHex(text.mid(2).toLatin1());
            if (column.Type == T::Binary) // padded to its length, as the server sends it
                text += QString(2 * (column.Length - (text.size() - 2) / 2), QLatin1Char('0'));
        } else if (v.is_boolean()) {
            value = v.get<bool>();
        } else if (v.is_number_integer()) {
            value = v.get<qint64>();
        } else if (v.is_number()) {
            value = v.get<double>();
        } else {
            value = text;
        }
        if (column.Type == T::Char || column.Type == T::NChar)
            text = text.leftJustified(column.Length, QLatin1Char(' '));
        if (column.Type == T::SmallDateTime)
            text += QStringLiteral(":00");
        result.Columns.push_back(column);
        values.push_back(value);
        nulls.push_back(column.Nullable ? Testing::TdsValue() : value);
        expected.push_back(text);
    }
    result.Rows = {values, nulls};
    Testing::ScriptedTdsServer server;
    server.SetPacketSize(GetParam().PacketSize);
    server.OnBatch(QStringLiteral("SELECT * FROM typed_values")).Returns(result);
    auto connection = OpenSqlLogin(server);
    auto reader = connection->ExecuteReader(Batch(QStringLiteral("SELECT * FROM typed_values")), std::stop_token());
    ASSERT_EQ(reader->FieldCount(), static_cast<int>(expected.size()));
    ASSERT_TRUE(reader->Read());
    for (int i = 0; i < reader->FieldCount(); ++i)
        EXPECT_EQ(Canonical(*reader, i).toStdString(), expected[static_cast<std::size_t>(i)].toStdString()) << reader->GetName(i).toStdString();
    ASSERT_TRUE(reader->Read());
    for (int i = 0; i < reader->FieldCount(); ++i) {
        const bool nullable = result.Columns[static_cast<std::size_t>(i)].Nullable;
        EXPECT_EQ(reader->IsNull(i), nullable) << reader->GetName(i).toStdString();
        if (!nullable) {
            EXPECT_EQ(Canonical(*reader, i).toStdString(), expected[static_cast<std::size_t>(i)].toStdString())
                << reader->GetName(i).toStdString();
        }
    }
    EXPECT_FALSE(reader->Read());
    EXPECT_FALSE(reader->NextResult());
    ExpectServerContent(server);
}

INSTANTIATE_TEST_SUITE_P(RowForms, TdsClientSharedTable,
    ::testing::Values(SharedTableCase{false, 4096}, SharedTableCase{true, 4096}, SharedTableCase{false, 512}, SharedTableCase{true, 512}),
    [](const auto& info) { return std::string(info.param.NullBitmap ? "NbcRow" : "Row") + std::to_string(info.param.PacketSize); });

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
        if (!reader->IsNull(5)) {
            ASSERT_EQ(reader->GetBoolean(5), std::get<bool>(flag));
        }
        ASSERT_EQ(reader->GetDouble(6), std::get<double>(expected(row, 6)));
        ASSERT_EQ(reader->GetBytes(7), std::get<QByteArray>(expected(row, 7)));
    }
    EXPECT_EQ(row, count);
}

TEST_F(TdsClientCommands, GettersAreStrictAboutTypeAndPosition)
{
    Testing::ScriptedTdsServer server;
    server.OnBatch(QStringLiteral("q")).Returns(
        ResultOf({Column(QStringLiteral("i"), T::Int), Column(QStringLiteral("s"), T::NVarChar, 10)}, {{1, "x"}}));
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
        .Returns(ResultOf({Column(QStringLiteral("n"), T::Int)}, {{1}}))
        .Error(208, 16, QStringLiteral("Invalid object name 'nope'."))
        .Info(0, QStringLiteral("just info"))
        .Error(3902, 16, QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
    server.OnBatch(QStringLiteral("SELECT 1")).Returns(ResultOf({Column(QStringLiteral("n"), T::Int)}, {{1}}));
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
    server.OnRpc(statement).Returns(ResultOf({Column(QStringLiteral("n"), T::Int)}, {{3}}));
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
    Testing::TdsResultSet plp = ResultOf({Column(QStringLiteral("v"), T::NVarChar, Testing::TdsColumn::Max)}, {{big}});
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
    server.OnBatch(QStringLiteral("SELECT 1")).Returns(ResultOf({Column(QStringLiteral("n"), T::Int)}, {{1}}));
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
    server.OnBatch(QStringLiteral("SELECT 1")).Returns(ResultOf({Column(QStringLiteral("n"), T::Int)}, {{1}}));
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
    server.OnBatch(QStringLiteral("SELECT 1")).Returns(ResultOf({Column(QStringLiteral("n"), T::Int)}, {{1}}));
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
    EXPECT_EQ(RequestKinds(server), (std::vector<Kind>{Kind::BeginTransaction, Kind::Batch, Kind::CommitTransaction}));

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
    EXPECT_EQ(RequestKinds(server),
              (std::vector<Kind>{Kind::BeginTransaction, Kind::Batch, Kind::CommitTransaction, Kind::BeginTransaction,
                                 Kind::RollbackTransaction, Kind::BeginTransaction, Kind::Batch, Kind::BeginTransaction,
                                 Kind::RollbackTransaction}));
    // Outside a transaction a batch carries a zero descriptor again.
    connection->ExecuteNonQuery(Batch(QStringLiteral("work")), std::stop_token());
    EXPECT_EQ(server.Requests().back().TransactionDescriptor, QByteArray(8, '\0'));
    ExpectServerContent(server);
}

// The commit is done only when the server's commit notice is read: its rollback notice
// in that place is a rollback, and an answer with neither leaves the transaction live.
TEST_F(TdsClientCommands, ACommitCountsOnlyWithTheServersCommitNotice)
{
    Testing::ScriptedTdsServer server;
    auto connection = OpenSqlLogin(server);
    const struct {
        const char* Name;
        Testing::ScriptedResponse Answer;
        bool Throws;
        bool LiveAfter;
    } cases[] = {
        {"the commit notice", Testing::ScriptedResponse().CommitsTransaction(), false, false},
        {"the rollback notice", Testing::ScriptedResponse().RollsBackTransaction(), true, false},
        {"neither", Testing::ScriptedResponse(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        server.SetCommitAnswer(c.Answer);
        auto transaction = connection->BeginTransaction(std::stop_token());
        try {
            transaction->Commit(std::stop_token());
            EXPECT_FALSE(c.Throws);
        } catch (const TdsRolledBackException& e) {
            EXPECT_TRUE(c.Throws && !c.LiveAfter);
            EXPECT_EQ(e.Message(), QStringLiteral("The server rolled the transaction back instead of committing it."));
        } catch (const TdsProtocolException& e) {
            EXPECT_TRUE(c.Throws && c.LiveAfter);
            EXPECT_EQ(e.Message(), QStringLiteral("The server answered the commit without saying whether it committed."));
        }
        EXPECT_EQ(transaction->IsLive(), c.LiveAfter);
        server.SetCommitAnswer(std::nullopt);
        transaction->Rollback();
        EXPECT_FALSE(transaction->IsLive());
    }
    using Kind = Testing::RequestKind;
    // Only the transaction left live by an answer with neither notice is rolled back.
    EXPECT_EQ(RequestKinds(server),
              (std::vector<Kind>{Kind::BeginTransaction, Kind::CommitTransaction, Kind::BeginTransaction,
                                 Kind::CommitTransaction, Kind::BeginTransaction, Kind::CommitTransaction,
                                 Kind::RollbackTransaction}));
}

} // namespace
} // namespace TdsClientTest
