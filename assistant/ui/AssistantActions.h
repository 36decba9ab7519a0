#pragma once

#include "assistant/AssistantMessage.h"
#include "core/Cancellation.h"
#include "core/Text.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Desktop::ViewModels {

// The tools a host offers the assistant, and how one call of them runs.
struct AssistantActions {
    using RunFunction = std::function<QCoro::Task<QString>(Assistant::AssistantCall, Core::CancellationToken)>;

    // A call that changes something, worked out before the user is asked, so that the
    // user approves what will really change and Run changes exactly that.
    struct Prepared {
        // The answer for the model when the call cannot go ahead as asked (a name that
        // matches nothing, or more than one object): nothing is asked, nothing runs.
        Core::OptionalText Refusal;
        // What the waiting bubble shows: what the call changes, object by object.
        QString Changes;
        // Runs what Changes names, once the user says Run.
        std::function<QCoro::Task<QString>(Core::CancellationToken)> Run;
    };
    using PrepareFunction = std::function<Prepared(const Assistant::AssistantCall&)>;

    // Sent to the model in this order.
    Assistant::AssistantActionList Offered;
    // Runs one call and gives the result text that goes back to the model.
    RunFunction Run;
    // For the calls that change something: resolves them before the user's decision.
    // Without it the user decides on the call's arguments and Run runs the call.
    PrepareFunction Prepare;
};

} // namespace Tarnwick::Desktop::ViewModels
