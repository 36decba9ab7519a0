#include "core/RequestFailedException.h"

namespace Tarnwick::Core {

RequestFailedException::RequestFailedException(int status, QString message, OptionalText errorCode, std::exception_ptr inner)
    : Exception(std::move(message), std::move(inner))
    , status_(status)
    , errorCode_(std::move(errorCode))
{
}

} // namespace Tarnwick::Core
