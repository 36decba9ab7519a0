#include "core/Identity/SecureStoreUnavailableException.h"

namespace Tarnwick::Core::Identity {

SecureStoreUnavailableException::SecureStoreUnavailableException(std::exception_ptr inner)
    : Exception(Text(), std::move(inner))
{
}

QString SecureStoreUnavailableException::Text()
{
    return QStringLiteral("Tarnwick keeps your sign-in in the system's secure store, and it cannot be reached. "
                          "On Linux, install and unlock a keyring such as gnome-keyring (libsecret), or use your "
                          "az login instead: turn on \"Use az login\" in Settings.");
}

} // namespace Tarnwick::Core::Identity
