#pragma once

#include "core/Exception.h"

namespace Tarnwick::Core::Identity {

// The remembered sign-in can no longer give tokens silently (no refresh token, the
// sign-in service withdrew or expired it, or it belongs to another authority) and the
// browser may not open by itself.
class AuthenticationRequiredException : public Exception {
public:
    AuthenticationRequiredException()
        : Exception(QStringLiteral("Your sign-in has expired or was withdrawn. Sign in to Tarnwick again."))
    {
    }
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.Identity.AuthenticationRequiredException"); }
};

} // namespace Tarnwick::Core::Identity
