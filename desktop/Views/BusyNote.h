#pragma once

#include "core/Text.h"
#include "desktop/Views/StatusHub.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;

namespace Tarnwick::Desktop::Views {

// Shows that work is under way: a small running progress bar and an optional line of
// text. While it is visible inside a window, that window counts as busy (the wait
// pointer shows), and a window with a status bar shows the busy state there instead:
// the note then steps aside for good, hidden so that it takes no room in its layout,
// while what it is asked to show still counts.
class BusyNote final : public QWidget {
    Q_OBJECT

public:
    explicit BusyNote(QWidget* parent = nullptr);
    ~BusyNote() override;

    const Core::OptionalText& Text() const { return text_; }
    void SetText(const Core::OptionalText& text);

    // How many busy notes are busy in the window now.
    static int Showing(const QWidget* topLevel);

    QWidget* Body() const { return body_; }
    QLabel* Note() const { return note_; }
    QProgressBar* Bar() const { return bar_; }

    // Shown or hidden as asked; stepped aside, it stays hidden and counts as asked.
    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;

private:
    void Count();
    void OnHubChanged();
    static void Change(QWidget* topLevel, int delta);

    Core::OptionalText text_;
    QWidget* body_;
    QProgressBar* bar_;
    QLabel* note_;
    QPointer<QWidget> countedOn_;
    QPointer<StatusHub> hub_;
    QMetaObject::Connection hubConnection_;
    // What show and hide last asked for; none until the first ask.
    std::optional<bool> asked_;
    bool aside_ = false;
    AncestorWatch watch_;
};

} // namespace Tarnwick::Desktop::Views
