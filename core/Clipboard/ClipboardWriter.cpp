#include "core/Clipboard/ClipboardWriter.h"

#include "core/Exception.h"

#include <QProcess>
#include <QStandardPaths>

#include <optional>

namespace Tarnwick::Core::Clipboard {

namespace {

// The operating system cannot run the program at all: it is not installed, or not
// executable. Such a tool is skipped silently.
struct NotRunnable {};

void RunTool(const QString& program, const QString& arguments, const QString& text)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        throw NotRunnable{};

    QProcess process;
    // The tool's output goes where ours goes: no pipe of ours is held open by a tool
    // that stays in the background to serve the selection. The device is opened for
    // reading and writing: Qt takes a write-only device with channels it does not
    // redirect for a mistake, and says so on its own output.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(found, arguments.split(u' ', Qt::SkipEmptyParts));
    if (!process.waitForStarted(-1)) {
        // The operating system refused to run the file (not executable, not a program
        // it knows how to load): skipped like a missing tool.
        if (process.error() == QProcess::FailedToStart)
            throw NotRunnable{};
        throw InvalidOperationException(QStringLiteral("Could not start ") + program + u'.');
    }

    // The text goes into Qt's write buffer at once; the pipe takes it a piece at a
    // time, so wait until all of it has gone or the tool has really closed its input
    // (it exited, or the pipe broke).
    const QByteArray bytes = text.toUtf8(); // UTF-8, no byte-order mark
    bool pipeBroke = process.write(bytes) != bytes.size();
    while (!pipeBroke && process.bytesToWrite() > 0) {
        if (!process.waitForBytesWritten(-1))
            pipeBroke = process.bytesToWrite() > 0;
    }
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        // On Unix the exit code of a crashed process is the signal that ended it.
        const int signal = process.exitCode();
        throw InvalidOperationException(signal > 0
                ? program + QStringLiteral(" was ended by signal ") + QString::number(signal) + u'.'
                : program + QStringLiteral(" ended abnormally."));
    }
    if (process.exitCode() != 0)
        throw InvalidOperationException(program + QStringLiteral(" failed with exit code ") + QString::number(process.exitCode()) + u'.');
    if (pipeBroke)
        throw IOException(QStringLiteral("The input of ") + program + QStringLiteral(" closed before the whole text was written."));
}

} // namespace

const QList<ClipboardTool>& ClipboardWriter::Tools()
{
    static const QList<ClipboardTool> tools = {
        {QStringLiteral("wl-copy"), QString()},
        {QStringLiteral("xclip"), QStringLiteral("-selection clipboard")},
        {QStringLiteral("xsel"), QStringLiteral("--clipboard --input")},
    };
    return tools;
}

void ClipboardWriter::SetText(const QString& text)
{
    SetTextWithFirst(Tools(), text);
}

void ClipboardWriter::SetTextWithFirst(const QList<ClipboardTool>& tools, const QString& text)
{
    std::optional<QString> lastMessage;
    for (const ClipboardTool& tool : tools) {
        try {
            RunTool(tool.Program, tool.Arguments, text);
            return;
        } catch (const NotRunnable&) {
            continue;
        } catch (const InvalidOperationException& e) {
            lastMessage = e.Message();
        } catch (const IOException& e) {
            lastMessage = e.Message();
        }
    }
    if (lastMessage)
        throw InvalidOperationException(QStringLiteral("No clipboard tool worked. The last said: ") + *lastMessage);
    throw InvalidOperationException(QStringLiteral("No clipboard tool found. Install wl-clipboard (Wayland) or xclip (X11)."));
}

} // namespace Tarnwick::Core::Clipboard
