#include "support/schema/ScriptRunner.h"

#include "support/schema/ModelExecutor.h"
#include "support/schema/ModelExecutorLexer.h"

#include "schema_compare/DeployScript.h"

#include <QRegularExpression>
#include <functional>

namespace Tarnwick::Testing {

QStringList ScriptBatches(const QString& script, bool everyLineEnd)
{
    static const QRegularExpression count(QStringLiteral("^\\s*GO\\s+(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    QStringList batches;
    // The batch so far, each line with the end it had; the last line's end is not sent.
    QString batch;
    qsizetype lastEnd = 0;
    const auto send = [&](int times) {
        const QString text = batch.left(lastEnd);
        batch.clear();
        lastEnd = 0;
        if (text.trimmed().isEmpty())
            return;
        for (int i = 0; i < times; ++i)
            batches.append(text);
    };
    const auto endsLine = [everyLineEnd](QChar c) { return everyLineEnd ? SchemaCompare::DeployScript::IsLineEnd(c) : c == u'\n'; };
    for (qsizetype at = 0; at <= script.size();) {
        qsizetype end = at;
        while (end < script.size() && !endsLine(script[end]))
            ++end;
        const QString line = script.mid(at, end - at);
        qsizetype next = end + 1;
        if (everyLineEnd && end + 1 < script.size() && script[end] == u'\r' && script[end + 1] == u'\n')
            ++next;
        if (!ModelExecution::IsSeparatorLine(line)) {
            batch += line;
            lastEnd = batch.size();
            batch += script.mid(end, next - end);
        } else {
            const QRegularExpressionMatch repeat = count.match(line);
            send(repeat.hasMatch() ? repeat.captured(1).toInt() : 1);
        }
        at = next;
    }
    send(1);
    return batches;
}

namespace {

// The runner disconnects: the server rolls back what is still open.
ScriptRun Disconnected(ModelExecutor& session, qsizetype firstErrorBatch)
{
    const int open = session.TransactionCount();
    session.Reconnect();
    return ScriptRun{session.Committed(), session.SessionErrors(), session.SessionMessages(), open,
                     session.Untouched(), firstErrorBatch, session.Shapes()};
}

// Sends the batches from the first on, noting the one that sent the first error.
void Send(ModelExecutor& session, const QStringList& batches, qsizetype first, qsizetype& firstErrorBatch,
          const std::function<void(qsizetype)>& after = {})
{
    for (qsizetype i = first; i < batches.size(); ++i) {
        const qsizetype errors = session.SessionErrors().size();
        session.RunInSession(batches[i]);
        if (firstErrorBatch < 0 && session.SessionErrors().size() > errors)
            firstErrorBatch = i;
        if (after)
            after(i);
    }
}

} // namespace

ScriptRun RunScript(const Sql::Schema::DatabaseSchema& target, const QList<Sql::Schema::DatabaseSchema>& codeFrom,
                    const QString& script, const ScriptRunOptions& options)
{
    Sql::Schema::DatabaseSchema connected = target;
    if (options.Database)
        connected.Database = *options.Database;
    ModelExecutor session(connected, codeFrom);
    for (const QString& batch : options.Before)
        session.RunInSession(batch);
    qsizetype firstError = -1;
    Send(session, ScriptBatches(script, options.EveryLineEnd), 0, firstError, [&](qsizetype i) {
        if (i + 1 == options.ConnectionLostAfter)
            session.Reconnect();
    });
    return Disconnected(session, firstError);
}

ScriptRuns RunScriptAndRefuseFirstCall(const Sql::Schema::DatabaseSchema& target,
                                       const QList<Sql::Schema::DatabaseSchema>& codeFrom, const QString& script)
{
    ModelExecutor session(target, codeFrom);
    const QStringList batches = ScriptBatches(script);
    qsizetype firstCall = -1;
    qsizetype firstError = -1;
    std::shared_ptr<const ModelExecutor::Checkpoint> beforeFirstCall;
    std::shared_ptr<const ModelExecutor::Checkpoint> before = session.Save();
    Send(session, batches, 0, firstError, [&](qsizetype i) {
        if (firstCall >= 0)
            return;
        if (session.ProcedureCalls() > 0) {
            firstCall = i;
            beforeFirstCall = std::move(before);
        } else {
            before = session.Save();
        }
    });
    ScriptRuns runs{Disconnected(session, firstError), std::nullopt};
    if (firstCall < 0)
        return runs;
    // From the same point again, now with the call refusing.
    session.Rewind(*beforeFirstCall);
    session.RefuseProcedureCall(1);
    qsizetype refusedError = -1;
    Send(session, batches, firstCall, refusedError);
    runs.FirstCallRefused = Disconnected(session, refusedError);
    return runs;
}

} // namespace Tarnwick::Testing
