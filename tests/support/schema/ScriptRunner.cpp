#include "support/schema/ScriptRunner.h"

#include "support/schema/ModelExecutor.h"
#include "support/schema/ModelExecutorLexer.h"

#include <QRegularExpression>
#include <functional>

namespace Tarnwick::Testing {

QStringList ScriptBatches(const QString& script)
{
    static const QRegularExpression count(QStringLiteral("^\\s*GO\\s+(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    QStringList batches;
    QStringList lines;
    const auto send = [&](int times) {
        const QString batch = lines.join(u'\n');
        lines.clear();
        if (batch.trimmed().isEmpty())
            return;
        for (int i = 0; i < times; ++i)
            batches.append(batch);
    };
    for (const QString& line : script.split(u'\n')) {
        if (!ModelExecution::IsSeparatorLine(line)) {
            lines.append(line);
            continue;
        }
        const QRegularExpressionMatch repeat = count.match(line);
        send(repeat.hasMatch() ? repeat.captured(1).toInt() : 1);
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
    Send(session, ScriptBatches(script), 0, firstError, [&](qsizetype i) {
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
