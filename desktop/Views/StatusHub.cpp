#include "desktop/Views/StatusHub.h"

#include "desktop/Views/BusyNote.h"
#include "desktop/Views/StatusNote.h"

#include <QEvent>
#include <QWidget>

namespace Tarnwick::Desktop::Views {

StatusHub::StatusHub(QWidget* topLevel)
    : QObject(topLevel)
{
    setObjectName(QStringLiteral("StatusHub"));
}

StatusHub* StatusHub::Of(QWidget* topLevel)
{
    if (!topLevel)
        return nullptr;
    if (auto* hub = topLevel->findChild<StatusHub*>(QString(), Qt::FindDirectChildrenOnly))
        return hub;
    return new StatusHub(topLevel);
}

QWidget* StatusHub::TopLevelOf(QWidget* control)
{
    if (!control)
        return nullptr;
    QWidget* top = control->window();
    return top == control ? nullptr : top;
}

StatusNote* StatusHub::Speaker() const
{
    return static_cast<StatusNote*>(speaker_.data());
}

Core::OptionalText StatusHub::Doing() const
{
    for (auto it = busy_.crbegin(); it != busy_.crend(); ++it) {
        const Core::OptionalText& text = (*it)->Text();
        if (!Core::IsNullOrWhiteSpace(text))
            return text;
    }
    return std::nullopt;
}

void StatusHub::Start(BusyNote* note)
{
    busy_.removeAll(note);
    busy_.append(note);
    Raise();
}

bool StatusHub::Remove(BusyNote* note)
{
    return busy_.removeAll(note) > 0;
}

void StatusHub::Say(StatusNote* note, const Core::OptionalText& text)
{
    if (!Core::IsNullOrWhiteSpace(text)) {
        message_ = text;
        speaker_ = note;
    } else if (note && speaker_.data() == static_cast<QObject*>(note)) {
        message_.reset();
        speaker_ = nullptr;
    }
    Raise();
}

AncestorWatch::AncestorWatch(QWidget* control, std::function<void()> changed)
    : QObject(nullptr)
    , control_(control)
    , changed_(std::move(changed))
{
    control_->installEventFilter(this);
    Rewatch();
}

AncestorWatch::~AncestorWatch()
{
    for (const QPointer<QWidget>& widget : watched_) {
        if (widget)
            widget->removeEventFilter(this);
    }
}

void AncestorWatch::Rewatch()
{
    for (const QPointer<QWidget>& widget : watched_) {
        if (widget)
            widget->removeEventFilter(this);
    }
    watched_.clear();
    for (QWidget* up = control_->parentWidget(); up; up = up->parentWidget()) {
        up->installEventFilter(this);
        watched_.append(up);
        if (up->isWindow())
            break;
    }
}

bool AncestorWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        Rewatch();
        changed_();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Tarnwick::Desktop::Views
