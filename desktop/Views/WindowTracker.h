#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace Tarnwick::Desktop::Views {

// Knows the application's open top-level windows in the order they opened, and so
// which window owns the next dialog: the most recently opened window that is still
// open, else the main window, else none. A dialog opened from another dialog is thus
// owned by that dialog, and after it closes the next one goes back to the main window.
//
// A window counts as open from its (non-spontaneous) show until it is hidden, closed or
// destroyed; showing it again moves it to the end. Only real windows and dialogs count,
// never menus, tool tips or other pop-ups. The tracker watches the application through
// an event filter from its first use: call Instance() once at start-up, before the
// first window opens.
class WindowTracker : public QObject {
    Q_OBJECT

public:
    static WindowTracker& Instance();

    // Open windows, the earliest first.
    QList<QWidget*> OpenWindows() const;
    // The last open window, else the main window, else nullptr. Never fails.
    QWidget* Owner() const;
    // The last open window that is visible, else the main window, else nullptr.
    QWidget* LastVisibleOrMain() const;

    QWidget* MainWindow() const { return mainWindow_; }
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }

Q_SIGNALS:
    void WindowsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowTracker();
    ~WindowTracker() override;
    void Prune() const;

    mutable QList<QPointer<QWidget>> windows_;
    QPointer<QWidget> mainWindow_;
};

} // namespace Tarnwick::Desktop::Views
