#include "assistant/ui/AssistantPanel.h"

#include "assistant/ui/AssistantBubble.h"
#include "assistant/ui/AssistantFailureText.h"
#include "assistant/ui/AssistantLayout.h"
#include "assistant/ui/AssistantSettingsViewModel.h"
#include "assistant/ui/AssistantSettingsWindow.h"
#include "assistant/ui/AssistantViewModel.h"
#include "core/Clipboard/ClipboardWriter.h"
#include "desktop/Diagnostics/Unobserved.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/ItemWidgets.h"
#include "desktop/Views/StyleClass.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace Tarnwick::Desktop::Views {

using namespace AssistantLayout;
using ViewModels::AssistantMessageViewModel;
using ViewModels::AssistantViewModel;

AssistantPanel::AssistantPanel(QWidget* parent)
    : QWidget(parent)
    , fold_(new FrameFold(this))
{
    setMinimumWidth(280);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Build();
}

AssistantPanel::~AssistantPanel() = default;

void AssistantPanel::SetViewModel(AssistantViewModel* viewModel)
{
    if (viewModel_ == viewModel && body_)
        return;
    viewModel_ = viewModel;
    if (viewModel && !viewModel->Copier)
        viewModel->Copier = [](const QString& text) { Core::Clipboard::ClipboardWriter::SetText(text); };
    Build();
}

void AssistantPanel::SetCanPopOut(bool on)
{
    canPopOut_ = on;
    popOut_->setVisible(on);
}

void AssistantPanel::SetCanDock(bool on)
{
    canDock_ = on;
    dock_->setVisible(on);
}

void AssistantPanel::Build()
{
    delete body_;
    bubbles_ = nullptr;
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* grid = new QVBoxLayout(body_);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setSpacing(8);

    // Header: title and model in use, then Clear, Settings and Pop out or Dock.
    QHBoxLayout* header = Row(grid, 8);
    QVBoxLayout* titles = Stack(header, 2);
    titles->setAlignment(Qt::AlignVCenter);
    titles->addWidget(Strong(QStringLiteral("Tarnwick AI Assistant"), body_));
    using_ = Muted(QString(), body_, 12);
    using_->setWordWrap(false);
    titles->addWidget(using_);
    header->setStretch(0, 1);
    clear_ = IconButton(Styles::IconKey::Clear, QStringLiteral("Clear the conversation"), QStringLiteral("Clear"), body_);
    settings_ = IconButton(
        Styles::IconKey::Settings, QStringLiteral("Settings: the provider, the model and your key"), QStringLiteral("Settings"), body_);
    popOut_ = IconButton(
        Styles::IconKey::PopOut, QStringLiteral("Pop out: show the assistant in a window of its own"), QStringLiteral("Pop out"), body_);
    dock_ = IconButton(
        Styles::IconKey::Dock, QStringLiteral("Dock: put the assistant back beside the tool"), QStringLiteral("Dock"), body_);
    for (QToolButton* button : {clear_, settings_, popOut_, dock_})
        header->addWidget(button, 0, Qt::AlignVCenter);
    popOut_->setVisible(canPopOut_);
    dock_->setVisible(canDock_);
    connect(popOut_, &QToolButton::clicked, this, &AssistantPanel::PopOutRequested);
    connect(dock_, &QToolButton::clicked, this, &AssistantPanel::DockRequested);
    connect(settings_, &QToolButton::clicked, this, [this] { Diagnostics::RunUnobserved(OnSettings()); });

    // The conversation: set-up card, empty-state hint, bubbles.
    conversation_ = new QScrollArea(body_);
    conversation_->setObjectName(QStringLiteral("Conversation"));
    conversation_->setFrameShape(QFrame::NoFrame);
    conversation_->setWidgetResizable(true);
    conversation_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    conversation_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(conversation_);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);

    auto* card = new QFrame(content);
    StyleClass::Add(card, QStringLiteral("card"));
    auto* cardStack = new QVBoxLayout(card);
    cardStack->setSpacing(8);
    cardStack->addWidget(Strong(QStringLiteral("Bring your own key"), card));
    cardStack->addWidget(Muted(QStringLiteral("Pick Anthropic or OpenAI, name a model, and paste your key. Tarnwick keeps the key "
                                              "in the system's secure store and sends it only to that provider, with what you are "
                                              "looking at as context. Secret values and passwords never leave."),
        card));
    setUp_ = new QPushButton(QStringLiteral("Set up the assistant"), card);
    StyleClass::Add(setUp_, QStringLiteral("accent"));
    connect(setUp_, &QPushButton::clicked, this, [this] { Diagnostics::RunUnobserved(OnSettings()); });
    cardStack->addWidget(setUp_, 0, Qt::AlignLeft);
    card_ = card;
    list_->addWidget(card_);

    hint_ = Muted(QStringLiteral("Ask about what you are looking at. The assistant sees the objects in view, never your data or "
                                 "your secrets."),
        content);
    hint_->setContentsMargins(0, 0, 0, 12);
    list_->addWidget(hint_);
    list_->addStretch(1);
    conversation_->setWidget(content);
    grid->addWidget(conversation_, 1);

    error_ = new QLabel(body_);
    grid->addWidget(error_);

    QHBoxLayout* ask = Row(grid, 8);
    question_ = new QPlainTextEdit(body_);
    question_->setObjectName(QStringLiteral("Question"));
    question_->setAccessibleName(QStringLiteral("Question"));
    question_->setPlaceholderText(QStringLiteral("Ask the assistant. Ctrl+Enter sends."));
    question_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    question_->setTabChangesFocus(true);
    question_->setMaximumHeight(120);
    question_->installEventFilter(this);
    ask->addWidget(question_, 1);
    ask_ = new QPushButton(QStringLiteral("Ask"), body_);
    StyleClass::Add(ask_, QStringLiteral("accent"));
    stop_ = new QPushButton(QStringLiteral("Stop"), body_);
    ask->addWidget(ask_, 0, Qt::AlignBottom);
    ask->addWidget(stop_, 0, Qt::AlignBottom);

    Bind();
}

void AssistantPanel::Bind()
{
    AssistantViewModel* vm = viewModel_;
    if (!vm) {
        using_->hide();
        hint_->hide();
        error_->hide();
        stop_->hide();
        question_->setEnabled(false);
        ask_->setEnabled(false);
        clear_->setEnabled(false);
        return;
    }
    Bind::Text(using_, vm->Using);
    Bind::Visible(using_, vm->IsSetUp);
    Bind::Command(clear_, vm->ClearCommand());
    Bind::Visible(card_, vm->IsSetUp, [](bool setUp) { return !setUp; });
    auto showHint = [this, vm] { hint_->setVisible(vm->IsSetUp.Get() && vm->IsEmpty.Get()); };
    showHint();
    vm->IsSetUp.OnChanged(hint_, showHint);
    vm->IsEmpty.OnChanged(hint_, showHint);
    Bind::ErrorLine(error_, vm->Error);
    Bind::TwoWayText(question_, vm->Input);
    Bind::Enabled(question_, vm->IsSetUp);
    Bind::Command(ask_, vm->SendCommand());
    Bind::Visible(ask_, vm->IsBusy, [](bool busy) { return !busy; });
    Bind::Command(stop_, vm->AskCancelCommand());
    Bind::Visible(stop_, vm->IsBusy);

    const QPointer<AssistantViewModel> guard(vm);
    FrameFold* fold = fold_;
    bubbles_ = ItemWidgets::Follow<AssistantMessageViewModel*>(
        list_, vm->Messages,
        [this, guard, fold](AssistantMessageViewModel* const& message) -> QWidget* {
            const QPointer<AssistantMessageViewModel> bubble(message);
            return new AssistantBubble(
                message, fold,
                [this, guard, bubble] { Copy([guard, bubble] { if (guard && bubble) guard->Copy(bubble); }); },
                [this, guard](const QString& text) { Copy([guard, text] { if (guard) guard->CopyText(text); }); });
        },
        {}, 2);
    auto scroll = [this] { QTimer::singleShot(0, this, &AssistantPanel::ScrollToEnd); };
    connect(&vm->Messages, &ViewModels::ObservableListSignals::Inserted, body_, scroll);
    connect(&vm->Messages, &ViewModels::ObservableListSignals::Removed, body_, scroll);
    connect(&vm->Messages, &ViewModels::ObservableListSignals::Reset, body_, scroll);
    if (isVisible())
        scroll();
    else
        scrollWhenShown_ = true;
}

void AssistantPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(scrollWhenShown_, false))
        QTimer::singleShot(0, this, &AssistantPanel::ScrollToEnd);
}

void AssistantPanel::Copy(const std::function<void()>& copy)
{
    // No clipboard tool is a message on the error line, not a crash.
    try {
        copy();
    } catch (const Core::Exception&) {
        if (viewModel_)
            viewModel_->Error.Set(ViewModels::AssistantFailureText(std::current_exception()));
    }
}

void AssistantPanel::ScrollToEnd()
{
    if (!conversation_)
        return;
    // A new bubble's height climbs one layout level per pending layout request, so the
    // requests are run here until the range stops changing; the end read before that is
    // not the end the list settles at.
    QScrollBar* bar = conversation_->verticalScrollBar();
    int before = -1;
    for (int round = 0; round < 16 && bar->maximum() != before; ++round) {
        before = bar->maximum();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        conversation_->widget()->adjustSize();
    }
    bar->setValue(bar->maximum());
}

AssistantBubble* AssistantPanel::BubbleAt(int index) const
{
    return bubbles_ ? qobject_cast<AssistantBubble*>(bubbles_->WidgetAt(index)) : nullptr;
}

void AssistantPanel::FlushFrame() { fold_->Flush(); }

bool AssistantPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == question_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            if (viewModel_ && viewModel_->SendCommand()->CanExecute())
                viewModel_->SendCommand()->Execute();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> AssistantPanel::OnSettings()
{
    QPointer<AssistantPanel> self(this);
    QPointer<AssistantViewModel> vm(viewModel_);
    QWidget* owner = window();
    if (!vm || !owner || !owner->isWindow())
        co_return;
    auto* dialog = new AssistantSettingsWindow(new ViewModels::AssistantSettingsViewModel(vm->Service()), owner);
    dialog->ViewModel()->setParent(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await dialog->ShowModalAsync();
    if (vm)
        vm->Refresh();
    if (self && self->question_)
        self->question_->setFocus();
}

} // namespace Tarnwick::Desktop::Views
