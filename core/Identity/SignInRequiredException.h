#pragma once

#include "core/Exception.h"

namespace Tarnwick::Core::Identity {

// Nobody has signed in yet and the caller may not open the browser by itself.
class SignInRequiredException : public Exception {
public:
    SignInRequiredException();
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.Identity.SignInRequiredException"); }
};

} // namespace Tarnwick::Core::Identity
