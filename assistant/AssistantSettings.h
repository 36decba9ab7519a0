#pragma once

#include "core/Text.h"

#include <QString>
#include <optional>

namespace Tarnwick::Assistant {

enum class AssistantProvider : qint32 {
    // The Messages API.
    Anthropic = 0,
    // The Chat Completions API.
    OpenAI = 1,
};

// Which provider, endpoint and model the assistant uses.
struct AssistantSettings {
    AssistantProvider Provider = AssistantProvider::Anthropic;
    // The base address of the provider's API when it is not the provider's own.
    Core::OptionalText Endpoint;
    QString Model;

    // The provider's own public base address when no endpoint is set; otherwise the
    // endpoint trimmed and without trailing "/".
    QString EndpointOrDefault() const;
    QString ProviderName() const { return NameOf(Provider); }

    // "Anthropic" or "OpenAI"; any value other than OpenAI counts as Anthropic.
    static QString NameOf(AssistantProvider provider);
    // "anthropic" and "claude" (trimmed, any case) give Anthropic, "openai" OpenAI.
    static std::optional<AssistantProvider> Parse(const Core::OptionalText& text);
    // The provider's own public base address.
    static QString DefaultEndpoint(AssistantProvider provider);

    // A validated, trimmed copy; an AssistantException says what is wrong.
    AssistantSettings Checked() const;

    QString ToString() const;
    friend bool operator==(const AssistantSettings&, const AssistantSettings&) = default;
};

} // namespace Tarnwick::Assistant
