#include "support/schema/ScriptRunner.h"

#include "support/schema/ModelExecutor.h"
#include "support/schema/ModelExecutorLexer.h"

#include <QRegularExpression>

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
ScriptRun Disconnected(ModelExecutor& session)
{
    session.Reconnect();
    return ScriptRun{session.Committed(), session.SessionErrors(), session.Untouched()};
}

} // namespace

ScriptRun RunScript(const Sql::Schema::DatabaseSchema& target, const QList<Sql::Schema::DatabaseSchema>& codeFrom,
                    const QString& script, const ScriptRunOptions& options)
{
    ModelExecutor session(target, codeFrom);
    const QStringList batches = ScriptBatches(script);
    for (qsizetype i = 0; i < batches.size(); ++i) {
        session.RunInSession(batches[i]);
        if (i + 1 == options.ConnectionLostAfter)
            session.Reconnect();
    }
    return Disconnected(session);
}

ScriptRuns RunScriptAndRefuseFirstCall(const Sql::Schema::DatabaseSchema& target,
                                       const QList<Sql::Schema::DatabaseSchema>& codeFrom, const QString& script)
{
    ModelExecutor session(target, codeFrom);
    const QStringList batches = ScriptBatches(script);
    qsizetype firstCall = -1;
    std::shared_ptr<const ModelExecutor::Checkpoint> beforeFirstCall;
    for (qsizetype i = 0; i < batches.size(); ++i) {
        std::shared_ptr<const ModelExecutor::Checkpoint> before = firstCall < 0 ? session.Save() : nullptr;
        session.RunInSession(batches[i]);
        if (firstCall < 0 && session.ProcedureCalls() > 0) {
            firstCall = i;
            beforeFirstCall = std::move(before);
        }
    }
    ScriptRuns runs{Disconnected(session), std::nullopt};
    if (firstCall < 0)
        return runs;
    // From the same point again, now with the call refusing.
    session.Rewind(*beforeFirstCall);
    session.RefuseProcedureCall(1);
    for (qsizetype i = firstCall; i < batches.size(); ++i)
        session.RunInSession(batches[i]);
    runs.FirstCallRefused = Disconnected(session);
    return runs;
}

} // namespace Tarnwick::Testing
