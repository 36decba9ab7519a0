#include "core/Identity/SignInRequiredException.h"

namespace Tarnwick::Core::Identity {

SignInRequiredException::SignInRequiredException()
    : Exception(QStringLiteral("Sign in to Tarnwick first."))
{
}

} // namespace Tarnwick::Core::Identity
