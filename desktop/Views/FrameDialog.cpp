#include "desktop/Views/FrameDialog.h"

#include "desktop/Views/StyleClass.h"

#include <QEvent>
#include <QFuture>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

#include <memory>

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
    setFixedWidth(width);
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
    // A promise rather than waiting on the finished signal: the dialog may be destroyed
    // while open (its owner closed), and the waiter must still come back.
    auto promise = std::make_shared<QPromise<std::optional<bool>>>();
    auto settled = std::make_shared<bool>(false);
    QFuture<std::optional<bool>> future = promise->future();
    promise->start();
    auto settle = [promise, settled](std::optional<bool> result) {
        if (*settled)
            return;
        *settled = true;
        promise->addResult(result);
        promise->finish();
    };
    QPointer<FrameDialog> self(this);
    auto finished = connect(this, &QDialog::finished, this, [this, settle](int) { settle(result_); });
    auto destroyed = connect(this, &QObject::destroyed, [settle](QObject*) { settle(std::nullopt); });
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    const std::optional<bool> result = co_await future;
    if (self) {
        disconnect(finished);
        disconnect(destroyed);
    }
    co_return result;
}

void FrameDialog::FitHeight()
{
    QLayout* layout = this->layout();
    if (!layout)
        return;
    const int w = width();
    int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
    h = qMax(h, layout->totalMinimumSize().height());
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
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* screen = this->screen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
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
