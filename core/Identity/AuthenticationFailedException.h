#pragma once

#include "core/Exception.h"

namespace Tarnwick::Core::Identity {

// A token could not be got: the sign-in service or the command-line tool refused or
// failed. The message never holds a token.
class AuthenticationFailedException : public Exception {
public:
    using Exception::Exception;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.Identity.AuthenticationFailedException"); }
};

} // namespace Tarnwick::Core::Identity
