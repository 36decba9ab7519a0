#pragma once

#include "core/Exception.h"
#include "core/Text.h"

namespace Tarnwick::Core {

// A cloud service answered a request with an error status. The message is the
// service's own and often runs over several lines: the first says what went wrong,
// the rest carries request identifiers and response details.
class RequestFailedException : public Exception {
public:
    RequestFailedException(int status, QString message, OptionalText errorCode = std::nullopt, std::exception_ptr inner = nullptr);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.RequestFailedException"); }

    // The HTTP status code; 0 when the failure came without a response.
    int Status() const noexcept { return status_; }
    // The service's own error code, such as "ForbiddenByFirewall", when it sent one.
    const OptionalText& ErrorCode() const noexcept { return errorCode_; }

private:
    int status_;
    OptionalText errorCode_;
};

} // namespace Tarnwick::Core
