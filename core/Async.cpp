#include "core/Async.h"

namespace Tarnwick::Core::Detail {

void RethrowUnwrapped(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
}

} // namespace Tarnwick::Core::Detail
