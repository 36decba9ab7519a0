#include "assistant/ui/AssistantViewModel.h"

#include "assistant/AssistantException.h"
#include "assistant/ui/AssistantFailureText.h"
#include "assistant/ui/VisibleText.h"

#include <QElapsedTimer>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace Tarnwick::Desktop::ViewModels {

using namespace Tarnwick::Assistant;

namespace {
const QString StoppedText = QStringLiteral("Stopped.");

bool IsCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Core::OperationCanceled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// How long a stream may hold the UI thread before the window gets a turn.
constexpr qint64 StreamSliceMilliseconds = 8;

const QString CutAtLimitNote = QStringLiteral("The answer was longer than 1 MB, so the rest was cut.");

// The first limit characters of an answer, never half of a surrogate pair.
QString Capped(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    if (limit > 0 && text[limit - 1].isHighSurrogate())
        --limit;
    return text.left(limit);
}

// Where a streamed answer stands: the time slice, and whether this round's answer was
// cut at the limit (the rest of the round is dropped).
struct Stream {
    QElapsedTimer Slice;
    bool Cut = false;
};

// Appends a streamed piece to the answer bubble, while it is still there, up to the
// answer's limit. The provider hands over every piece it has already read without
// returning to the event loop, so after a slice of work the window gets a turn to draw
// and take input.
QCoro::Task<> AppendPiece(QPointer<AssistantMessageViewModel> bubble, QString piece, std::shared_ptr<Stream> stream)
{
    if (bubble) {
        const QString& text = bubble->Text();
        // Every round's answer starts empty.
        if (text.isEmpty())
            stream->Cut = false;
        const qsizetype limit = AssistantViewModel::AnswerLimit;
        if (!stream->Cut && text.size() + piece.size() <= limit) {
            bubble->AppendText(piece);
        } else if (!stream->Cut) {
            // Cut where the whole answer is cut, so that the end sets the same text: one
            // short of the limit when a pair of surrogates stands astride it.
            stream->Cut = true;
            const qsizetype size = text.size();
            const QChar last = limit - 1 < size ? text[limit - 1] : piece[limit - 1 - size];
            const qsizetype keep = last.isHighSurrogate() ? limit - 1 : limit;
            if (keep < size)
                bubble->SetText(text.left(keep));
            else
                bubble->AppendText(piece.left(keep - size));
            bubble->Note.Set(CutAtLimitNote);
        }
    }
    if (stream->Slice.elapsed() >= StreamSliceMilliseconds) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        stream->Slice.restart();
    }
}
} // namespace

AssistantViewModel::AssistantViewModel(AssistantService& service, ContextFunction context, CopyFunction copier,
    std::optional<AssistantActions> actions, QObject* parent)
    : ViewModelBase(parent)
    , Copier(std::move(copier))
    , service_(&service)
    , context_(std::move(context))
    , actions_(std::move(actions))
{
    Input.OnChanged(this, [this] { RaiseCommands(); });
    IsBusy.OnChanged(this, [this] { RaiseCommands(); });
    Pending.OnChanged(this, [this] { RaiseCommands(); });
    connect(&Messages, &ObservableListSignals::Inserted, this, [this] { RaiseCommands(); });
    connect(&Messages, &ObservableListSignals::Removed, this, [this] { RaiseCommands(); });
    connect(&Messages, &ObservableListSignals::Reset, this, [this] { RaiseCommands(); });
    Refresh();
}

AssistantViewModel::~AssistantViewModel() = default;

void AssistantViewModel::RaiseCommands()
{
    if (askCommand_)
        askCommand_->RaiseCanExecuteChanged();
    if (sendCommand_)
        sendCommand_->RaiseCanExecuteChanged();
    if (clearCommand_)
        clearCommand_->RaiseCanExecuteChanged();
}

AsyncCommand* AssistantViewModel::AskCommand()
{
    if (!askCommand_)
        askCommand_ = new AsyncCommand(
            AsyncCommand::Work([this](Core::CancellationToken token) { return AskAsync(std::move(token)); }),
            [this] { return !IsBusy.Get() && !Input.Get().trimmed().isEmpty(); }, this);
    return askCommand_;
}

CommandBase* AssistantViewModel::AskCancelCommand() { return AskCommand()->CancelCommand(); }

CommandBase* AssistantViewModel::SendCommand()
{
    if (!sendCommand_)
        sendCommand_ = new Command([this] { Send(); },
            [this] { return (!IsBusy.Get() || Pending.Get()) && !Input.Get().trimmed().isEmpty(); }, this);
    return sendCommand_;
}

CommandBase* AssistantViewModel::ClearCommand()
{
    if (!clearCommand_)
        clearCommand_ = new Command([this] { Clear(); }, [this] { return !IsBusy.Get() && !Messages.IsEmpty(); }, this);
    return clearCommand_;
}

void AssistantViewModel::Refresh()
{
    std::optional<AssistantSettings> settings;
    try {
        settings = service_->Settings.Load();
        // Read again: the error this put up is over (another, a turn's, stays).
        if (refreshError_ && Error.Get() == refreshError_)
            Error.Set(std::nullopt);
        refreshError_.reset();
    } catch (...) {
        // An unreadable settings file leaves the assistant not set up, and says why.
        refreshError_ = AssistantFailureText(std::current_exception());
        Error.Set(refreshError_);
    }
    IsSetUp.Set(settings && service_->Secrets.Has(settings->Provider));
    Using.Set(settings ? AssistantSettings::NameOf(settings->Provider) + QStringLiteral(", ") + settings->Model : QString());
}

void AssistantViewModel::Send()
{
    if (AssistantMessageViewModel* pending = Pending.Get()) {
        const QString text = Input.Get().trimmed();
        Input.Set(QString());
        pending->Decide(false, text);
        return;
    }
    if (AskCommand()->CanExecute())
        AskCommand()->Execute();
}

void AssistantViewModel::Clear()
{
    const QList<AssistantMessageViewModel*> bubbles = Messages.Items();
    Messages.Clear();
    for (AssistantMessageViewModel* bubble : bubbles)
        bubble->deleteLater();
    Error.Set(std::nullopt);
    IsEmpty.Raise();
}

void AssistantViewModel::Copy(AssistantMessageViewModel* bubble)
{
    if (!bubble || !Copier)
        return;
    const QString text = bubble->IsAction() ? bubble->Result.Get().value_or(QString()) : bubble->Text();
    if (!text.isEmpty())
        Copier(text);
}

void AssistantViewModel::CopyText(const QString& text)
{
    if (!text.isEmpty() && Copier)
        Copier(text);
}

AssistantMessages AssistantViewModel::History() const
{
    QList<AssistantMessage> history;
    for (const AssistantMessageViewModel* bubble : Messages) {
        if (const auto& call = bubble->Call()) {
            history.append(AssistantMessage{AssistantRole::Action, bubble->Text(), call->Id, call->Name, call->Arguments});
            history.append(AssistantMessage{
                AssistantRole::Result, bubble->Result.Get().value_or(QString()), call->Id, std::nullopt, std::nullopt});
        } else if (!bubble->Text().isEmpty()) {
            history.append(AssistantMessage{bubble->IsUser() ? AssistantRole::User : AssistantRole::Assistant, bubble->Text(),
                std::nullopt, std::nullopt, std::nullopt});
        }
    }
    return AssistantMessages(std::move(history));
}

void AssistantViewModel::Remove(AssistantMessageViewModel* bubble)
{
    const int index = int(Messages.Items().indexOf(bubble));
    if (index >= 0)
        Messages.RemoveAt(index);
}

QCoro::Task<> AssistantViewModel::AskAsync(Core::CancellationToken token)
{
    QPointer<AssistantViewModel> self(this);
    const QString question = Input.Get().trimmed();
    QList<AssistantMessage> history = History().List();

    auto* questionBubble = new AssistantMessageViewModel(true, question, this);
    auto* answer = new AssistantMessageViewModel(false, QString(), this);
    Messages.Append(questionBubble);
    Messages.Append(answer);
    IsEmpty.Raise();
    Input.Set(QString());
    Error.Set(std::nullopt);
    IsBusy.Set(true);
    QList<AssistantMessageViewModel*> bubbles{questionBubble, answer};
    turnChangedSomething_ = false;

    std::exception_ptr failure;
    try {
        int round = 0;
        QString task = question;
        const QPointer<AssistantMessageViewModel> answerGuard(answer);
        const auto stream = std::make_shared<Stream>();
        stream->Slice.start();
        AssistantTextCallback onText = [answerGuard, stream](QString piece) {
            return AppendPiece(answerGuard, std::move(piece), stream);
        };
        for (;;) {
            AssistantRequest request{context_ ? context_() : AssistantContext{}, AssistantMessages(history), task,
                actions_ ? std::optional<AssistantActionList>(actions_->Offered) : std::nullopt};
            AssistantReply reply = co_await service_->AskAsync(std::move(request), onText, token);
            if (!self)
                co_return;
            if (!reply.NeedsActions()) {
                answer->SetText(Capped(reply.Text, AnswerLimit));
                if (reply.Refused)
                    answer->Note.Set(VisibleText::OneLine(reply.Model) + QStringLiteral(" would not answer this."));
                else if (reply.TextCut || reply.Text.size() > AnswerLimit)
                    answer->Note.Set(CutAtLimitNote);
                else if (reply.WasCut())
                    answer->Note.Set(QStringLiteral("Cut short at the model's limit. Ask for the rest."));
                else
                    answer->Note.Set(std::nullopt);
                break;
            }
            if (round + 1 >= RoundLimit)
                throw AssistantException(QStringLiteral("The assistant asked for %1 rounds of actions without answering. "
                                                        "Ask again, more narrowly.")
                                             .arg(RoundLimit));
            if (round == 0)
                history.append(AssistantMessage{AssistantRole::User, question, std::nullopt, std::nullopt, std::nullopt});
            Remove(answer);
            const Core::SharedList<AssistantCall> calls = *reply.Calls;
            for (const AssistantCall& call : calls) {
                auto* bubble = new AssistantMessageViewModel(
                    call, round == 0 && call == calls.front() ? Capped(reply.Text, AnswerLimit) : QString(), this);
                Messages.Append(bubble);
                bubbles.append(bubble);
                co_await RunAsync(bubble, token);
                if (!self)
                    co_return;
                history.append(AssistantMessage{AssistantRole::Action, bubble->Text(), call.Id, call.Name, call.Arguments});
                history.append(AssistantMessage{
                    AssistantRole::Result, bubble->Result.Get().value_or(QString()), call.Id, std::nullopt, std::nullopt});
            }
            answer->SetText(QString());
            Messages.Append(answer);
            ++round;
            task = QString();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const bool stopped = IsCancellation(failure) || token.stop_requested();
        Undo(bubbles, question, turnChangedSomething_);
        Error.Set(stopped ? StoppedText : AssistantFailureText(failure));
    }
    turnChangedSomething_ = false;
    IsBusy.Set(false);
}

QCoro::Task<> AssistantViewModel::RunAsync(AssistantMessageViewModel* bubble, Core::CancellationToken token)
{
    QPointer<AssistantViewModel> self(this);
    QPointer<AssistantMessageViewModel> guard(bubble);
    const AssistantCall call = *bubble->Call();
    const AssistantAction* action = nullptr;
    if (actions_)
        for (const AssistantAction& offered : actions_->Offered)
            if (offered.Name == call.Name) {
                action = &offered;
                break;
            }
    if (!action || !actions_->Run) {
        bubble->Result.Set(QStringLiteral("There is no action called ") + call.Name + QStringLiteral("."));
        co_return;
    }
    const bool changes = action->Changes;
    std::function<QCoro::Task<QString>(Core::CancellationToken)> prepared;
    if (changes && actions_->Prepare) {
        // Worked out before the user is asked: the bubble names what changes, and a
        // call that cannot go ahead as asked is answered without asking.
        AssistantActions::Prepared ready;
        try {
            ready = actions_->Prepare(call);
        } catch (...) {
            bubble->Result.Set(QStringLiteral("The action failed: ") + AssistantFailureText(std::current_exception()));
            bubble->Note.Set(QStringLiteral("Failed."));
            co_return;
        }
        if (ready.Refusal) {
            bubble->Result.Set(*ready.Refusal);
            co_return;
        }
        bubble->Changes.Set(ready.Changes);
        prepared = std::move(ready.Run);
    }
    if (changes) {
        Pending.Set(bubble);
        AssistantDecision decision;
        try {
            decision = co_await bubble->DecisionAsync(token);
        } catch (...) {
            if (self)
                Pending.Set(nullptr);
            throw;
        }
        if (!self || !guard)
            throw Core::OperationCanceled();
        Pending.Set(nullptr);
        if (!decision.Run) {
            if (!decision.Text.isEmpty()) {
                bubble->Result.Set(QStringLiteral("The user did not run this and said: ") + decision.Text);
                bubble->Note.Set(QStringLiteral("Skipped. You said: ") + decision.Text);
            } else {
                bubble->Result.Set(QStringLiteral("The user said no, so this did not run."));
                bubble->Note.Set(QStringLiteral("Skipped."));
            }
            co_return;
        }
        turnChangedSomething_ = true;
    }
    bubble->SetRunEntered();
    const AssistantActions::RunFunction run = actions_->Run;
    try {
        // Named before the await: GCC 12 mishandles a conditional inside co_await.
        QCoro::Task<QString> running = prepared ? prepared(token) : run(call, token);
        QString result = co_await std::move(running);
        if (guard)
            guard->Result.Set(result);
    } catch (const Core::OperationCanceled&) {
        throw;
    } catch (...) {
        if (guard) {
            guard->Result.Set(QStringLiteral("The action failed: ") + AssistantFailureText(std::current_exception()));
            guard->Note.Set(QStringLiteral("Failed."));
        }
    }
}

void AssistantViewModel::Undo(const QList<AssistantMessageViewModel*>& bubbles, const QString& question, bool changedSomething)
{
    for (AssistantMessageViewModel* bubble : bubbles) {
        const bool keep = changedSomething && (bubble->IsUser() || (bubble->IsAction() && bubble->RunEntered()));
        if (keep) {
            if (bubble->IsAction() && !bubble->Result.Get()) {
                bubble->Note.Set(StoppedText);
                bubble->Result.Set(QStringLiteral("The action was stopped while it ran; its outcome is not known."));
            }
            continue;
        }
        Remove(bubble);
        bubble->deleteLater();
    }
    Pending.Set(nullptr);
    IsEmpty.Raise();
    if (changedSomething)
        return;
    // What the user typed meanwhile (the box stays open during a turn) stays after it.
    const QString typed = Input.Get();
    Input.Set(typed.isEmpty() ? question : question + QStringLiteral("\n") + typed);
}

} // namespace Tarnwick::Desktop::ViewModels
