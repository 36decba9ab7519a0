#pragma once

#include "assistant/AssistantContext.h"
#include "assistant/AssistantService.h"
#include "assistant/ui/AssistantActions.h"
#include "assistant/ui/AssistantMessageViewModel.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ObservableList.h"
#include "desktop/ViewModels/ViewModelBase.h"

#include <functional>
#include <optional>

namespace Tarnwick::Desktop::ViewModels {

// The conversation behind the assistant panel, for the life of the application: the
// bubbles, the question box, and the turn loop that asks the service, runs the host's
// tools (asking the user first before any that changes something) and puts things back
// when a turn is stopped or fails. UI thread only.
class AssistantViewModel : public ViewModelBase {
    Q_OBJECT

public:
    using ContextFunction = std::function<Assistant::AssistantContext()>;
    using CopyFunction = std::function<void(const QString&)>;

    // The service is not owned and must outlive the view model.
    AssistantViewModel(Assistant::AssistantService& service, ContextFunction context, CopyFunction copier = {},
        std::optional<AssistantActions> actions = std::nullopt, QObject* parent = nullptr);
    ~AssistantViewModel() override;

    Assistant::AssistantService& Service() const noexcept { return *service_; }
    // The clipboard writer; the panel hands one in when there is none.
    CopyFunction Copier;

    ObservableList<AssistantMessageViewModel*> Messages;
    Observable<QString> Input{this, "Input"};
    Observable<QString> Using{this, "Using"};
    Observable<AssistantMessageViewModel*> Pending{this, "Pending", nullptr};
    Observable<Core::OptionalText> Error{this, "Error"};
    Observable<bool> IsBusy{this, "IsBusy", false};
    Observable<bool> IsSetUp{this, "IsSetUp", false};
    Computed<bool> IsEmpty{this, "IsEmpty", [this] { return Messages.IsEmpty(); }};

    AsyncCommand* AskCommand();
    CommandBase* AskCancelCommand();
    CommandBase* SendCommand();
    CommandBase* ClearCommand();

    // Reads the saved settings again: IsSetUp and Using.
    void Refresh();
    // One turn: the question in Input, answered (with as many rounds of actions as the
    // model asks for, up to seven).
    QCoro::Task<> AskAsync(Core::CancellationToken token);
    // With an action waiting: skips it with the typed text as the user's instruction.
    // Otherwise asks the question.
    void Send();
    void Clear();
    // The copy buttons of a bubble and of a code block (a failure of the copier passes
    // to the caller).
    void Copy(AssistantMessageViewModel* bubble);
    void CopyText(const QString& text);

    // The conversation so far, as the provider is told it.
    Assistant::AssistantMessages History() const;

    // The most rounds of a turn in which the model may ask for actions, plus one.
    static constexpr int RoundLimit = 8;
    // The longest answer kept (1 MB of characters), as the engine reads it; the rest is
    // cut, with a note saying so.
    static constexpr qsizetype AnswerLimit = Assistant::AssistantReply::TextLimit;

private:
    QCoro::Task<> RunAsync(AssistantMessageViewModel* bubble, Core::CancellationToken token);
    // Removes the turn's bubbles after a stop or a failure. A turn that entered the run
    // of an action that changes something keeps its question and every action that ran,
    // so that what was done stays on the record and in the next history.
    void Undo(const QList<AssistantMessageViewModel*>& bubbles, const QString& question, bool changedSomething);
    void Remove(AssistantMessageViewModel* bubble);
    void RaiseCommands();

    Assistant::AssistantService* service_;
    ContextFunction context_;
    // The error Refresh showed for a settings file it could not read.
    Core::OptionalText refreshError_;
    // The running turn entered the run of an action that changes something.
    bool turnChangedSomething_ = false;
    std::optional<AssistantActions> actions_;
    AsyncCommand* askCommand_ = nullptr;
    Command* sendCommand_ = nullptr;
    Command* clearCommand_ = nullptr;
};

} // namespace Tarnwick::Desktop::ViewModels
