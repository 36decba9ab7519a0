#include "assistant/ui/AssistantDock.h"

#include "assistant/ui/AssistantPanel.h"
#include "assistant/ui/AssistantWindow.h"
#include "core/Exception.h"
#include "core/TarnwickPaths.h"
#include "desktop/Settings/StoreFile.h"
#include "desktop/Views/StyleClass.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <limits>

namespace Tarnwick::Desktop::Views {

namespace {
QString DefaultWidthFile()
{
    try {
        return QDir(Core::TarnwickPaths::AppDataFolder()).filePath(QStringLiteral("assistant-dock.txt"));
    } catch (const Core::Exception&) {
        // No home folder: the width is simply not kept.
        return QString();
    }
}
} // namespace

DockHandle::DockHandle(QWidget* parent)
    : QWidget(parent)
{
    StyleClass::Add(this, QStringLiteral("handle"));
    setFixedWidth(6);
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Resize the assistant"));
}

void DockHandle::paintEvent(QPaintEvent*)
{
    if (!hovered_ && !pressed_)
        return;
    QColor shade = palette().color(QPalette::WindowText);
    shade.setAlphaF(pressed_ ? 0.4f : 0.2f);
    QPainter(this).fillRect(rect(), shade);
}

void DockHandle::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void DockHandle::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

void DockHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    lastX_ = event->globalPosition().x();
    update();
}

void DockHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_)
        return;
    const double x = event->globalPosition().x();
    const double dx = x - lastX_;
    lastX_ = x;
    if (dx != 0)
        Q_EMIT DragDelta(dx);
}

void DockHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    update();
    Q_EMIT DragCompleted();
}

AssistantDock::AssistantDock(QWidget* parent)
    : AssistantDock(DefaultWidthFile(), parent)
{
}

AssistantDock::AssistantDock(const QString& widthFile, QWidget* parent)
    : QWidget(parent)
    , widthFile_(widthFile)
    , frame_(new QFrame(this))
    , handle_(new DockHandle(frame_))
    , panel_(new AssistantPanel(frame_))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame_);
    frame_->setObjectName(QStringLiteral("Frame"));
    handle_->setObjectName(QStringLiteral("Handle"));
    panel_->setObjectName(QStringLiteral("Panel"));
    // The frame's one border is the line on its left, drawn by the handle's column.
    auto* columns = new QHBoxLayout(frame_);
    columns->setContentsMargins(1, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(handle_);
    columns->addWidget(panel_, 1);
    frame_->setAutoFillBackground(false);
    panel_->SetCanPopOut(true);
    connect(handle_, &DockHandle::DragDelta, this, &AssistantDock::OnDragDelta);
    connect(handle_, &DockHandle::DragCompleted, this, &AssistantDock::OnDragCompleted);
    connect(panel_, &AssistantPanel::PopOutRequested, this, &AssistantDock::OnPopOut);
    SetWidth(widthFile_.isEmpty() ? DefaultWidth : LoadWidth(widthFile_));
}

AssistantDock::~AssistantDock()
{
    // Leaving the window closes a popped-out conversation with it.
    if (window_)
        delete window_.data();
}

void AssistantDock::SetAssistant(ViewModels::AssistantViewModel* assistant)
{
    if (assistant_ == assistant)
        return;
    assistant_ = assistant;
    panel_->SetViewModel(assistant);
}

void AssistantDock::SetWidth(double width)
{
    width_ = width;
    setFixedWidth(int(std::lround(width)));
}

double AssistantDock::LoadWidth(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return DefaultWidth;
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    QLocale invariant(QLocale::C);
    invariant.setNumberOptions(QLocale::DefaultNumberOptions);
    bool ok = false;
    const double width = invariant.toDouble(text, &ok);
    // An infinite width would pass the lower bound; it is as unusable as letters.
    if (!ok || !std::isfinite(width) || width < MinimumWidth)
        return DefaultWidth;
    return width;
}

void AssistantDock::SaveWidth(const QString& path, double width)
{
    if (path.isEmpty() || !std::isfinite(width))
        return;
    // nearbyint in the default rounding mode rounds halves to even: 600.5 gives 600.
    const double whole = std::nearbyint(width);
    try {
        Settings::StoreFile::Write(path, QString::number(qint64(whole)));
    } catch (const Core::Exception&) {
        // The width in use stays; the next drag tries again.
    }
}

void AssistantDock::OnDragDelta(double dx)
{
    if (window_)
        return;
    double upper = std::numeric_limits<double>::infinity();
    if (parentWidget())
        upper = std::max(MinimumWidth, double(window()->width()) - 360);
    SetWidth(std::clamp(width_ - dx, MinimumWidth, upper));
}

void AssistantDock::OnDragCompleted()
{
    if (!window_)
        SaveWidth(widthFile_, width_);
}

void AssistantDock::OnPopOut()
{
    if (window_) {
        window_->raise();
        window_->activateWindow();
        return;
    }
    QWidget* owner = parentWidget() ? window() : nullptr;
    auto* popped = new AssistantWindow(owner);
    popped->Panel()->SetViewModel(assistant_);
    window_ = popped;
    connect(popped, &AssistantWindow::Closed, this, &AssistantDock::OnWindowClosed);
    restoreWidth_ = width_;
    frame_->hide();
    SetWidth(0);
    popped->show();
}

void AssistantDock::OnWindowClosed()
{
    window_ = nullptr;
    frame_->show();
    SetWidth(restoreWidth_);
}

void AssistantDock::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hidden on purpose (the main window hides the assistant), not by minimising.
    if (isHidden() && window_)
        window_->close();
}

} // namespace Tarnwick::Desktop::Views
