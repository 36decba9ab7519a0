#include "schema_compare/DeployScript.h"
#include "schema_compare/RowGuard.h"
#include "schema_compare/SchemaCompareException.h"
#include "schema_compare/SchemaComparer.h"
#include "schema_compare/SchemaDeployer.h"

#include "core/Async.h"
#include "support/core/TsqlGrammar.h"
#include "support/schema/SchemaBuilder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using Tarnwick::Core::SharedList;
namespace T = Tarnwick::Testing;

namespace {

DeployStep Step(const QString& comment, QList<QString> batches)
{
    return DeployStep{comment, SharedList<QString>(std::move(batches))};
}

DeployPlan Plan(QList<DeployStep> steps, QList<QString> warnings = {}, int objects = 1)
{
    SharedList<DeployStep> list(std::move(steps));
    return DeployPlan{list, SharedList<QString>(std::move(warnings)), objects, DeployPlan::FingerprintOf(list)};
}

DeployHeader Header()
{
    const QDateTime made(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::OffsetFromUTC, 2 * 3600);
    return DeployHeader{QStringLiteral("S1"), QStringLiteral("D1"), QStringLiteral("S2"), QStringLiteral("D2"), made};
}

const char* const SessionAndTransaction = R"(
SET IMPLICIT_TRANSACTIONS OFF;
SET NUMERIC_ROUNDABORT OFF;
SET ANSI_PADDING, ANSI_WARNINGS, CONCAT_NULL_YIELDS_NULL, ARITHABORT, QUOTED_IDENTIFIER, ANSI_NULLS ON;
SET XACT_ABORT ON;
SET NOCOUNT ON;
EXEC sp_set_session_context N'TarnwickDeployOpen', NULL;
EXEC sp_set_session_context N'TarnwickDeployCommitted', NULL;
EXEC sp_set_session_context N'TarnwickDeployRefused', NULL;
IF @@TRANCOUNT <> 0
BEGIN
    EXEC sp_set_session_context N'TarnwickDeployRefused', 1;
    RAISERROR(N'This session is already inside a transaction, so the deploy script did not start and nothing was changed. Commit or roll back that transaction, then run the script again.', 16, 1);
    SET NOEXEC ON;
END
ELSE IF DB_ID(N'D2') IS NULL OR DB_ID(N'D2') <> DB_ID()
BEGIN
    EXEC sp_set_session_context N'TarnwickDeployRefused', 1;
    RAISERROR(N'The deploy script is for database D2, and this session is in another database, so it did not start and nothing was changed. Connect to D2, then run the script again.', 16, 1);
    SET NOEXEC ON;
END
ELSE
BEGIN
    BEGIN TRANSACTION;
    EXEC sp_set_session_context N'TarnwickDeployOpen', 1;
END;
GO
IF @@ERROR <> 0 OR @@TRANCOUNT <> 1 OR SESSION_CONTEXT(N'TarnwickDeployOpen') IS NULL SET NOEXEC ON;
)";

const char* const End = R"(GO

IF @@TRANCOUNT = 1 AND SESSION_CONTEXT(N'TarnwickDeployOpen') IS NOT NULL
BEGIN
    COMMIT TRANSACTION;
    EXEC sp_set_session_context N'TarnwickDeployCommitted', 1;
END;
GO
SET NOEXEC OFF;
GO
IF SESSION_CONTEXT(N'TarnwickDeployRefused') IS NOT NULL
    RAISERROR(N'The deploy script did not start, as the error before says, so nothing was changed.', 16, 1)
ELSE IF SESSION_CONTEXT(N'TarnwickDeployOpen') IS NULL
    RAISERROR(N'The connection was lost while the deploy script ran, and the rest of it ran in a new session outside its transaction: batches may have run there and changed the target, and whether the transaction was committed is not known. Compare again to see the target as it is.', 16, 1)
ELSE IF SESSION_CONTEXT(N'TarnwickDeployCommitted') IS NULL
BEGIN
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    RAISERROR(N'A batch of the deploy script failed, so it was rolled back and nothing was changed.', 16, 1);
END
ELSE
    PRINT N'The deploy script ran to its end and its changes are committed.';
GO
)";

// What each batch of a plan starts with, unless SQL Server takes it only first in its batch.
const char* const BatchCheck = "IF @@TRANCOUNT <> 1 OR SESSION_CONTEXT(N'TarnwickDeployOpen') IS NULL THROW 50000, N'This batch of "
                               "the deploy script runs only inside the script''s own transaction, which this session does not "
                               "hold (the connection was lost, or the batch was run on its own), so it did not run.', 1;";
const char* const Guard = "IF @@ERROR <> 0 OR @@TRANCOUNT <> 1 OR SESSION_CONTEXT(N'TarnwickDeployOpen') IS NULL SET NOEXEC ON;";

const QString Rule = QStringLiteral("-- ======================================================================");

QString Expected(const QString& comments, const QString& steps)
{
    return comments + QString::fromUtf8(SessionAndTransaction) + steps + QString::fromUtf8(End);
}

// The grammar takes one option per SET where SQL Server also takes a list ("SET
// ANSI_NULLS, QUOTED_IDENTIFIER ON"), so a list goes to it as one SET per option.
QString OneOptionPerSet(const QString& sql)
{
    static const QRegularExpression list(QStringLiteral(R"(^SET ((?:\w+, )+\w+) (ON|OFF);$)"),
                                         QRegularExpression::MultilineOption);
    QString out = sql;
    for (auto it = list.globalMatch(sql); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QStringList sets;
        for (const QString& option : match.captured(1).split(QStringLiteral(", ")))
            sets << QStringLiteral("SET %1 %2;").arg(option, match.captured(2));
        out.replace(match.captured(0), sets.join(u'\n'));
    }
    return out;
}

// A plan whose second step, "Alter table dbo.B", holds the batch: a refused one fails
// with the sentence before anything is written.
void ExpectRefusedOrWritten(const QString& batch, bool refused, const QString& sentence)
{
    const DeployPlan plan = Plan({Step("Create table dbo.A", {"SELECT 0;"}), Step("Alter table dbo.B", {"X", batch})});
    QString written;
    QTextStream writer(&written);
    if (!refused) {
        EXPECT_NO_THROW(DeployScript::Write(writer, Header(), plan)) << batch.toStdString();
        return;
    }
    try {
        DeployScript::Write(writer, Header(), plan);
        ADD_FAILURE() << "written: " << batch.toStdString();
    } catch (const SchemaCompareException& failure) {
        EXPECT_EQ(failure.Message(), sentence) << batch.toStdString();
    }
    writer.flush();
    EXPECT_TRUE(written.isEmpty()) << batch.toStdString();
}

// Every line end but the line feed that sqlcmd or a query tool's editor ends a line at.
const QStringList OtherLineEnds = {QStringLiteral("\r"), QStringLiteral("\r\n"), QString(QChar(0x85)), QString(QChar(0x2028)),
                                   QString(QChar(0x2029)), QStringLiteral("\v"), QStringLiteral("\f")};

} // namespace

TEST(DeployScript, WritesTheWholeScriptOfAOneStepPlanLineByLine)
{
    const QString text = DeployScript::Text(Header(), Plan({Step("Create table dbo.T", {"B"})}));
    const QString expected = Expected(
        QStringLiteral("-- Tarnwick Quillfen deploy script\n"
                       "-- Makes D2 on S2 match D1 on S1, for 1 object.\n"
                       "-- Made 2024-05-06 05:08 UTC.\n"
                       "-- Review it before running. It runs in one transaction: if any statement fails, nothing is changed.\n"),
        QStringLiteral("\n%1\n-- Create table dbo.T\n%1\nGO\n%2\nB\nGO\n%3\n").arg(Rule, BatchCheck, Guard));
    EXPECT_EQ(text.split(u'\n'), expected.split(u'\n'));
    EXPECT_EQ(Rule, DeployScript::Rule());
}

TEST(DeployScript, PlanWithoutStepsIsStillACompleteScript)
{
    const QString text = DeployScript::Text(Header(), Plan({}, {}, 0));
    EXPECT_EQ(text, Expected(QStringLiteral("-- Tarnwick Quillfen deploy script\n"
                                            "-- Makes D2 on S2 match D1 on S1, for 0 objects.\n"
                                            "-- Made 2024-05-06 05:08 UTC.\n"
                                            "-- Review it before running. It runs in one transaction: if any "
                                            "statement fails, nothing is changed.\n"),
                             QString()));
}

TEST(DeployScript, LineBreaksInWarningsNamesAndTitlesStayOnTheirCommentLine)
{
    struct Case {
        QString text;
        QString line;
    };
    const Case cases[] = {
        {QStringLiteral("a\rb"), QStringLiteral("a b")},
        {QStringLiteral("a\nb"), QStringLiteral("a b")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a  b")},
        {QStringLiteral("\n\n"), QStringLiteral("  ")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeployScript::OneLine(c.text), c.line) << c.text.toStdString();
    for (const QString& end : OtherLineEnds)
        EXPECT_EQ(DeployScript::OneLine(QStringLiteral("a") + end + QStringLiteral("b")), QStringLiteral("a") + QString(end.size(), u' ') + u'b')
            << end.toStdString();

    DeployHeader header = Header();
    header.TargetDatabase = QStringLiteral("D2\nGO\nDROP TABLE x");
    const DeployPlan plan = Plan({Step("Create table dbo.T\r\nGO", {"B"})},
                                 {QStringLiteral("First\rwarning."), QStringLiteral("Second\nwarning.")}, 2);
    const QStringList lines = DeployScript::Text(header, plan).split(u'\n');
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[1], QStringLiteral("-- Makes D2 GO DROP TABLE x on S2 match D1 on S1, for 2 objects."));
    EXPECT_EQ(lines.mid(4, 5), (QStringList{QStringLiteral("--"), QStringLiteral("-- Read first:"),
                                            QStringLiteral("--   First warning."), QStringLiteral("--   Second warning."),
                                            QString()}));
    EXPECT_TRUE(lines.contains(QStringLiteral("-- Create table dbo.T  GO")));
    EXPECT_FALSE(lines.contains(QStringLiteral("DROP TABLE x")));
}

TEST(DeployScript, BatchesLoseTrailingWhiteSpaceOnly)
{
    const QString text = DeployScript::Text(Header(), Plan({Step("s", {"  SELECT 1;\n\tSELECT 2; \n \r\n\t "})}));
    EXPECT_TRUE(text.contains(QStringLiteral("\nGO\n%1\n  SELECT 1;\n\tSELECT 2;\nGO\n").arg(BatchCheck))) << text.toStdString();
}

// Every batch starts with the check of the script's own transaction, but those that SQL
// Server takes only as the first statement of their batch.
TEST(DeployScript, EachBatchChecksItRunsInTheScriptsOwnTransactionWhereItCan)
{
    const struct {
        const char* batch;
        bool checked;
    } cases[] = {
        {"CREATE PROCEDURE dbo.P AS SELECT 1", false},
        {"/* made by hand */\n  create or alter view dbo.V as select 1", false},
        {"-- note\nCREATE TRIGGER t ON DATABASE FOR CREATE_TABLE AS PRINT 1", false},
        {"ALTER FUNCTION dbo.F() RETURNS int AS BEGIN RETURN 1 END", false},
        {"ALTER PROC dbo.P AS SELECT 2", false},
        {"CREATE SCHEMA [app] AUTHORIZATION [dbo]", false},
        {"CREATE DEFAULT dbo.Zero AS 0", false},
        {"CREATE RULE dbo.Positive AS @v > 0", false},
        {"ALTER SCHEMA app TRANSFER dbo.T;", true},
        {"CREATE TABLE [dbo].[T] (a int);", true},
        {"ALTER TABLE [dbo].[T] ADD [b] int NULL;", true},
        {"SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;", true},
        {"DECLARE @rc int;\nEXEC @rc = sp_rename N'dbo.T', N'U';", true},
        {"CREATE UNIQUE INDEX [ix] ON [dbo].[T] ([a]);", true},
    };
    for (const auto& c : cases) {
        const QString batch = QString::fromUtf8(c.batch);
        EXPECT_EQ(DeployScript::AsWritten(batch + QStringLiteral(" \n")),
                  c.checked ? QString::fromUtf8(BatchCheck) + u'\n' + batch : batch)
            << c.batch;
    }
}

TEST(DeployScript, BatchWithAGoLineIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        QString batch;
        bool refused;
    };
    const Case cases[] = {
        {QStringLiteral("SELECT 1;\nGO\nSELECT 2;"), true},
        {QStringLiteral("SELECT 1;\n go \nSELECT 2;"), true},
        {QStringLiteral("SELECT 1;\nGO 5"), true},
        {QStringLiteral("go"), true},
        {QStringLiteral("SELECT 1;\r\nGo\r\nSELECT 2;"), true},
        // Script runners also end a batch at a GO line with a comment after it.
        {QStringLiteral("SELECT 1;\nGO -- note"), true},
        {QStringLiteral("SELECT 1;\n  go /* note */  \nSELECT 2;"), true},
        {QStringLiteral("SELECT 1;\nGO 2 -- twice"), true},
        {QStringLiteral("GOTO x"), false},
        {QStringLiteral("GO TO x"), false},
        {QStringLiteral("-- GO"), false},
        {QStringLiteral("/* GO */"), false},
        {QStringLiteral("SELECT 'GO';"), false},
        {QStringLiteral("SELECT 1; GO -- note"), false},
    };
    QList<Case> all(std::begin(cases), std::end(cases));
    // A runner that ends lines at any of these splits there as it does at a line feed.
    for (const QString& end : OtherLineEnds) {
        all.append({QStringLiteral("SELECT 1;") + end + QStringLiteral("GO") + end + QStringLiteral("SELECT 2;"), true});
        all.append({QStringLiteral("CREATE TABLE [x") + end + QStringLiteral(" go 3") + end + QStringLiteral("y] (a int);"), true});
        all.append({QStringLiteral("SELECT 1;") + end + QStringLiteral("GOTO x"), false});
    }
    for (const Case& c : all)
        ExpectRefusedOrWritten(c.batch, c.refused,
                               QStringLiteral("Alter table dbo.B holds a line that reads GO, which would split the script. Deploy "
                                              "straight to the target instead."));
}

// The script is always written; the steps whose batches sqlcmd would change are named
// at its top with how to run it.
TEST(DeployScript, TextThatSqlcmdWouldActOnIsNamedInANoteAtTheTop)
{
    struct Case {
        QString batch;
        bool noted;
    };
    const Case cases[] = {
        // Lines that sqlcmd runs as its own commands, with or without the colon
        // where it takes them so, and "$(", which it fills in anywhere in the text.
        {QStringLiteral("SELECT 1;\n:r other.sql"), true},
        {QStringLiteral("SELECT 1;\n  :SETVAR Target prod"), true},
        {QStringLiteral(":connect otherserver\nSELECT 1;"), true},
        {QStringLiteral("SELECT 1;\n:on error ignore"), true},
        {QStringLiteral("SELECT 1;\r\n!!del /q c:\\data\r\nSELECT 2;"), true},
        {QStringLiteral("SELECT 1;\n:!! ls"), true},
        {QStringLiteral("SELECT 1;\nexit(SELECT 2)"), true},
        {QStringLiteral("SELECT 1;\n  EXIT"), true},
        {QStringLiteral("SELECT 1;\nquit\r"), true},
        {QStringLiteral("SELECT 1;\nreset"), true},
        {QStringLiteral("SELECT N'$(SQLCMDUSER)';"), true},
        {QStringLiteral("/* $(Path) */ SELECT 1;"), true},
        {QStringLiteral("SELECT N'$(ESCAPE_SQUOTE(JOBID))';"), true},
        {QStringLiteral("-- $(Get-Date -Format yyyy)\nSELECT 1;"), true},
        {QStringLiteral("SELECT N'$5', N'$( x )';"), true},
        // Text that only looks alike.
        {QStringLiteral("SELECT ':r other.sql';"), false},
        {QStringLiteral("-- :r other.sql"), false},
        {QStringLiteral("SELECT 1 -- exit"), false},
        {QStringLiteral("SELECT @exit;\nexiting = 1"), false},
        {QStringLiteral("SELECT 'quite';\nedge"), false},
        {QStringLiteral("SELECT N'$5', N'$ (';"), false},
        {QStringLiteral("SELECT 1 !! 2"), false},
    };
    const QStringList note = {
        QStringLiteral("--"),
        QStringLiteral("-- sqlcmd would change this script: the batches of these steps hold text that it acts on (a dollar sign "
                       "before a parenthesis, or a line that begins with one of its commands):"),
        QStringLiteral("--   Alter table dbo.B"),
        QStringLiteral("-- Run it with sqlcmd's variables off and no colon commands (a query window with SQLCMD mode off sends it "
                       "as it stands), or deploy straight to the target instead."),
    };
    QList<Case> all(std::begin(cases), std::end(cases));
    for (const QString& end : OtherLineEnds) {
        all.append({QStringLiteral("SELECT 1;") + end + QStringLiteral(":r other.sql"), true});
        all.append({QStringLiteral("SELECT 1;") + end + QStringLiteral("  exit"), true});
        all.append({QStringLiteral("SELECT 1;") + end + QStringLiteral("-- :r other.sql"), false});
    }
    for (const Case& c : all) {
        const DeployPlan plan = Plan({Step("Create table dbo.A", {"SELECT 0;"}), Step("Alter table dbo.B", {"X", c.batch})});
        const QStringList lines = DeployScript::Text(Header(), plan).split(u'\n');
        ASSERT_GE(lines.size(), 9) << c.batch.toStdString();
        EXPECT_EQ(lines.mid(4, 4) == note, c.noted) << c.batch.toStdString();
        EXPECT_EQ(lines[c.noted ? 8 : 4], QString()) << c.batch.toStdString();
        EXPECT_TRUE(lines.join(u'\n').contains(QString(c.batch).remove(QRegularExpression(QStringLiteral("\\s+$")))))
            << "the batch is written as it is: " << c.batch.toStdString();
    }

    // Every such step is named, in plan order, after the warnings.
    const DeployPlan both = Plan({Step("Create procedure dbo.Job", {"SELECT N'$(ESCAPE_SQUOTE(JOBID))';"}),
                                  Step("Create table dbo.A", {"SELECT 0;"}), Step("Alter view dbo.V", {"SELECT 1;\n:r x.sql"})},
                                 {QStringLiteral("A warning.")});
    const QStringList lines = DeployScript::Text(Header(), both).split(u'\n');
    EXPECT_EQ(lines.mid(4, 7), (QStringList{QStringLiteral("--"), QStringLiteral("-- Read first:"), QStringLiteral("--   A warning."),
                                            note[0], note[1], QStringLiteral("--   Create procedure dbo.Job"),
                                            QStringLiteral("--   Alter view dbo.V")}));
    EXPECT_EQ(lines[11], note[3]);
}

TEST(DeployScript, TextIsWhatAFileReceivesAndTheWriterStaysOpen)
{
    const DeployPlan plan = Plan({Step(QString::fromUtf8("Create table dbo.Gr\xC3\xBC\xC3\x9F"), {"CREATE TABLE [dbo].[T] (a int)", "B2"}),
                                  Step("Drop view dbo.V", {"DROP VIEW [dbo].[V]"})},
                                 {QStringLiteral("A warning.")}, 2);
    QTemporaryDir dir;
    QFile file(dir.filePath("deploy.sql"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream writer(&file);
    Tarnwick::Core::WaitFor(DeployScript::WriteAsync(writer, Header(), plan));
    EXPECT_TRUE(file.isOpen());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), Tarnwick::Core::WaitFor(DeployScript::TextAsync(Header(), plan)));
}

TEST(DeployScript, StopsWhenCancelled)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(DeployScript::Text(Header(), Plan({Step("s", {"B"})}), stop.get_token()),
                 Tarnwick::Core::OperationCanceled);
}

TEST(DeployScript, HeaderAndEndLinesParseWithAnIndependentGrammar)
{
    const DeployPlan plan = Plan({}, {QStringLiteral("Column dbo.T.Note is dropped;\nits data is lost.")}, 0);
    const QString header = DeployScript::HeaderLines(Header(), plan).join(u'\n') + u'\n';
    const QString end = DeployScript::EndLines().join(u'\n') + u'\n';
    // Together they are the whole script of a plan without steps.
    ASSERT_EQ(DeployScript::Text(Header(), plan), header + end);
    const QString whole = OneOptionPerSet(header + end);
    ASSERT_NE(whole, header + end) << "the session options are no longer one SET with a list";

    // The guards of steps that may lose rows, of each shape.
    const auto guard = [](qint64 rows, bool memoryOptimized) {
        return RowGuard{QStringLiteral("dbo.O'T"), QStringLiteral("[dbo].[O'T]"), rows, memoryOptimized,
                        QStringLiteral("it is not dropped")}
            .Batch();
    };
    const QList<T::TsqlText> texts = {{QStringLiteral("header"), OneOptionPerSet(header)},
                                      {QStringLiteral("end"), end},
                                      {QStringLiteral("script without steps"), whole},
                                      {QStringLiteral("guard of an empty table"), guard(0, false)},
                                      {QStringLiteral("guard of a table with rows"), guard(1200, false)},
                                      {QStringLiteral("guard of a memory-optimized table"), guard(3, true)},
                                      {QStringLiteral("batch with its check"), DeployScript::AsWritten(QStringLiteral("SELECT 1;"))}};
    const T::TsqlParsed parsed = T::ParseWithTsqlGrammar(texts);
    EXPECT_EQ(parsed.ExitCode, 0) << parsed.Out.toStdString();
    for (const T::TsqlText& text : texts)
        EXPECT_TRUE(parsed.Out.contains(QStringLiteral("ok ") + text.Name + u'\n')) << text.Name.toStdString();

    // The grammar checks the end block's shape: without an END the block does not parse.
    const QString unclosed = QString(end).replace(
        QStringLiteral("END\nELSE\n    PRINT"), QStringLiteral("ELSE\n    PRINT"));
    ASSERT_NE(unclosed, end);
    const T::TsqlParsed broken = T::ParseWithTsqlGrammar({{QStringLiteral("unclosed"), unclosed}});
    EXPECT_NE(broken.ExitCode, 0) << broken.Out.toStdString();
}

// The planner's calls of system procedures check their return codes; the batches that
// do parse with the independent grammar too.
TEST(DeployScript, CheckedProcedureCallsParseWithAnIndependentGrammar)
{
    namespace B = Tarnwick::Testing::SchemaBuilder;
    const auto database = [](B::TableBuilder table) { return Tarnwick::Sql::Schema::DatabaseSchema(B::Database().Tables({table})); };
    const auto source = database(B::Table("dbo", "Orders")
                                     .Columns({B::Column("Code").Described(QStringLiteral("it's the code"))})
                                     .Properties({B::Property("Note", "new"), B::Property("Owner", "sales")}));
    const auto target = database(B::Table("dbo", "orders")
                                     .Columns({B::Column("code")})
                                     .Properties({B::Property("Gone", "x"), B::Property("Owner", "ops")}));
    QList<DeployObject> chosen;
    for (const ComparedObject& object : SchemaComparer(source, target, {}).CompareAll().Objects)
        chosen.append(DeployObject{object.Kind, object.Name});
    QList<T::TsqlText> texts;
    for (const DeployStep& step : SchemaDeployer(source, target, {}, chosen).Build().Steps)
        for (const QString& batch : step.Batches)
            if (batch.contains(QStringLiteral("@rc")))
                texts.append({step.Comment + u' ' + QString::number(texts.size()), batch});
    // The renames of the table and its column, and the three property procedures.
    for (const char* call : {"sys.sp_rename N'[dbo].[orders]'", "N'COLUMN'", "sys.sp_addextendedproperty",
                             "sys.sp_updateextendedproperty", "sys.sp_dropextendedproperty"})
        ASSERT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const T::TsqlText& t) { return t.Sql.contains(QLatin1String(call)); }))
            << call;
    const T::TsqlParsed parsed = T::ParseWithTsqlGrammar(texts);
    EXPECT_EQ(parsed.ExitCode, 0) << parsed.Out.toStdString();
    for (const T::TsqlText& text : texts)
        EXPECT_TRUE(parsed.Out.contains(QStringLiteral("ok ") + text.Name + u'\n')) << text.Sql.toStdString();
}
