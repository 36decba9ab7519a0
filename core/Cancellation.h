#pragma once

#include "core/Exception.h"

#include <stop_token>

namespace Tarnwick::Core {

using CancellationToken = std::stop_token;
using CancellationTokenSource = std::stop_source;

// Raises OperationCanceled when the token asks for a stop.
inline void ThrowIfCancellationRequested(const CancellationToken& token)
{
    if (token.stop_requested())
        throw OperationCanceled();
}

} // namespace Tarnwick::Core
