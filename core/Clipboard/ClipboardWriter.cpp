#include "core/Clipboard/ClipboardWriter.h"

#include "core/Exception.h"

#include <QFileInfo>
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
    // that stays in the background to serve the selection.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(found, arguments.split(u' ', Qt::SkipEmptyParts), QIODevice::WriteOnly);
    if (!process.waitForStarted(-1)) {
        if (process.error() == QProcess::FailedToStart && !QFileInfo(found).isExecutable())
            throw NotRunnable{};
        throw InvalidOperationException(QStringLiteral("Could not start ") + program + u'.');
    }

    const QByteArray bytes = text.toUtf8(); // UTF-8, no byte-order mark
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = process.write(bytes.constData() + written, bytes.size() - written);
        if (n < 0)
            break;
        written += n;
        if (process.bytesToWrite() > 0 && !process.waitForBytesWritten(-1))
            break;
    }
    const bool pipeBroke = written < bytes.size() || process.bytesToWrite() > 0;
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (pipeBroke && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        throw IOException(QStringLiteral("The input of ") + program + QStringLiteral(" closed before the whole text was written."));
    if (process.exitStatus() != QProcess::NormalExit)
        throw InvalidOperationException(program + QStringLiteral(" failed with exit code -1."));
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
