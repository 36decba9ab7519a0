#include "assistant/ui/AssistantMessageViewModel.h"

#include "assistant/ui/VisibleText.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <stop_token>
#include <utility>

namespace Tarnwick::Desktop::ViewModels {

using Assistant::AssistantCall;

// The one-shot decision: taken once, awaited by at most one turn.
struct AssistantMessageViewModel::DecisionState {
    std::optional<AssistantDecision> decision;
    bool cancelled = false;
    std::coroutine_handle<> waiter;
};

namespace {
using State = AssistantMessageViewModel::DecisionState;

// Resumes the waiter on the UI thread's event loop, never inside the caller: Decide
// returns to its button (or to Send) before the turn goes on.
void PostResume(const std::shared_ptr<State>& state, bool cancel)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, cancel] {
            if (cancel && !state->decision)
                state->cancelled = true;
            if (!state->decision && !state->cancelled)
                return;
            if (std::coroutine_handle<> waiter = std::exchange(state->waiter, nullptr))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

// Holds a plain pointer: the waiting coroutine keeps the state alive, and GCC 12 may
// destroy a temporary with a destructor in a co_await expression twice.
struct DecisionAwaiter {
    State* state;
    bool await_ready() const noexcept { return state->decision || state->cancelled; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
    void await_resume() const noexcept {}
};
} // namespace

AssistantMessageViewModel::AssistantMessageViewModel(bool isUser, const QString& text, QObject* parent)
    : ViewModelBase(parent)
    , isUser_(isUser)
    , decision_(std::make_shared<DecisionState>())
{
    Result.OnChanged(this, [this] { CanCopy.Raise(); });
    SetText(text);
}

AssistantMessageViewModel::AssistantMessageViewModel(AssistantCall call, const QString& text, QObject* parent)
    : ViewModelBase(parent)
    , call_(std::move(call))
    , decision_(std::make_shared<DecisionState>())
{
    Result.OnChanged(this, [this] { CanCopy.Raise(); });
    SetText(text);
}

AssistantMessageViewModel::~AssistantMessageViewModel()
{
    // A turn still waiting on this bubble ends as stopped rather than waiting forever.
    if (decision_->waiter)
        PostResume(decision_, true);
}

QString AssistantMessageViewModel::Who() const
{
    if (call_)
        return QStringLiteral("Action: ") + VisibleText::OneLine(call_->Name);
    return isUser_ ? QStringLiteral("You") : QStringLiteral("Assistant");
}

QString AssistantMessageViewModel::Arguments() const
{
    return call_ ? AssistantBlocks::ArgumentLines(call_->Arguments) : QString();
}

bool AssistantMessageViewModel::ComputeCanCopy() const
{
    if (call_)
        return !Core::IsNullOrEmpty(Result.Get());
    return !isUser_ && !text_.isEmpty();
}

void AssistantMessageViewModel::SetText(const QString& text)
{
    if (text == text_)
        return;
    int firstChanged = 0;
    if (text.startsWith(text_))
        firstChanged = splitter_.Append(QStringView(text).mid(text_.size()));
    else
        splitter_.Reset(text);
    const QString name = QStringLiteral("Text");
    Q_EMIT PropertyChanging(name);
    text_ = text;
    Q_EMIT PropertyChanged(name);
    CanCopy.Raise();
    BringBlocksInStep(firstChanged);
}

void AssistantMessageViewModel::AppendText(const QString& piece)
{
    if (piece.isEmpty())
        return;
    // In place: a streamed answer grows by thousands of pieces, and neither the text
    // nor its earlier blocks are copied or compared for each.
    const int firstChanged = splitter_.Append(piece);
    const QString name = QStringLiteral("Text");
    Q_EMIT PropertyChanging(name);
    text_.append(piece);
    Q_EMIT PropertyChanged(name);
    CanCopy.Raise();
    BringBlocksInStep(firstChanged);
}

void AssistantMessageViewModel::BringBlocksInStep(int firstChanged)
{
    const QList<AssistantBlock>& blocks = splitter_.Blocks();
    const int count = int(blocks.size());
    for (int i = std::min(firstChanged, Blocks.Count()); i < count; ++i) {
        if (i < Blocks.Count()) {
            // A growing block takes only its new characters.
            const qsizetype kept = splitter_.Kept(i);
            if (kept >= 0)
                Blocks.At(i)->Update(blocks.at(i), kept);
            else
                Blocks.At(i)->Update(blocks.at(i));
        } else
            Blocks.Append(new AssistantBlockViewModel(blocks.at(i), this));
    }
    while (Blocks.Count() > count)
        Blocks.TakeAt(Blocks.Count() - 1)->deleteLater();
}

CommandBase* AssistantMessageViewModel::RunCommand()
{
    if (!runCommand_)
        runCommand_ = new Command([this] { Run(); }, {}, this);
    return runCommand_;
}

CommandBase* AssistantMessageViewModel::SkipCommand()
{
    if (!skipCommand_)
        skipCommand_ = new Command([this] { Skip(); }, {}, this);
    return skipCommand_;
}

void AssistantMessageViewModel::Decide(bool run, const QString& text)
{
    if (decision_->decision || decision_->cancelled)
        return;
    decision_->decision = AssistantDecision{text.trimmed(), run};
    if (decision_->waiter)
        PostResume(decision_, false);
}

QCoro::Task<AssistantDecision> AssistantMessageViewModel::DecisionAsync(Core::CancellationToken token)
{
    QPointer<AssistantMessageViewModel> self(this);
    const std::shared_ptr<DecisionState> state = decision_;
    IsPending.Set(true);
    {
        std::stop_callback onStop(token, [state] { PostResume(state, true); });
        co_await DecisionAwaiter{state.get()};
    }
    if (self)
        self->IsPending.Set(false);
    if (!state->decision)
        throw Core::OperationCanceled();
    co_return AssistantDecision(*state->decision);
}

} // namespace Tarnwick::Desktop::ViewModels
