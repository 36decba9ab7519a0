#include "assistant/AssistantService.h"

#include "assistant/AssistantException.h"
#include "assistant/AssistantPrompt.h"
#include "assistant/SystemPrompt.h"
#include "assistant/providers/AnthropicProvider.h"
#include "assistant/providers/OpenAIProvider.h"
#include "core/Async.h"
#include "core/Diagnostics/SecretScrubber.h"
#include "core/HttpRequestException.h"
#include "core/Identity/SecureStoreUnavailableException.h"

#include <QSet>

namespace Tarnwick::Assistant {

namespace {

using Core::Diagnostics::SecretScrubber;

constexpr qsizetype Kept = 20;

bool IsBlankTalk(const AssistantMessage& message)
{
    return (message.Role == AssistantRole::User || message.Role == AssistantRole::Assistant)
           && Core::IsNullOrWhiteSpace(QStringView(message.Text));
}

// The provider call with transport failures in the user's words.
template <typename T>
QCoro::Task<T> Guarded(QCoro::Task<T> call, AssistantSettings settings, Core::CancellationToken token)
{
    try {
        co_return co_await std::move(call);
    } catch (const Core::HttpRequestException& failure) {
        if (failure.TimedOut())
            throw AssistantException(settings.ProviderName() + QStringLiteral(" took too long to answer."), std::current_exception());
        throw AssistantException(QStringLiteral("Could not reach ") + settings.ProviderName() + QStringLiteral(" at ")
                                     + settings.EndpointOrDefault() + QStringLiteral(": ") + SecretScrubber::Scrub(failure.Message()),
                                 std::current_exception());
    } catch (const Core::OperationCanceled&) {
        if (token.stop_requested())
            throw;
        throw AssistantException(settings.ProviderName() + QStringLiteral(" took too long to answer."), std::current_exception());
    }
}

} // namespace

namespace {

// Whether any text that goes between the fences already holds the boundary.
bool HoldsBoundary(const AssistantRequest& request, const QString& boundary)
{
    const AssistantContext& context = request.Context;
    for (const Core::OptionalText* section :
         {&context.Objects, &context.Differences, &context.Statistics, &context.Rules, &context.Output})
        if (*section && (*section)->contains(boundary))
            return true;
    for (const AssistantMessage& message : request.History.List())
        if (message.Role == AssistantRole::Result && message.Text.contains(boundary))
            return true;
    return false;
}

} // namespace

AssistantMessages AssistantService::Messages(const AssistantRequest& request)
{
    QString boundary = AssistantPrompt::NewBoundary();
    while (HoldsBoundary(request, boundary))
        boundary = AssistantPrompt::NewBoundary();
    return Messages(request, boundary);
}

AssistantMessages AssistantService::Messages(const AssistantRequest& request, const QString& boundary)
{
    const QList<AssistantMessage>& history = request.History.List();
    // The recent entries; the turn's question stays first even when more than the last
    // twenty entries came after it (a turn of many calls).
    QList<const AssistantMessage*> recent;
    const qsizetype start = std::max<qsizetype>(0, history.size() - Kept);
    qsizetype question = -1;
    for (qsizetype i = history.size() - 1; i >= 0; --i)
        if (history[i].Role == AssistantRole::User) {
            question = i;
            break;
        }
    if (question >= 0 && question < start) {
        recent.append(&history[question]);
        for (qsizetype i = history.size() - (Kept - 1); i < history.size(); ++i)
            recent.append(&history[i]);
    } else {
        for (qsizetype i = start; i < history.size(); ++i)
            recent.append(&history[i]);
    }

    QList<AssistantMessage> kept;
    for (const AssistantMessage* message : recent) {
        if (IsBlankTalk(*message))
            continue;
        AssistantMessage copy = *message;
        copy.Text = SecretScrubber::Scrub(message->Text);
        if (message->Arguments)
            copy.Arguments = SecretScrubber::Scrub(message->Arguments);
        kept.append(std::move(copy));
    }
    qsizetype first = 0;
    while (first < kept.size() && kept[first].Role != AssistantRole::User)
        ++first;
    kept.remove(0, first);
    while (kept.size() >= 2 && kept[0].Role == AssistantRole::User && kept[1].Role == AssistantRole::Result)
        kept.removeAt(1);
    if (!kept.isEmpty() && kept.back().Role == AssistantRole::User)
        kept.removeLast();
    while (!kept.isEmpty() && kept.back().Role == AssistantRole::Action)
        kept.removeLast();
    // A result whose call is no longer in the list would be refused by the provider.
    QSet<QString> calls;
    QList<AssistantMessage> messages;
    messages.reserve(kept.size() + 1);
    for (AssistantMessage& message : kept) {
        if (message.Role == AssistantRole::Action)
            calls.insert(Core::ValueOr(message.CallId));
        if (message.Role == AssistantRole::Result && !calls.contains(Core::ValueOr(message.CallId)))
            continue;
        if (message.Role == AssistantRole::Result)
            message.Text = AssistantPrompt::Fenced(message.Text, boundary);
        messages.append(std::move(message));
    }

    QString task = request.Task;
    if (Core::IsNullOrWhiteSpace(QStringView(task)) && !messages.isEmpty() && messages.back().Role == AssistantRole::Result)
        task = QStringLiteral("Carry on with the results of the actions above.");
    messages.append(AssistantMessage{AssistantRole::User, AssistantPrompt::ContextBlock(request.Context, task, boundary),
                                     std::nullopt, std::nullopt, std::nullopt});
    return AssistantMessages(std::move(messages));
}

AssistantSettings AssistantService::Ready() const
{
    const std::optional<AssistantSettings> saved = Settings.Load();
    if (!saved)
        throw AssistantException(QStringLiteral(
            "The assistant is not set up. Pick a provider and a model, and save its key, in the assistant's settings."));
    return saved->Checked();
}

std::shared_ptr<IAssistantProvider> AssistantService::ProviderFor(AssistantProvider provider)
{
    if (provider == AssistantProvider::OpenAI)
        return std::make_shared<Providers::OpenAIProvider>();
    return std::make_shared<Providers::AnthropicProvider>();
}

QCoro::Task<QString> AssistantService::KeyAsync(AssistantSettings settings, QString missingMessage,
                                                Core::CancellationToken token) const
{
    // On the pool: an unlock prompt, or a compare holding the store's lock, must not
    // freeze the window.
    Core::Identity::ISecretStore* store = Secrets.Store;
    const QString name = AssistantSecrets::Key(settings.Provider);
    auto read = [store, name](Core::CancellationToken) { return store->Read(name); };
    // Named before the await: GCC 12 destroys a temporary closure in a co_await twice.
    QCoro::Task<Core::OptionalText> reading = Core::RunOnPoolAsync(std::move(read), token);
    Core::OptionalText key;
    try {
        key = co_await std::move(reading);
    } catch (const Core::Identity::SecureStoreUnavailableException&) {
        throw AssistantException(QStringLiteral("The ") + settings.ProviderName()
                                     + QStringLiteral(" key cannot be read: the system's secure store cannot be reached. "
                                                      "On Linux, install and unlock a keyring such as gnome-keyring."),
                                 std::current_exception());
    }
    if (Core::IsNullOrEmpty(key))
        throw AssistantException(missingMessage);
    co_return *key;
}

QCoro::Task<AssistantReply> AssistantService::AskAsync(AssistantRequest request, AssistantTextCallback onText,
                                                       Core::CancellationToken token)
{
    const AssistantSettings settings = Ready();
    const QString key = co_await KeyAsync(
        settings, QStringLiteral("The ") + settings.ProviderName() + QStringLiteral(" key is not saved. Save it in the assistant's settings."),
        token);
    // Scrubbing the history and the comparison's context reads every text of them, which
    // may be megabytes (a model's long answer, tens of thousands of objects): on the pool.
    auto build = [request](Core::CancellationToken) { return Messages(request); };
    // Named before the await: GCC 12 destroys a temporary closure in a co_await twice.
    QCoro::Task<AssistantMessages> building = Core::RunOnPoolAsync(std::move(build), token);
    const AssistantMessages messages = co_await std::move(building);
    const std::shared_ptr<IAssistantProvider> provider = Provider ? Provider : ProviderFor(settings.Provider);
    co_return co_await Guarded(provider->AskAsync(settings, key, SystemPrompt(), messages,
                                                  request.Actions.value_or(AssistantActionList()), std::move(onText), token),
                               settings, token);
}

QCoro::Task<Core::SharedList<AssistantModel>> AssistantService::ModelsAsync(AssistantProvider provider,
                                                                            Core::OptionalText endpoint,
                                                                            Core::OptionalText key,
                                                                            Core::CancellationToken token)
{
    const AssistantSettings settings = AssistantSettings{provider, endpoint, QStringLiteral("list")}.Checked();
    QString usedKey;
    if (Core::IsNullOrWhiteSpace(key))
        usedKey = co_await KeyAsync(settings,
                                    QStringLiteral("The ") + settings.ProviderName()
                                        + QStringLiteral(" key is not saved. Give it, or save it in the assistant's settings."),
                                    token);
    else
        usedKey = key->trimmed();
    const std::shared_ptr<IAssistantProvider> client = Provider ? Provider : ProviderFor(provider);
    co_return co_await Guarded(client->ListModelsAsync(settings, usedKey, token), settings, token);
}

QCoro::Task<AssistantReply> AssistantService::TestAsync(Core::CancellationToken token)
{
    AssistantRequest request;
    request.Context.Tool = QStringLiteral("Tarnwick");
    request.Task = QStringLiteral("Reply with the single word OK.");
    co_return co_await AskAsync(std::move(request), nullptr, token);
}

} // namespace Tarnwick::Assistant
