#include "support/core/ReadOnlyFolder.h"

#include <QFile>

#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tarnwick::Testing {

namespace {

__user_cap_header_struct Header()
{
    // pid 0: the calling thread.
    return {_LINUX_CAPABILITY_VERSION_3, 0};
}

} // namespace

ScopedReadOnlyFolder::ScopedReadOnlyFolder(QString folder)
    : folder_(std::move(folder))
{
    const QByteArray path = QFile::encodeName(folder_);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        throw std::runtime_error("the folder to make read-only is not there: " + folder_.toStdString());
    mode_ = info.st_mode & 07777;
    auto header = Header();
    if (::syscall(SYS_capget, &header, capabilities_.data()) != 0)
        throw std::runtime_error("the thread's capabilities could not be read");
    auto without = capabilities_;
    without[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
    header = Header();
    if (::syscall(SYS_capset, &header, without.data()) != 0)
        throw std::runtime_error("the thread could not give up writing anywhere");
    capabilitiesKept_ = true;
    if (::chmod(path.constData(), mode_ & ~0222u) != 0) {
        header = Header();
        ::syscall(SYS_capset, &header, capabilities_.data());
        throw std::runtime_error("the folder could not be made read-only: " + folder_.toStdString());
    }
}

ScopedReadOnlyFolder::~ScopedReadOnlyFolder()
{
    if (capabilitiesKept_) {
        auto header = Header();
        ::syscall(SYS_capset, &header, capabilities_.data());
    }
    ::chmod(QFile::encodeName(folder_).constData(), mode_);
}

} // namespace Tarnwick::Testing
