#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

namespace Tarnwick::Testing {

// How a run of the current test in a process of its own ended.
struct ThisTestRun {
    bool Finished = false;  // false: it did not start, or did not end within three minutes
    int ExitCode = -1;      // -1 when it did not end normally
    QByteArray Output;      // standard output and error together
};

// Runs the current test again, alone, in a process of its own: started through launcher
// when one is given (such as {"unshare", "--net", "--"}), with this process's environment
// and the entries of extra, which tell the test that it is the inner run. For tests that
// change what a process cannot take back (its network, its mounts) or that end the
// process the way the application does.
ThisTestRun RunThisTestAgain(const QStringList& launcher, const QProcessEnvironment& extra);

} // namespace Tarnwick::Testing
