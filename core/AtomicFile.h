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
// leaves the old file as it was. The folder is not made: a missing folder fails.
// A file that is replaced keeps its permission bits.
namespace AtomicFile {

// The name of a new temporary file beside path.
QString TemporaryPathFor(const QString& path);

// Streams the content through fill, which writes into the open temporary file (and
// may check the token as it goes). A failure of fill or of the file system passes on;
// file-system failures are Core::IOException, a stop is OperationCanceled.
void Write(const QString& path, const std::function<void(QFile&)>& fill, CancellationToken token = {});

// The whole content at once.
void Write(const QString& path, const QByteArray& bytes, CancellationToken token = {});

} // namespace AtomicFile

} // namespace Tarnwick::Core
