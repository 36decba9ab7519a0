#include "assistant/ui/AssistantWindow.h"

#include "assistant/ui/AssistantPanel.h"
#include "desktop/Views/ScreenFit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QVBoxLayout>

namespace Tarnwick::Desktop::Views {

AssistantWindow::AssistantWindow(QWidget* owner)
    : QWidget(owner, Qt::Window)
    , panel_(new AssistantPanel(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tarnwick AI Assistant"));
    setWindowIcon(QApplication::windowIcon());
    // Within the screen's working area, frame included, however small the screen.
    ScreenFit::Fit(this, QSize(520, 720), QSize(320, 400));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    panel_->setObjectName(QStringLiteral("Panel"));
    panel_->SetCanDock(true);
    layout->addWidget(panel_);
    connect(panel_, &AssistantPanel::DockRequested, this, &QWidget::close);
}

AssistantWindow::~AssistantWindow() = default;

void AssistantWindow::showEvent(QShowEvent* event)
{
    if (!placed_ && parentWidget()) {
        const QWidget* owner = parentWidget()->window();
        move(owner->geometry().center() - rect().center());
        ScreenFit::KeepInside(this);
    }
    placed_ = true;
    QWidget::showEvent(event);
}

void AssistantWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT Closed();
}

} // namespace Tarnwick::Desktop::Views
