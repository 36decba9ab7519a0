#pragma once

#include "core/Cancellation.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

namespace Tarnwick::Core {

// Files that must never be half written. The content goes to
// "<path>.<32 lower-case hex digits>.tmp" in the target's own folder, is flushed to the
// disk, and the temporary file is renamed over the target in one step. The temporary
// file is removed on every path, after a failure or a cancel too, so a failed write
// leaves the old file as it was. The temporary file is the user's alone (0600) from its
// first byte and gets the file's final rights only once its content is whole, just before
// the rename. The folder is not made: a missing folder fails.
namespace AtomicFile {

// Who may read and change the file written.
enum class Access {
    // A new file ends with the process's usual rights (the umask decides); a file that is
    // replaced keeps its own: scripts and project files the user keeps and shares.
    Usual,
    // The user alone (0600), and a replaced file too: the files of the data folder.
    Private,
};

// The name of a new temporary file beside path.
QString TemporaryPathFor(const QString& path);

// Streams the content through fill, which writes into the open temporary file (and
// may check the token as it goes). A failure of fill or of the file system passes on;
// file-system failures are Core::IOException, a stop is OperationCanceled.
void Write(const QString& path, const std::function<void(QFile&)>& fill, CancellationToken token = {},
           Access access = Access::Usual);

// The whole content at once.
void Write(const QString& path, const QByteArray& bytes, CancellationToken token = {}, Access access = Access::Usual);

// Removes the temporary files that writes cut short (a kill, a power cut) left in the
// folder: every "<name>.<32 lower-case hex digits>.tmp". Only a process that knows no
// other one writes there now may call it. Files it cannot remove stay.
void RemoveLeftovers(const QString& folder);

} // namespace AtomicFile

} // namespace Tarnwick::Core
