#pragma once

#include "core/Text.h"

namespace Tarnwick::Assistant::Providers {

// One server-sent event.
struct SseEvent {
    // The event's type from its "event:" line.
    Core::OptionalText Name;
    // Its "data:" lines joined by line feeds.
    QString Data;
    // Set by the reader on an event after which the body is known to have ended.
    bool Last = false;

    QString ToString() const
    {
        return Core::RecordText(u"SseEvent").Add(u"Name", Name).Add(u"Data", Data).Add(u"Last", Last).ToString();
    }
    friend bool operator==(const SseEvent&, const SseEvent&) = default;
};

} // namespace Tarnwick::Assistant::Providers
