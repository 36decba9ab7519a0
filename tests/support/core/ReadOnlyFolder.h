#pragma once

#include <QString>

#include <array>
#include <linux/capability.h>

namespace Tarnwick::Testing {

// A folder that takes no new file while the scope lives, as a read-only folder does for
// its user: it loses its write access, and the calling thread gives up the capability
// that lets root write anywhere (a test run as root would write regardless). The folder's
// mode and the thread's capability come back when the scope ends. Only the calling
// thread is refused: the folder is for code that writes on the thread that made it.
class ScopedReadOnlyFolder {
public:
    explicit ScopedReadOnlyFolder(QString folder);
    ~ScopedReadOnlyFolder();
    ScopedReadOnlyFolder(const ScopedReadOnlyFolder&) = delete;
    ScopedReadOnlyFolder& operator=(const ScopedReadOnlyFolder&) = delete;

private:
    QString folder_;
    unsigned mode_ = 0;
    bool capabilitiesKept_ = false;
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> capabilities_{};
};

} // namespace Tarnwick::Testing
