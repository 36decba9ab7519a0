#pragma once

#include <QString>

#include <exception>

namespace Tarnwick::Desktop::ViewModels {

// What the assistant's views show for a failure: an assistant failure's own sentence,
// else the frame's one-line text of it (which also logs it), each character that shows
// nothing or moves the text after it written out as its escape.
QString AssistantFailureText(const std::exception_ptr& failure);

} // namespace Tarnwick::Desktop::ViewModels
