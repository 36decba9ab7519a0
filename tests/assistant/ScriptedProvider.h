#pragma once

// A model provider for the assistant's view-model tests, put in the service's provider
// slot: it answers from a script, records what it was sent, and can hold a request or a
// listing open until the test lets it go.

#include "assistant/AssistantException.h"
#include "assistant/IAssistantProvider.h"

#include <QStringList>
#include <qcoro/qcorotimer.h>

namespace Tarnwick::Assistant::Testing {

// Waits, in small sleeps, until the token is stopped, then ends as cancelled.
inline QCoro::Task<> UntilStopped(Core::CancellationToken token, bool& waiting)
{
    waiting = true;
    while (!token.stop_requested())
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    waiting = false;
    throw Core::OperationCanceled();
}

// One reply of the scripted model.
struct Step {
    QStringList Pieces{};
    QString Text{};
    QList<AssistantCall> Calls{};
    bool Refused = false;
    QString StopReason = QStringLiteral("end_turn");
    // The request fails with this sentence instead.
    QString Fails{};
    // The request waits until it is stopped.
    bool Hangs = false;
};

class ScriptedProvider : public IAssistantProvider {
public:
    QList<Step> Script;
    // For each request: the roles of the messages the model was sent, and the last one's text.
    QStringList Roles;
    QStringList LastTexts;
    // For each request: every message the model was sent.
    QList<QList<AssistantMessage>> Sent;
    bool Waiting = false;

    QCoro::Task<AssistantReply> AskAsync(AssistantSettings, QString, QString, AssistantMessages messages,
        AssistantActionList, AssistantTextCallback onText, Core::CancellationToken token) override
    {
        QStringList roles;
        for (const AssistantMessage& message : messages)
            roles.append(ToString(message.Role));
        Roles.append(roles.join(QLatin1Char(',')));
        LastTexts.append(messages.back().Text);
        Sent.append(messages.List());
        if (Script.isEmpty())
            throw AssistantException(QStringLiteral("The script ran out."));
        const Step step = Script.takeFirst();
        if (step.Hangs)
            co_await UntilStopped(token, Waiting);
        if (!step.Fails.isEmpty())
            throw AssistantException(step.Fails);
        for (const QString& piece : step.Pieces)
            co_await onText(piece);
        AssistantReply reply;
        reply.Text = step.Text;
        reply.Model = QStringLiteral("model-x");
        reply.Refused = step.Refused;
        reply.StopReason = step.StopReason;
        if (!step.Calls.isEmpty())
            reply.Calls = Core::SharedList<AssistantCall>(step.Calls);
        co_return reply;
    }
    // The model list; while HoldModels is set, a listing waits until it is cleared.
    QList<AssistantModel> Models;
    bool HoldModels = false;
    QString ListedWithKey;

    QCoro::Task<Core::SharedList<AssistantModel>> ListModelsAsync(AssistantSettings, QString key, Core::CancellationToken) override
    {
        ListedWithKey = key;
        while (HoldModels) {
            Waiting = true;
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        Waiting = false;
        co_return Core::SharedList<AssistantModel>(Models);
    }
};

} // namespace Tarnwick::Assistant::Testing
