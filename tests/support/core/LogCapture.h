#pragma once

#include <QStringList>
#include <QTemporaryDir>

namespace Tarnwick::Testing {

// Turns the process's diagnostic log on into a folder of its own for as long as it
// lives, and reads back what was written.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every entry so far, without its time stamp ("[Area] message"), continuation
    // lines joined to their entry.
    QStringList Entries() const;
    // The entries of one area, without the area.
    QStringList Entries(const QString& area) const;
    // The whole file.
    QString Text() const;
    // The log file itself.
    QString Path() const { return path_; }

private:
    QTemporaryDir folder_;
    QString path_;
};

} // namespace Tarnwick::Testing
