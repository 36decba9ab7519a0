#pragma once

#include "assistant/AssistantReply.h"

namespace Tarnwick::Assistant::Providers::ModelOrder {

// Newest release first, those without a release last, then by id (ordinal).
Core::SharedList<AssistantModel> NewestFirst(QList<AssistantModel> models);
// A date and time as a provider writes it; UTC when it carries no offset.
std::optional<QDateTime> ParseTime(const QString& text);

} // namespace Tarnwick::Assistant::Providers::ModelOrder
