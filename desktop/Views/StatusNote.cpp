#include "desktop/Views/StatusNote.h"

namespace Tarnwick::Desktop::Views {

StatusNote::StatusNote(QWidget* parent)
    : QLabel(parent)
    , watch_(this, [this] { Rejoin(); })
{
    Rejoin();
    Place();
}

StatusNote::~StatusNote()
{
    if (hub_) {
        QObject::disconnect(hubConnection_);
        hub_->Say(this, std::nullopt);
    }
}

void StatusNote::SetText(const Core::OptionalText& text)
{
    if (text_ == text)
        return;
    text_ = text;
    setText(Core::ValueOr(text));
    if (hub_)
        hub_->Say(this, text_);
    Place();
}

void StatusNote::Rejoin()
{
    QWidget* top = StatusHub::TopLevelOf(this);
    StatusHub* next = top ? StatusHub::Of(top) : nullptr;
    if (next == hub_.data())
        return;
    if (hub_) {
        QObject::disconnect(hubConnection_);
        hub_->Say(this, std::nullopt);
        hub_ = nullptr;
    }
    if (next) {
        hub_ = next;
        hubConnection_ = connect(next, &StatusHub::Changed, this, &StatusNote::Place);
        next->Say(this, text_);
    }
    Place();
}

void StatusNote::Place()
{
    // A note without a parent would open as a window of its own if shown.
    if (!parentWidget())
        return;
    setVisible(!Core::IsNullOrWhiteSpace(text_) && (!hub_ || !hub_->HasBar()));
}

} // namespace Tarnwick::Desktop::Views
