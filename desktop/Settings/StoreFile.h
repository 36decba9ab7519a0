#pragma once

#include <QString>

namespace Tarnwick::Desktop::Settings {

// How every settings or store file of the application is written and set aside.
namespace StoreFile {

// Replaces the file at path by text (UTF-8, no byte-order mark), whole or not at all,
// through Core::AtomicFile; the folder is made when missing. The file is the user's
// alone (0600), and so is its folder (0700), also when they were there before. A
// failure throws Core::IOException; the target is then the old file or the new one,
// never a part.
void Write(const QString& path, const QString& text);

// Copies the file at path to path + ".damaged", replacing an older copy whole; the copy
// is the user's alone. Never fails: an input/output or access error is swallowed.
void KeepDamaged(const QString& path) noexcept;

} // namespace StoreFile

} // namespace Tarnwick::Desktop::Settings
