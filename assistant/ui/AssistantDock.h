#pragma once

#include "assistant/ui/AssistantViewModel.h"

#include <QPointer>
#include <QWidget>


namespace Tarnwick::Desktop::Views {

class AssistantPanel;
class AssistantWindow;

// The drag thumb on the left edge of the dock: 6 wide, the left-right resize cursor,
// shaded while the pointer is over it and darker while it is pressed.
class DockHandle : public QWidget {
    Q_OBJECT

public:
    explicit DockHandle(QWidget* parent = nullptr);

Q_SIGNALS:
    // The horizontal movement since the last report, in device-independent pixels.
    void DragDelta(double dx);
    void DragCompleted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool hovered_ = false;
    bool pressed_ = false;
    double lastX_ = 0;
};

// The assistant's column at the right of the main window: a panel behind a drag thumb,
// its width kept in "assistant-dock.txt" in the data folder, and the pop-out into a
// window of its own and back.
class AssistantDock : public QWidget {
    Q_OBJECT

public:
    explicit AssistantDock(QWidget* parent = nullptr);
    // With the width file at that path (tests).
    AssistantDock(const QString& widthFile, QWidget* parent);
    ~AssistantDock() override;

    // The conversation shown; passed on to the docked panel. Not owned.
    ViewModels::AssistantViewModel* Assistant() const noexcept { return assistant_; }
    void SetAssistant(ViewModels::AssistantViewModel* assistant);

    QWidget* Frame() const noexcept { return frame_; }
    DockHandle* Handle() const noexcept { return handle_; }
    AssistantPanel* Panel() const noexcept { return panel_; }
    AssistantWindow* PoppedOut() const noexcept { return window_; }

    // The column's width (0 while popped out).
    double Width() const noexcept { return width_; }
    const QString& WidthFile() const noexcept { return widthFile_; }

    static constexpr double DefaultWidth = 400;
    static constexpr double MinimumWidth = 300;
    // The width in the file, or 400 when there is none or it is not a usable number.
    static double LoadWidth(const QString& path);
    // Writes the width rounded to a whole number (halves to even); failures are ignored.
    static void SaveWidth(const QString& path, double width);

    void OnDragDelta(double dx);
    void OnDragCompleted();
    void OnPopOut();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void SetWidth(double width);
    void OnWindowClosed();

    QString widthFile_;
    QPointer<ViewModels::AssistantViewModel> assistant_;
    QWidget* frame_;
    DockHandle* handle_;
    AssistantPanel* panel_;
    QPointer<AssistantWindow> window_;
    double width_ = DefaultWidth;
    double restoreWidth_ = DefaultWidth;
};

} // namespace Tarnwick::Desktop::Views
