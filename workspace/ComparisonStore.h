#pragma once

#include "workspace/ComparisonList.h"
#include "workspace/DeployDefaults.h"
#include "workspace/SavedComparison.h"

#include "core/SharedList.h"
#include "sql/SqlTarget.h"

#include <QString>
#include <exception>

namespace Tarnwick::SchemaCompare::Desktop {

// The user's saved comparisons and deploy choices, kept in one small JSON file that is
// rewritten whole, atomically, on every change. The list in memory changes only after
// its file was written.
//
// The store never destroys the only copy of the list: a file it cannot parse is
// written over only once a copy of it sits beside it under ".damaged", and a file it
// cannot read at all (or whose copy failed) leaves the store empty and read-only for
// the rest of the run, every write failing with a sentence that says so.
class ComparisonStore {
public:
    explicit ComparisonStore(QString path);

    const QString& Path() const noexcept { return path_; }
    const Core::SharedList<SavedComparison>& Comparisons() const noexcept { return comparisons_; }
    const DeployDefaults& Deploy() const noexcept { return deploy_; }
    // Why the file could not be read at start-up, or null when it could.
    const std::exception_ptr& ReadFailure() const noexcept { return readFailure_; }

    // Reads the file and sets Deploy from it. A missing, null or unparsable file gives
    // the empty list (an unparsable one is first copied aside). Throws Core::IOException
    // when the file exists but cannot be read, or cannot be copied aside.
    Core::SharedList<SavedComparison> Load();

    // Adds the comparison in place of any entry of the same databases.
    void Save(const SavedComparison& comparison);
    // Drops every entry of the same databases; none is not an error.
    void Remove(const SavedComparison& comparison);
    // Drops the entries of the old comparison's databases and saves the new one, in one
    // write: a failure leaves both the list and the file as they were.
    void Replace(const SavedComparison& old, const SavedComparison& comparison);
    // Deploy takes the choices at once, even when writing them fails.
    void SaveDeployDefaults(const DeployDefaults& defaults);

    // The same two databases: servers and databases trimmed and equal ignoring case.
    // Sign-in, options and patterns do not count.
    static bool Same(const SavedComparison& a, const SavedComparison& b);
    static bool Same(const Sql::SqlTarget& a, const Sql::SqlTarget& b);

private:
    void Write(QList<SavedComparison> comparisons);

    QString path_;
    DeployDefaults deploy_;
    Core::SharedList<SavedComparison> comparisons_;
    std::exception_ptr readFailure_;
};

} // namespace Tarnwick::SchemaCompare::Desktop
