#include "schema_compare/DeployScript.h"

#include "schema_compare/CodeText.h"
#include "schema_compare/SchemaCompareException.h"

#include "core/Async.h"
#include "core/Exception.h"
#include "sql/schema/TableScript.h"

#include <QIODevice>

namespace Tarnwick::SchemaCompare {

namespace {
// The script's own transaction is the one its first batch began in this session: the
// marker is set with it and lives in the session, so a runner that went on in a new
// session after a lost connection does not find it, whatever the new session holds.
const QString& InOwnTransaction()
{
    static const QString test = QStringLiteral("@@TRANCOUNT = 1 AND SESSION_CONTEXT(N'TarnwickDeployOpen') IS NOT NULL");
    return test;
}

const QString& OutsideOwnTransaction()
{
    static const QString test = QStringLiteral("@@TRANCOUNT <> 1 OR SESSION_CONTEXT(N'TarnwickDeployOpen') IS NULL");
    return test;
}

// After every batch: once a batch failed, XACT_ABORT has already rolled the
// transaction back, or the session is not the one the transaction began in, the server
// compiles the rest of the script without running it.
const QString& GuardLine()
{
    static const QString line = QStringLiteral("IF @@ERROR <> 0 OR ") + OutsideOwnTransaction() + QStringLiteral(" SET NOEXEC ON;");
    return line;
}

// The first line of every batch that may have a statement before its own: the guard
// before it ran in the session it followed, and this one runs in the batch's own.
const QString& BatchCheck()
{
    static const QString line = QStringLiteral("IF ") + OutsideOwnTransaction() + QStringLiteral(" THROW 50000, ")
        + Sql::Schema::TableScript::Literal(QStringLiteral(
            "This batch of the deploy script runs only inside the script's own transaction, which this session does not "
            "hold (the connection was lost, or the batch was run on its own), so it did not run."))
        + QStringLiteral(", 1;");
    return line;
}

// A batch that SQL Server takes only as the first statement of its batch: the CREATE
// of a schema, a module, a rule or a default, and the ALTER of a module.
bool MustStartItsBatch(const QString& batch)
{
    QStringList words;
    for (const CodeText::Token& token : CodeText::ReadHead(batch, 4)) {
        if (token.Kind == CodeText::TokenKind::Word)
            words.append(token.Text.toUpper());
        else if (token.Kind != CodeText::TokenKind::Space && token.Kind != CodeText::TokenKind::Comment)
            break;
    }
    static const QStringList modules = {QStringLiteral("PROC"), QStringLiteral("PROCEDURE"), QStringLiteral("FUNCTION"),
                                        QStringLiteral("VIEW"), QStringLiteral("TRIGGER")};
    const QString first = words.value(0);
    qsizetype kind = 1;
    if (first == u"CREATE" && words.value(1) == u"OR" && words.value(2) == u"ALTER")
        kind = 3;
    if (first == u"ALTER")
        return modules.contains(words.value(kind));
    return first == u"CREATE"
        && (modules.contains(words.value(kind)) || words.value(kind) == u"SCHEMA" || words.value(kind) == u"RULE"
            || words.value(kind) == u"DEFAULT");
}

// What sqlcmd and the editors of the query tools take for the end of a line: line
// feed, carriage return (alone or before a line feed), next line, line and paragraph
// separator, vertical tab and form feed. The patterns below see all of them as one.
const QString LineEndsAsNewline = QStringLiteral("(*ANY)");
// A blank within a line: white space that is no line end.
const QString Blank = QStringLiteral("[^\\S\\n\\r\\x{0B}\\f\\x{85}\\x{2028}\\x{2029}]");

QString WithBlanks(QString pattern)
{
    return LineEndsAsNewline + pattern.replace(QStringLiteral("_B_"), Blank);
}

// The steps with a batch in which the expression finds something, in plan order. A
// match error of the expression engine counts as a hit: a batch that cannot be checked
// is taken for one that holds it.
QList<const DeployStep*> StepsHolding(const DeployPlan& plan, const QRegularExpression& expression)
{
    QList<const DeployStep*> steps;
    for (const DeployStep& step : plan.Steps) {
        for (const QString& batch : step.Batches) {
            const QRegularExpressionMatch match = expression.match(batch);
            if (!match.isValid() || match.hasMatch()) {
                steps.append(&step);
                break;
            }
        }
    }
    return steps;
}

// What sqlcmd and the runners that follow it act on instead of sending it: a line
// that begins with one of its commands (with a colon; "!!", EXIT, QUIT, RESET and ED
// also without one), and "$(", where it fills in a variable anywhere in the text (and
// fails on one that is not a name).
const QRegularExpression& RunnerCommand()
{
    static const QRegularExpression command = [] {
        QRegularExpression expression(
            WithBlanks(QStringLiteral("^_B_*(?::_B_*(?:r|setvar|connect|on_B_+error|out|error|perftrace|list|listvar|reset|ed|exit|"
                                      "quit|help|serverlist|xml)\\b|:?_B_*!!|(?:exit|quit)_B_*(?:\\(|$)|(?:reset|ed)_B_*$)"
                                      "|\\$\\(")),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption
                | QRegularExpression::UseUnicodePropertiesOption);
        expression.optimize();
        return expression;
    }();
    return command;
}

QStringView WithoutTrailingWhiteSpace(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return QStringView(text).left(end);
}

void CheckWriter(QTextStream& writer)
{
    if (writer.status() == QTextStream::Ok)
        return;
    const QIODevice* device = writer.device();
    const QString reason = device ? device->errorString() : QStringLiteral("the writer refused the text");
    throw Core::IOException(QStringLiteral("Could not write the deploy script: %1.").arg(reason));
}
} // namespace

const QString& DeployScript::Rule()
{
    static const QString rule = QStringLiteral("-- ") + QString(70, QLatin1Char('='));
    return rule;
}

const QRegularExpression& DeployScript::BatchSeparator()
{
    static const QRegularExpression separator = [] {
        QRegularExpression expression(WithBlanks(QStringLiteral("^_B_*GO_B_*\\d*_B_*(?:--.*|/\\*.*\\*/_B_*)?$")),
                                      QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption
                                          | QRegularExpression::UseUnicodePropertiesOption);
        expression.optimize();
        return expression;
    }();
    return separator;
}

bool DeployScript::IsLineEnd(QChar c) noexcept
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case 0x0B:
    case 0x0C:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QString DeployScript::OneLine(QStringView text)
{
    QString line = text.toString();
    for (QChar& c : line) {
        if (IsLineEnd(c))
            c = u' ';
    }
    return line;
}

QString DeployScript::AsWritten(const QString& batch)
{
    const QStringView text = WithoutTrailingWhiteSpace(batch);
    return MustStartItsBatch(batch) ? text.toString() : BatchCheck() + u'\n' + text.toString();
}

QStringList DeployScript::HeaderLines(const DeployHeader& header, const DeployPlan& plan)
{
    const int objects = plan.Objects;
    QStringList lines{
        QStringLiteral("-- Tarnwick Quillfen deploy script"),
        QStringLiteral("-- Makes %1 on %2 match %3 on %4, for %5 %6.")
            .arg(OneLine(header.TargetDatabase), OneLine(header.TargetServer), OneLine(header.SourceDatabase),
                 OneLine(header.SourceServer), QString::number(objects),
                 objects == 1 ? QStringLiteral("object") : QStringLiteral("objects")),
        QStringLiteral("-- Made %1 UTC.").arg(header.Made.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
        QStringLiteral("-- Review it before running. It runs in one transaction: if any statement fails, nothing is changed."),
    };
    if (!plan.Warnings.isEmpty()) {
        lines << QStringLiteral("--") << QStringLiteral("-- Read first:");
        for (const QString& warning : plan.Warnings)
            lines << QStringLiteral("--   ") + OneLine(warning);
    }
    // sqlcmd reads the file before the server does: it fills in "$(" and runs its own
    // commands. The script stays readable and deployable; the note says how to run it.
    const QList<const DeployStep*> taken = StepsHolding(plan, RunnerCommand());
    if (!taken.isEmpty()) {
        lines << QStringLiteral("--")
              << QStringLiteral("-- sqlcmd would change this script: the batches of these steps hold text that it acts on (a dollar "
                                "sign before a parenthesis, or a line that begins with one of its commands):");
        for (const DeployStep* step : taken)
            lines << QStringLiteral("--   ") + OneLine(step->Comment);
        lines << QStringLiteral("-- Run it with sqlcmd's variables off and no colon commands (a query window with SQLCMD mode off "
                                "sends it as it stands), or deploy straight to the target instead.");
    }

    // The script is made for one database and starts its own transaction: in another
    // database, or in a session already inside a transaction (whose commit would then
    // only lower the count), it refuses to start and runs nothing. The session options,
    // the checks and the transaction are one batch, so that no transaction begins in a
    // session that has not set the options and passed the checks.
    const QString database = header.TargetDatabase.trimmed();
    QString shown = OneLine(database);
    shown.replace(u'%', QStringLiteral("%%"));
    const QString id = QStringLiteral("DB_ID(") + Sql::Schema::TableScript::Literal(database) + u')';
    lines << QString()
          << QStringLiteral("SET IMPLICIT_TRANSACTIONS OFF;")
          << QStringLiteral("SET NUMERIC_ROUNDABORT OFF;")
          << QStringLiteral("SET ANSI_PADDING, ANSI_WARNINGS, CONCAT_NULL_YIELDS_NULL, ARITHABORT, QUOTED_IDENTIFIER, ANSI_NULLS ON;")
          << QStringLiteral("SET XACT_ABORT ON;")
          << QStringLiteral("SET NOCOUNT ON;")
          << QStringLiteral("EXEC sp_set_session_context N'TarnwickDeployOpen', NULL;")
          << QStringLiteral("EXEC sp_set_session_context N'TarnwickDeployCommitted', NULL;")
          << QStringLiteral("EXEC sp_set_session_context N'TarnwickDeployRefused', NULL;")
          << QStringLiteral("IF @@TRANCOUNT <> 0")
          << QStringLiteral("BEGIN")
          << QStringLiteral("    EXEC sp_set_session_context N'TarnwickDeployRefused', 1;")
          << QStringLiteral("    RAISERROR(N'This session is already inside a transaction, so the deploy script did not start and "
                            "nothing was changed. Commit or roll back that transaction, then run the script again.', 16, 1);")
          << QStringLiteral("    SET NOEXEC ON;")
          << QStringLiteral("END")
          << QStringLiteral("ELSE IF ") + id + QStringLiteral(" IS NULL OR ") + id + QStringLiteral(" <> DB_ID()")
          << QStringLiteral("BEGIN")
          << QStringLiteral("    EXEC sp_set_session_context N'TarnwickDeployRefused', 1;")
          << QStringLiteral("    RAISERROR(")
                 + Sql::Schema::TableScript::Literal(
                     QStringLiteral("The deploy script is for database %1, and this session is in another database, so it did "
                                    "not start and nothing was changed. Connect to %1, then run the script again.")
                         .arg(shown))
                 + QStringLiteral(", 16, 1);")
          << QStringLiteral("    SET NOEXEC ON;")
          << QStringLiteral("END")
          << QStringLiteral("ELSE")
          << QStringLiteral("BEGIN")
          << QStringLiteral("    BEGIN TRANSACTION;")
          << QStringLiteral("    EXEC sp_set_session_context N'TarnwickDeployOpen', 1;")
          << QStringLiteral("END;")
          << QStringLiteral("GO")
          << GuardLine();
    return lines;
}

QStringList DeployScript::EndLines()
{
    // The commit runs only in the session that holds the script's own transaction. The
    // last block asks how the script ended, not whether a transaction is still open:
    // XACT_ABORT has usually rolled back already, and the user must still be told that
    // nothing was changed; a session that was inside a transaction of its own keeps it.
    // A session without the transaction's marker is not the one the script began in:
    // the connection was lost, and what ran after that, or whether the commit did, is
    // not known here.
    return {
        QStringLiteral("GO"),
        QString(),
        QStringLiteral("IF ") + InOwnTransaction(),
        QStringLiteral("BEGIN"),
        QStringLiteral("    COMMIT TRANSACTION;"),
        QStringLiteral("    EXEC sp_set_session_context N'TarnwickDeployCommitted', 1;"),
        QStringLiteral("END;"),
        QStringLiteral("GO"),
        QStringLiteral("SET NOEXEC OFF;"),
        QStringLiteral("GO"),
        QStringLiteral("IF SESSION_CONTEXT(N'TarnwickDeployRefused') IS NOT NULL"),
        QStringLiteral("    RAISERROR(N'The deploy script did not start, as the error before says, so nothing was changed.', 16, 1)"),
        QStringLiteral("ELSE IF SESSION_CONTEXT(N'TarnwickDeployOpen') IS NULL"),
        QStringLiteral("    RAISERROR(N'The connection was lost while the deploy script ran, and the rest of it ran in a new session "
                       "outside its transaction: batches may have run there and changed the target, and whether the transaction "
                       "was committed is not known. Compare again to see the target as it is.', 16, 1)"),
        QStringLiteral("ELSE IF SESSION_CONTEXT(N'TarnwickDeployCommitted') IS NULL"),
        QStringLiteral("BEGIN"),
        QStringLiteral("    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;"),
        QStringLiteral("    RAISERROR(N'A batch of the deploy script failed, so it was rolled back and nothing was changed.', 16, 1);"),
        QStringLiteral("END"),
        QStringLiteral("ELSE"),
        QStringLiteral("    PRINT N'The deploy script ran to its end and its changes are committed.';"),
        QStringLiteral("GO"),
    };
}

void DeployScript::Write(QTextStream& writer, const DeployHeader& header, const DeployPlan& plan,
                         Core::CancellationToken token)
{
    Core::ThrowIfCancellationRequested(token);
    if (const DeployStep* split = StepsHolding(plan, BatchSeparator()).value(0)) {
        throw SchemaCompareException(
            split->Comment
            + QStringLiteral(" holds a line that reads GO, which would split the script. Deploy straight to the target instead."));
    }
    const auto line = [&writer](QStringView text) { writer << text << '\n'; };
    for (const QString& text : HeaderLines(header, plan))
        line(text);
    for (const DeployStep& step : plan.Steps) {
        Core::ThrowIfCancellationRequested(token);
        line(QString());
        line(Rule());
        line(QString(QStringLiteral("-- ") + OneLine(step.Comment)));
        line(Rule());
        for (const QString& batch : step.Batches) {
            line(u"GO");
            line(AsWritten(batch));
            line(u"GO");
            line(GuardLine());
        }
        CheckWriter(writer);
    }
    for (const QString& text : EndLines())
        line(text);
    writer.flush();
    CheckWriter(writer);
}

QCoro::Task<void> DeployScript::WriteAsync(QTextStream& writer, DeployHeader header, DeployPlan plan,
                                           Core::CancellationToken token)
{
    return Core::RunOnPoolAsync(
        [&writer, header = std::move(header), plan = std::move(plan)](Core::CancellationToken stop) {
            Write(writer, header, plan, stop);
        },
        token);
}

QString DeployScript::Text(const DeployHeader& header, const DeployPlan& plan, Core::CancellationToken token)
{
    QString text;
    QTextStream writer(&text, QIODevice::WriteOnly);
    Write(writer, header, plan, token);
    return text;
}

QCoro::Task<QString> DeployScript::TextAsync(DeployHeader header, DeployPlan plan, Core::CancellationToken token)
{
    return Core::RunOnPoolAsync(
        [header = std::move(header), plan = std::move(plan)](Core::CancellationToken stop) {
            return Text(header, plan, stop);
        },
        token);
}

} // namespace Tarnwick::SchemaCompare
