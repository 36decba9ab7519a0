#pragma once

#include "assistant/AssistantMessage.h"
#include "core/Cancellation.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Desktop::ViewModels {

// The tools a host offers the assistant, and how one call of them runs.
struct AssistantActions {
    using RunFunction = std::function<QCoro::Task<QString>(Assistant::AssistantCall, Core::CancellationToken)>;

    // Sent to the model in this order.
    Assistant::AssistantActionList Offered;
    // Runs one call and gives the result text that goes back to the model.
    RunFunction Run;
};

} // namespace Tarnwick::Desktop::ViewModels
