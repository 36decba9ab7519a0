#include "desktop/Views/FrameDialog.h"

#include "desktop/Views/ModalDialog.h"
#include "desktop/Views/ScreenFit.h"
#include "desktop/Views/StyleClass.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tarnwick::Desktop::Views {

FrameDialog::FrameDialog(QWidget* owner, const QString& title, int width)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::MSWindowsFixedSizeDialogHint)
    , content_(new QVBoxLayout(this))
{
    setWindowTitle(title);
    setSizeGripEnabled(false);
    content_->setContentsMargins(20, 20, 20, 20);
    // The height is set by FitHeight; the layout must not fight over the window size.
    content_->setSizeConstraint(QLayout::SetNoConstraint);
    SetWidth(width);
    // Once framed, the width and height are capped by the room its own frame leaves.
    ScreenFit::Follow(this, [this] {
        SetWidth(width_);
        FitHeight();
    });
}

void FrameDialog::SetWidth(int width)
{
    width_ = width;
    // The width asked for where it fits; a narrower screen's room where it does not.
    const QSize room = ScreenFit::Room(this);
    setFixedWidth(room.isEmpty() ? width : std::min(width, room.width()));
}

FrameDialog::~FrameDialog() = default;

QHBoxLayout* FrameDialog::ButtonRow()
{
    if (!buttonRow_) {
        buttonRow_ = new QHBoxLayout();
        buttonRow_->setSpacing(10);
        buttonRow_->addStretch(1);
        content_->addLayout(buttonRow_);
    }
    return buttonRow_;
}

QPushButton* FrameDialog::AddButton(const QString& text, ButtonRoles roles, int minimumWidth)
{
    auto* button = new QPushButton(text, this);
    button->setAutoDefault(false);
    if (minimumWidth > 0)
        button->setMinimumWidth(minimumWidth);
    if (roles.testFlag(Accent))
        StyleClass::Add(button, QStringLiteral("accent"));
    ButtonRow()->addWidget(button);
    if (roles.testFlag(Default))
        SetDefaultButton(button);
    if (roles.testFlag(Cancel))
        SetCancelButton(button);
    return button;
}

void FrameDialog::SetDefaultButton(QPushButton* button)
{
    if (defaultButton_ && defaultButton_ != button)
        defaultButton_->setDefault(false);
    defaultButton_ = button;
    if (button) {
        button->setAutoDefault(false);
        button->setDefault(true);
    }
}

void FrameDialog::SetCancelButton(QPushButton* button)
{
    cancelButton_ = button;
    if (button)
        button->setAutoDefault(false);
}

void FrameDialog::CloseWith(bool result)
{
    result_ = result;
    done(result ? QDialog::Accepted : QDialog::Rejected);
}

QCoro::Task<std::optional<bool>> FrameDialog::ShowModalAsync()
{
    return Views::ShowModalAsync<bool>(this, [this] { return result_; });
}

void FrameDialog::FitHeight()
{
    QLayout* layout = this->layout();
    if (!layout)
        return;
    const int w = width();
    int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
    h = qMax(h, layout->totalMinimumSize().height());
    // Never taller than the screen's room: the buttons at the bottom stay on screen.
    const QSize room = ScreenFit::Room(this);
    if (!room.isEmpty())
        h = std::min(h, room.height());
    if (h > 0 && (minimumHeight() != h || maximumHeight() != h))
        setFixedHeight(h);
}

bool FrameDialog::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest)
        FitHeight();
    return handled;
}

void FrameDialog::showEvent(QShowEvent* event)
{
    // A new showing has no result until it closes.
    if (!event->spontaneous())
        result_.reset();
    // The room is known for sure now: the owner is on its screen.
    if (!event->spontaneous())
        SetWidth(width_);
    SwitchOffAutoDefault();
    EqualiseButtonHeights();
    if (layout())
        layout()->activate();
    FitHeight();
    if (!event->spontaneous())
        CentreOnOwner();
    QDialog::showEvent(event);
    if (!event->spontaneous())
        PlaceFirstFocus();
}

void FrameDialog::PlaceFirstFocus()
{
    // Where the keyboard would start: the focus widget, else the first in tab order.
    QWidget* first = focusWidget();
    for (QWidget* w = nextInFocusChain(); !first && w && w != this; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled())
            first = w;
    }
    // A button there would turn Enter into that button (a question's "Yes"); the
    // default button takes the focus instead, so Enter keeps its meaning.
    if (qobject_cast<QPushButton*>(first) && first != defaultButton_ && defaultButton_ && defaultButton_->isEnabled())
        defaultButton_->setFocus(Qt::OtherFocusReason);
}

void FrameDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter on a focused push button presses that button, as the keyboard user who
    // tabbed to it expects; elsewhere QDialog presses the default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused && focused->window() == this && focused->isVisible()) {
            if (focused->isEnabled())
                focused->click();
            event->accept();
            return;
        }
    }
    if (event->matches(QKeySequence::Cancel)) {
        if (cancelButton_ && cancelButton_->isVisible() && cancelButton_->isEnabled())
            cancelButton_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrameDialog::CentreOnOwner()
{
    Views::CentreOnOwner(this);
}

void FrameDialog::EqualiseButtonHeights()
{
    // The buttons of one row stand equally tall, whatever their style class pads.
    const QList<QLayout*> layouts = findChildren<QLayout*>();
    for (QLayout* layout : layouts) {
        QList<QPushButton*> row;
        int height = 0;
        for (int i = 0; i < layout->count(); ++i) {
            auto* button = qobject_cast<QPushButton*>(layout->itemAt(i)->widget());
            if (!button || button->isFlat())
                continue;
            button->setMinimumHeight(0);
            button->ensurePolished();
            row.append(button);
            height = std::max(height, button->sizeHint().height());
        }
        if (row.size() > 1) {
            for (QPushButton* button : row)
                button->setMinimumHeight(height);
        }
    }
}

void FrameDialog::SwitchOffAutoDefault()
{
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->window() != this)
            continue;
        button->setAutoDefault(false);
        if (button != defaultButton_ && button->isDefault())
            button->setDefault(false);
    }
}

} // namespace Tarnwick::Desktop::Views
