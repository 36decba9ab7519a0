#pragma once

#include <QString>

#include <exception>

namespace Tarnwick::Desktop::Errors {

// The one line that a view model shows for a failure.
namespace ErrorText {

// Logs the failure (area "Screen", "What the screen shows"; only while the diagnostic
// log is on, scrubbed like every entry) and returns its message, its control characters
// made showable (Core::ShowableText), since messages often carry a server's words. A
// cloud service's request failure (Core::RequestFailedException) is cut to its first
// trimmed line, at most 400 characters and "...", or becomes a sentence on the vault's
// firewall when the service reports that it refused the caller's address. Never fails.
QString Short(const std::exception_ptr& failure) noexcept;

} // namespace ErrorText

} // namespace Tarnwick::Desktop::Errors
