#pragma once

#include "assistant/ui/AssistantViewModel.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;


namespace Tarnwick::Desktop::Views {

class AssistantBubble;
class FrameFold;
class ItemWidgets;

// The assistant conversation: header, set-up card, bubbles, error line and question box,
// bound to an AssistantViewModel. Ctrl+Enter (Meta+Enter on a Mac) sends; Enter alone
// breaks the line. Everything the model or the provider wrote shows as plain text.
class AssistantPanel : public QWidget {
    Q_OBJECT

public:
    explicit AssistantPanel(QWidget* parent = nullptr);
    ~AssistantPanel() override;

    // The conversation shown; none leaves the panel idle. Not owned.
    void SetViewModel(ViewModels::AssistantViewModel* viewModel);
    ViewModels::AssistantViewModel* ViewModel() const noexcept { return viewModel_; }

    bool CanPopOut() const noexcept { return canPopOut_; }
    void SetCanPopOut(bool on);
    bool CanDock() const noexcept { return canDock_; }
    void SetCanDock(bool on);

    QScrollArea* Conversation() const noexcept { return conversation_; }
    QPlainTextEdit* Question() const noexcept { return question_; }
    QLabel* UsingText() const noexcept { return using_; }
    QToolButton* ClearButton() const noexcept { return clear_; }
    QToolButton* SettingsButton() const noexcept { return settings_; }
    QToolButton* PopOutButton() const noexcept { return popOut_; }
    QToolButton* DockButton() const noexcept { return dock_; }
    QWidget* Card() const noexcept { return card_; }
    QPushButton* SetUpButton() const noexcept { return setUp_; }
    QLabel* Hint() const noexcept { return hint_; }
    QLabel* ErrorText() const noexcept { return error_; }
    QPushButton* AskButton() const noexcept { return ask_; }
    QPushButton* StopButton() const noexcept { return stop_; }
    // The bubble widget of the message at index, or none.
    AssistantBubble* BubbleAt(int index) const;
    // Applies the updates folded for this frame now (tests, and before a screenshot).
    void FlushFrame();

    // Opens the settings dialog over the panel's window and, once it closes, reads the
    // settings again. Started by the Settings button and the set-up card.
    QCoro::Task<> OnSettings();

Q_SIGNALS:
    void PopOutRequested();
    void DockRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Build();
    void Bind();
    void Copy(const std::function<void()>& copy);
    void ScrollToEnd();

    QPointer<ViewModels::AssistantViewModel> viewModel_;
    bool canPopOut_ = false;
    bool canDock_ = false;
    // A conversation bound while the panel was hidden (a new pop-out window) opens at
    // its end, as the list does after every change.
    bool scrollWhenShown_ = false;
    FrameFold* fold_;
    // What is bound to the view model: rebuilt when it changes.
    QWidget* body_ = nullptr;
    QScrollArea* conversation_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    ItemWidgets* bubbles_ = nullptr;
    QPlainTextEdit* question_ = nullptr;
    QLabel* using_ = nullptr;
    QToolButton* clear_ = nullptr;
    QToolButton* settings_ = nullptr;
    QToolButton* popOut_ = nullptr;
    QToolButton* dock_ = nullptr;
    QWidget* card_ = nullptr;
    QPushButton* setUp_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* ask_ = nullptr;
    QPushButton* stop_ = nullptr;
};

} // namespace Tarnwick::Desktop::Views
