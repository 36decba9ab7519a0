#pragma once

#include <QString>

namespace Tarnwick::Assistant {

// The one system prompt of every request, for both providers.
const QString& SystemPrompt();

} // namespace Tarnwick::Assistant
