#pragma once

#include <QString>

namespace Tarnwick::Core::Http {

// The standard reason phrase of an HTTP status (RFC 9110, and 429 of RFC 6585), for
// answers that carry none (HTTP/2 never does); none outside that list.
std::optional<QString> StandardReasonPhrase(int status);

} // namespace Tarnwick::Core::Http
