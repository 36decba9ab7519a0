#pragma once

#include "workspace/ComparisonList.h"
#include "workspace/DeployDefaults.h"
#include "workspace/SavedComparison.h"

#include "core/FileLock.h"
#include "core/SharedList.h"
#include "core/Text.h"
#include "sql/SqlTarget.h"

#include <QString>
#include <exception>
#include <memory>

namespace Tarnwick::SchemaCompare::Desktop {

// The user's saved comparisons and deploy choices, kept in one small JSON file that is
// rewritten whole, atomically, on every change. The list in memory changes only after
// its file was written.
//
// The store never destroys the only copy of the list: a file it cannot parse is
// written over only once a copy of it sits beside it under ".damaged", and a file it
// cannot read at all (or whose copy failed) leaves the store empty and read-only for
// the rest of the run, every write failing with a sentence that says so.
//
// One store at a time owns a list: it holds a lock on the file beside it (the path +
// ".lock") for as long as it lives, taken when it starts, or at its first write when
// the folder is not there yet. A store that finds the lock taken (another window of the
// application, or another store of this process) shows the list as it was read but
// never writes it: otherwise each would write the list it holds in memory over the
// other's changes. The owner also removes the temporary files that writes cut short
// left in the folder.
//
// A folder in which the store cannot write (read-only, on a read-only file system, or
// where the lock file may not be made or opened) is found when the store starts, so
// that nothing the user does there is lost at a write that was bound to fail: the store
// shows the list and refuses to write, like one whose list is held elsewhere.
class ComparisonStore {
public:
    explicit ComparisonStore(QString path);
    ~ComparisonStore();
    ComparisonStore(const ComparisonStore&) = delete;
    ComparisonStore& operator=(const ComparisonStore&) = delete;

    const QString& Path() const noexcept { return path_; }
    const Core::SharedList<SavedComparison>& Comparisons() const noexcept { return comparisons_; }
    const DeployDefaults& Deploy() const noexcept { return deploy_; }
    // Why the file could not be read at start-up, or null when it could.
    const std::exception_ptr& ReadFailure() const noexcept { return readFailure_; }
    // Another store holds the list, so this one only reads it.
    bool HeldElsewhere() const noexcept { return heldElsewhere_; }
    // Where a file that could not be parsed at start-up was copied to, or none.
    const Core::OptionalText& DamagedCopy() const noexcept { return damagedCopy_; }
    // Why the store cannot write in its folder, as found when it started, or none.
    const Core::OptionalText& NotWritable() const noexcept { return notWritable_; }
    // Whether a write may succeed: the file was read, the folder takes files and no
    // other store holds the list.
    bool CanWrite() const noexcept { return !readFailure_ && !heldElsewhere_ && !notWritable_; }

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

    // The sentence a write fails with while another store holds the list.
    static const QString HeldElsewhereMessage;

private:
    void Write(QList<SavedComparison> comparisons);
    void TakeLock();
    // Whether the folder takes the lock and a new file; the reason when it does not.
    Core::OptionalText FindNotWritable() const;

    QString path_;
    DeployDefaults deploy_;
    Core::SharedList<SavedComparison> comparisons_;
    std::exception_ptr readFailure_;
    std::unique_ptr<Core::FileLock> lock_;
    bool heldElsewhere_ = false;
    Core::OptionalText notWritable_;
    Core::OptionalText damagedCopy_;
};

} // namespace Tarnwick::SchemaCompare::Desktop
