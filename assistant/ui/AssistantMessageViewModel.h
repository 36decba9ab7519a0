#pragma once

#include "assistant/AssistantMessage.h"
#include "assistant/ui/AssistantBlockViewModel.h"
#include "assistant/ui/AssistantBlocks.h"
#include "core/Cancellation.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ObservableList.h"
#include "desktop/ViewModels/ViewModelBase.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Desktop::ViewModels {

// The user's answer to an action that waits: run it or not, and what they typed.
struct AssistantDecision {
    QString Text;
    bool Run = false;

    friend bool operator==(const AssistantDecision&, const AssistantDecision&) = default;
};

// One bubble of the conversation: the user's question, an answer, or an action the
// model asked for (with its arguments, its result and, for one that changes
// something, the user's decision).
class AssistantMessageViewModel : public ViewModelBase {
    Q_OBJECT

public:
    // A question (isUser) or an answer.
    AssistantMessageViewModel(bool isUser, const QString& text, QObject* parent = nullptr);
    // An action.
    AssistantMessageViewModel(Assistant::AssistantCall call, const QString& text, QObject* parent = nullptr);
    ~AssistantMessageViewModel() override;

    const std::optional<Assistant::AssistantCall>& Call() const noexcept { return call_; }
    bool IsUser() const noexcept { return isUser_; }
    bool IsAnswer() const noexcept { return !isUser_ && !call_; }
    bool IsAction() const noexcept { return call_.has_value(); }
    QString Who() const;
    // The call's arguments, one line per member; empty for questions and answers.
    QString Arguments() const;

    const QString& Text() const noexcept { return text_; }
    // Keeps Blocks in step: the blocks already there are updated in place and only
    // the surplus is added or removed, so the views that show them stay.
    void SetText(const QString& text);
    // Adds a piece to the end of Text; re-splits only from the start of the last block.
    void AppendText(const QString& piece);

    ObservableList<AssistantBlockViewModel*> Blocks;

    // For an action that changes something: what it changes, as the host worked it out
    // before asking (one object a line); empty otherwise.
    Observable<QString> Changes{this, "Changes"};
    Observable<Core::OptionalText> Result{this, "Result"};
    Observable<Core::OptionalText> Note{this, "Note"};
    Observable<bool> IsPending{this, "IsPending", false};
    Computed<bool> CanCopy{this, "CanCopy", [this] { return ComputeCanCopy(); }};

    CommandBase* RunCommand();
    CommandBase* SkipCommand();

    // Waits for the user's decision (no time limit); IsPending is set while it waits.
    // A stop of the token ends the wait with OperationCanceled, as does the bubble's
    // destruction. The waiter always resumes through a posted call, never inside Decide.
    QCoro::Task<AssistantDecision> DecisionAsync(Core::CancellationToken token);
    // Taken once: a later decision is ignored.
    void Decide(bool run, const QString& text);
    void Run() { Decide(true, QString()); }
    void Skip() { Decide(false, QString()); }

    // The turn entered the host's run function for this action.
    bool RunEntered() const noexcept { return runEntered_; }
    void SetRunEntered() noexcept { runEntered_ = true; }

    struct DecisionState;

private:
    bool ComputeCanCopy() const;
    void BringBlocksInStep(int firstChanged);

    bool isUser_ = false;
    std::optional<Assistant::AssistantCall> call_;
    QString text_;
    AssistantBlockSplitter splitter_;
    std::shared_ptr<DecisionState> decision_;
    bool runEntered_ = false;
    Command* runCommand_ = nullptr;
    Command* skipCommand_ = nullptr;
};

} // namespace Tarnwick::Desktop::ViewModels
