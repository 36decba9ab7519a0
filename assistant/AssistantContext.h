#pragma once

#include "assistant/AssistantMessage.h"

#include <optional>

namespace Tarnwick::Assistant {

// What the user is looking at, built by the host before every request.
struct AssistantContext {
    Core::OptionalText Tool{};
    Core::OptionalText Platform{};
    Core::OptionalText Dialect{};
    Core::OptionalText SignedInAs{};
    Core::OptionalText Server{};
    Core::OptionalText Database{};
    Core::OptionalText Target{};
    Core::OptionalText Selection{};
    Core::OptionalText Objects{};
    Core::OptionalText Differences{};
    Core::OptionalText Statistics{};
    Core::OptionalText Rules{};
    Core::OptionalText Output{};

    QString ToString() const;
    friend bool operator==(const AssistantContext&, const AssistantContext&) = default;
};

// One question (or follow-up with action results) from the host.
struct AssistantRequest {
    AssistantContext Context;
    // Oldest first.
    AssistantMessages History;
    // The user's question; empty on follow-ups that carry action results.
    QString Task;
    std::optional<AssistantActionList> Actions;

    QString ToString() const;
    friend bool operator==(const AssistantRequest&, const AssistantRequest&) = default;
};

} // namespace Tarnwick::Assistant
