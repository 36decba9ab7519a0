#pragma once

#include "core/Text.h"

namespace Tarnwick::Assistant::Providers {

// One server-sent event.
struct SseEvent {
    // The event's type from its "event:" line.
    Core::OptionalText Name;
    // Its "data:" lines joined by line feeds.
    QString Data;

    QString ToString() const
    {
        return Core::RecordText(u"SseEvent").Add(u"Name", Name).Add(u"Data", Data).ToString();
    }
    friend bool operator==(const SseEvent&, const SseEvent&) = default;
};

} // namespace Tarnwick::Assistant::Providers
