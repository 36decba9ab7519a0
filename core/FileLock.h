#pragma once

#include <QString>

namespace Tarnwick::Core {

// An advisory lock on a file of its own, taken once when the object is made and held
// while it lives. It is bound to the open file, not to the process's other handles, so
// two objects of one process exclude each other as two processes do; and the kernel
// drops it however the process ends, so a crash never leaves it taken.
class FileLock {
public:
    enum class State {
        // This object holds the lock.
        Held,
        // Another holder has it; this object holds nothing.
        HeldElsewhere,
        // The lock file could not be made or opened for writing: the folder or the file
        // system is read-only, or access is denied. This object holds nothing.
        NotWritable,
        // The lock file could not be made or locked otherwise (a missing folder, a file
        // system without locks); this object holds nothing.
        Unavailable,
    };

    // Tries once, without waiting. The lock file is created when missing, readable by
    // the user alone; it is left in place afterwards.
    explicit FileLock(const QString& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State Status() const noexcept { return state_; }
    bool IsHeld() const noexcept { return state_ == State::Held; }
    bool IsHeldElsewhere() const noexcept { return state_ == State::HeldElsewhere; }
    // The system's error of the call that failed (errno), or 0.
    int Failure() const noexcept { return failure_; }

private:
    int fd_ = -1;
    State state_ = State::Unavailable;
    int failure_ = 0;
};

} // namespace Tarnwick::Core
