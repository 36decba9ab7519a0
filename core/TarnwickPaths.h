#pragma once

#include <QString>
#include <optional>

namespace Tarnwick::Core {

// The per-user data folder in which every file of the application lives.
class TarnwickPaths {
public:
    // Always an absolute path: $XDG_DATA_HOME/Tarnwick when that variable is absolute,
    // else <home>/.local/share/Tarnwick with the home folder from $HOME (when absolute)
    // or the password database. Computed on every call; the folder is not created.
    // Throws Tarnwick::Core::Exception when no home folder can be found, rather than
    // falling back to the working directory.
    static QString AppDataFolder();
};

// Links to the vendor.
class TarnwickLinks {
public:
    // The support mailbox.
    static QString SupportAddress();
    // "mailto:" + the address, with "?subject=" and the trimmed, percent-encoded
    // subject when one is given.
    static QString SupportMail(const std::optional<QString>& subject = std::nullopt);
};

} // namespace Tarnwick::Core
