#pragma once

#include "core/Text.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace Tarnwick::Desktop::Views {

class BusyNote;
class StatusNote;

// Where the busy notes, status notes and the status bar of one top-level window meet.
// One per window, made on first request as a child of the window, so it lives exactly
// as long as the window does.
class StatusHub final : public QObject {
    Q_OBJECT

public:
    static StatusHub* Of(QWidget* topLevel);
    // The window a control sits in, or null while it is not inside one (a widget
    // without a parent is its own window, which does not count).
    static QWidget* TopLevelOf(QWidget* control);

    // The notes busy now, the one that started most recently last.
    const QList<BusyNote*>& Busy() const { return busy_; }
    StatusNote* Speaker() const;
    const Core::OptionalText& Message() const { return message_; }
    bool HasBar() const { return hasBar_; }
    void SetHasBar() { hasBar_ = true; }
    // The text of the most recent busy note that has one.
    Core::OptionalText Doing() const;

    // Moves the note to the end of Busy, then raises Changed.
    void Start(BusyNote* note);
    // Takes the note out of Busy; true when it was there. Raises nothing.
    bool Remove(BusyNote* note);
    // A non-blank text becomes the message; a blank one clears it only when it comes
    // from the note that set it. Always raises Changed.
    void Say(StatusNote* note, const Core::OptionalText& text);
    void Raise() { Q_EMIT Changed(); }

Q_SIGNALS:
    void Changed();

private:
    explicit StatusHub(QWidget* topLevel);

    QList<BusyNote*> busy_;
    QPointer<QObject> speaker_;
    Core::OptionalText message_;
    bool hasBar_ = false;
};

// Tells a control when the window it sits in may have changed: its own parent or the
// parent of any widget above it changed. The status controls join and leave their
// window's hub through it.
class AncestorWatch final : public QObject {
public:
    AncestorWatch(QWidget* control, std::function<void()> changed);
    ~AncestorWatch() override;
    // Watches the control's present chain of parents again.
    void Rewatch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* control_;
    std::function<void()> changed_;
    QList<QPointer<QWidget>> watched_;
};

} // namespace Tarnwick::Desktop::Views
