#pragma once

#include "core/Exception.h"

namespace Tarnwick::Core::Identity {

// The OS secret store cannot be reached, read or written. Always the same message; the
// cause is the inner failure.
class SecureStoreUnavailableException : public Exception {
public:
    explicit SecureStoreUnavailableException(std::exception_ptr inner);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.Identity.SecureStoreUnavailableException"); }

    static QString Text();
};

} // namespace Tarnwick::Core::Identity
