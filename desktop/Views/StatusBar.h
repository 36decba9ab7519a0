#pragma once

#include "desktop/Views/StatusHub.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;

namespace Tarnwick::Desktop::Views {

// The bar at the foot of a window: a running progress bar while any busy note of the
// window is busy, what is being done, and the last status message.
class StatusBar final : public QWidget {
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    // Extra controls at the right end of the bar; the bar takes ownership.
    QWidget* Tools() const { return tools_; }
    void SetTools(QWidget* tools);

    QProgressBar* Bar() const { return bar_; }
    QLabel* DoingText() const { return doingText_; }
    QLabel* MessageText() const { return messageText_; }

private:
    void Rejoin();
    void OnChanged();

    QFrame* border_;
    QProgressBar* bar_;
    QLabel* doingText_;
    QLabel* messageText_;
    QHBoxLayout* toolsHost_;
    QPointer<QWidget> tools_;
    QPointer<StatusHub> hub_;
    QMetaObject::Connection hubConnection_;
    AncestorWatch watch_;
};

} // namespace Tarnwick::Desktop::Views
