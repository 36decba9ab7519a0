#pragma once

#include "assistant/AssistantSettings.h"

#include <optional>

namespace Tarnwick::Assistant {

// The record kept in assistant.json; members in file order.
struct AssistantSettingsFile {
    Core::OptionalText Provider;
    Core::OptionalText Endpoint;
    Core::OptionalText Model;

    friend bool operator==(const AssistantSettingsFile&, const AssistantSettingsFile&) = default;
};

// assistant.json: provider, endpoint and model. Read again on every Load, so a set-up
// saved elsewhere (or edited by hand) is used by the next question.
class AssistantSettingsStore {
public:
    explicit AssistantSettingsStore(QString path)
        : Path(std::move(path))
    {
    }

    // The full path of assistant.json.
    QString Path;

    // The saved settings, unchecked; none when the assistant is not set up (no file,
    // not JSON, not the expected shape, or no known provider). The file is left as it is.
    // Other read failures throw Core::IOException.
    std::optional<AssistantSettings> Load() const;
    // Checks, writes (whole or not at all) and returns the checked settings.
    AssistantSettings Save(const AssistantSettings& settings) const;

    // The file's text for checked settings: two-space JSON and a final line feed.
    static QString Text(const AssistantSettings& checked);
};

} // namespace Tarnwick::Assistant
