#pragma once

#include <QString>

#include <exception>

namespace Tarnwick::Desktop::ViewModels {

// What the assistant's views show for a failure: an assistant failure's own sentence,
// else the frame's one-line text of it (which also logs it).
QString AssistantFailureText(const std::exception_ptr& failure);

} // namespace Tarnwick::Desktop::ViewModels
