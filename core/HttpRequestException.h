#pragma once

#include "core/Exception.h"

namespace Tarnwick::Core {

// An HTTP request that got no answer: the connection, the name lookup or TLS failed,
// or no answer came in time. The message is ours (method, host and path, what failed,
// the certificate problem); it never holds the query string or a header.
class HttpRequestException : public Exception {
public:
    HttpRequestException(QString message, bool timedOut);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.HttpRequestException"); }
    bool TimedOut() const noexcept { return timedOut_; }

private:
    bool timedOut_;
};

} // namespace Tarnwick::Core
