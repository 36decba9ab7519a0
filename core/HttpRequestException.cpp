#include "core/HttpRequestException.h"

namespace Tarnwick::Core {

HttpRequestException::HttpRequestException(QString message, bool timedOut)
    : Exception(std::move(message))
    , timedOut_(timedOut)
{
}

} // namespace Tarnwick::Core
