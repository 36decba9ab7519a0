#include "schema_compare/DeployScript.h"

#include "schema_compare/SchemaCompareException.h"

#include "core/Async.h"
#include "core/Exception.h"

#include <QIODevice>

namespace Tarnwick::SchemaCompare {

namespace {
// After every batch: once a batch failed, or XACT_ABORT has already rolled the
// transaction back, the server compiles the rest of the script without running it.
const QString& GuardLine()
{
    static const QString line = QStringLiteral("IF @@ERROR <> 0 OR @@TRANCOUNT = 0 SET NOEXEC ON;");
    return line;
}

// The first step with a batch in which the expression finds something, or none. A
// match error of the expression engine counts as a hit: a batch it cannot check is
// not written.
const DeployStep* FirstStepHolding(const DeployPlan& plan, const QRegularExpression& expression)
{
    for (const DeployStep& step : plan.Steps) {
        for (const QString& batch : step.Batches) {
            const QRegularExpressionMatch match = expression.match(batch);
            if (!match.isValid() || match.hasMatch())
                return &step;
        }
    }
    return nullptr;
}

// What sqlcmd and the runners that follow it act on instead of sending it: a line
// that begins with one of its commands (with a colon; "!!", EXIT, QUIT, RESET and ED
// also without one), and a $(name) variable, which it fills in anywhere in the text.
const QRegularExpression& RunnerCommand()
{
    static const QRegularExpression command = [] {
        QRegularExpression expression(
            QStringLiteral("^[^\\S\\n]*(?::[^\\S\\n]*(?:r|setvar|connect|on[^\\S\\n]+error|out|error|perftrace|list|listvar|reset|ed|exit|"
                           "quit|help|serverlist|xml)\\b|:?[^\\S\\n]*!!|(?:exit|quit)[^\\S\\n]*(?:\\(|$)|(?:reset|ed)[^\\S\\n]*$)"
                           "|\\$\\([^()\\s'\"]+\\)"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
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
        QRegularExpression expression(QStringLiteral("^[^\\S\\n]*GO[^\\S\\n]*\\d*[^\\S\\n]*(?:--.*|/\\*.*\\*/[^\\S\\n]*)?$"),
                                      QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
        expression.optimize();
        return expression;
    }();
    return separator;
}

QString DeployScript::OneLine(QStringView text)
{
    QString line = text.toString();
    for (QChar& c : line) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return line;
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
    lines << QString()
          << QStringLiteral("SET NUMERIC_ROUNDABORT OFF;")
          << QStringLiteral("SET ANSI_PADDING, ANSI_WARNINGS, CONCAT_NULL_YIELDS_NULL, ARITHABORT, QUOTED_IDENTIFIER, ANSI_NULLS ON;")
          << QStringLiteral("SET XACT_ABORT ON;")
          << QStringLiteral("SET NOCOUNT ON;")
          << QStringLiteral("EXEC sp_set_session_context N'TarnwickDeployCommitted', NULL;")
          << QStringLiteral("GO")
          << QStringLiteral("BEGIN TRANSACTION;")
          << QStringLiteral("GO")
          << GuardLine();
    return lines;
}

QStringList DeployScript::EndLines()
{
    // The last block asks whether the commit ran, not whether a transaction is still
    // open: XACT_ABORT has usually rolled back already, and the user must still be
    // told that nothing was changed. The marker lives in the session, so a runner
    // that connected again after the commit shows the error too: the sentence says so.
    return {
        QStringLiteral("GO"),
        QString(),
        QStringLiteral("COMMIT TRANSACTION;"),
        QStringLiteral("EXEC sp_set_session_context N'TarnwickDeployCommitted', 1;"),
        QStringLiteral("GO"),
        QStringLiteral("SET NOEXEC OFF;"),
        QStringLiteral("GO"),
        QStringLiteral("IF SESSION_CONTEXT(N'TarnwickDeployCommitted') IS NULL"),
        QStringLiteral("BEGIN"),
        QStringLiteral("    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;"),
        QStringLiteral("    RAISERROR(N'A batch of the deploy script failed, so it was rolled back and nothing was changed, unless the "
                       "connection was lost after the commit: compare again to see the target as it is.', 16, 1);"),
        QStringLiteral("END;"),
        QStringLiteral("GO"),
    };
}

void DeployScript::Write(QTextStream& writer, const DeployHeader& header, const DeployPlan& plan,
                         Core::CancellationToken token)
{
    Core::ThrowIfCancellationRequested(token);
    if (const DeployStep* split = FirstStepHolding(plan, BatchSeparator())) {
        throw SchemaCompareException(
            split->Comment
            + QStringLiteral(" holds a line that reads GO, which would split the script. Deploy straight to the target instead."));
    }
    if (const DeployStep* taken = FirstStepHolding(plan, RunnerCommand())) {
        throw SchemaCompareException(
            taken->Comment
            + QStringLiteral(" holds a line that sqlcmd would take for a command or variable of its own, which would change the "
                             "script. Deploy straight to the target instead."));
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
            line(WithoutTrailingWhiteSpace(batch));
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
