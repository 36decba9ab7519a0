#include "core/FileLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Tarnwick::Core {

FileLock::FileLock(const QString& path)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        failure_ = errno;
        state_ = failure_ == EACCES || failure_ == EPERM || failure_ == EROFS ? State::NotWritable : State::Unavailable;
        return;
    }
    // flock, not fcntl: a record lock would not keep two holders of one process apart.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Held;
        return;
    }
    failure_ = errno;
    state_ = failure_ == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
    ::close(fd_);
    fd_ = -1;
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace Tarnwick::Core
