#include "desktop/Views/BusyNote.h"

#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/StyleClass.h"

#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Tarnwick::Desktop::Views {

namespace {

constexpr const char* ShowingProperty = "tarnwickBusyShowing";

// The one wait pointer of the process: the arrow with a small busy sign. Kept for the
// life of the process and never destroyed, since it may outlive the application object.
const QCursor& WaitPointer()
{
    static const QCursor* pointer = new QCursor(Qt::BusyCursor);
    return *pointer;
}

} // namespace

BusyNote::BusyNote(QWidget* parent)
    : QWidget(parent)
    , watch_(this, [this] { Count(); })
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("Body"));
    outer->addWidget(body_);
    auto* grid = new QGridLayout(body_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    bar_ = new QProgressBar(body_);
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(90);
    note_ = new QLabel(body_);
    note_->setObjectName(QStringLiteral("Note"));
    note_->setWordWrap(true);
    StyleClass::Add(note_, Styles::ClassName::Muted);
    note_->setVisible(false);
    grid->addWidget(bar_, 0, 0, Qt::AlignVCenter);
    grid->addWidget(note_, 0, 1, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    Count();
}

BusyNote::~BusyNote()
{
    // Leave the window's count as if the note were detached.
    if (countedOn_) {
        Change(countedOn_, -1);
        QObject::disconnect(hubConnection_);
        if (hub_ && hub_->Remove(this))
            hub_->Raise();
    }
}

void BusyNote::SetText(const Core::OptionalText& text)
{
    if (text_ == text)
        return;
    text_ = text;
    note_->setText(Core::ValueOr(text));
    note_->setVisible(!Core::IsNullOrWhiteSpace(text));
    if (countedOn_ && hub_)
        hub_->Raise();
}

int BusyNote::Showing(const QWidget* topLevel)
{
    return topLevel ? topLevel->property(ShowingProperty).toInt() : 0;
}

bool BusyNote::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Show:
    case QEvent::Hide:
        Count();
        break;
    default:
        break;
    }
    return handled;
}

void BusyNote::setVisible(bool visible)
{
    asked_ = visible;
    QWidget::setVisible(visible && !aside_);
    Count();
}

void BusyNote::Count()
{
    // Busy means: inside a window and not hidden on purpose (a note that was never
    // shown or hidden explicitly shows with its window). A note that stepped aside is
    // hidden by itself: what it was asked stands.
    const bool ownVisible = aside_ ? asked_.value_or(true)
                                   : !(testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden));
    QWidget* target = ownVisible ? StatusHub::TopLevelOf(this) : nullptr;
    if (target == countedOn_.data())
        return;
    if (countedOn_) {
        Change(countedOn_, -1);
        QObject::disconnect(hubConnection_);
        if (hub_ && hub_->Remove(this))
            hub_->Raise();
        hub_ = nullptr;
    }
    countedOn_ = target;
    if (target) {
        Change(target, +1);
        hub_ = StatusHub::Of(target);
        hubConnection_ = connect(hub_, &StatusHub::Changed, this, &BusyNote::OnHubChanged);
        hub_->Start(this);
    }
}

void BusyNote::OnHubChanged()
{
    // Once a window has a status bar, the bar shows the busy state for good; the note
    // takes no room (nor the spacing of its layout) while it shows nothing itself.
    if (hub_ && hub_->HasBar() && !aside_) {
        if (!asked_)
            asked_ = !(testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden));
        aside_ = true;
        body_->setVisible(false);
        QWidget::setVisible(false);
    }
}

void BusyNote::Change(QWidget* topLevel, int delta)
{
    const int showing = std::max(Showing(topLevel) + delta, 0);
    topLevel->setProperty(ShowingProperty, showing);
    if (showing == 0)
        topLevel->unsetCursor();
    else
        topLevel->setCursor(WaitPointer());
}

} // namespace Tarnwick::Desktop::Views
