#include "core/Diagnostics/DiagnosticLog.h"

#include "core/Diagnostics/SecretScrubber.h"
#include "core/Exception.h"
#include "core/PrivateFolder.h"
#include "core/TarnwickPaths.h"
#include "core/Text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>

namespace Tarnwick::Core::Diagnostics {

namespace {

// Logs and crash reports tell what the user works on: their folder is the user's alone.
bool MakeFolder(const QString& folder)
{
    try {
        PrivateFolder::Make(folder);
        return true;
    } catch (const IOException&) {
        return false;
    }
}

struct State {
    std::recursive_mutex lock;
    int fd = -1;
    QString path;
    std::atomic<bool> on{false};
    std::atomic<int> crashCounter{0};
};

State& TheState()
{
    static State state;
    return state;
}

// Closes the open file; the lock is held.
void Close(State& state)
{
    const int fd = state.fd;
    state.fd = -1;
    state.path.clear();
    state.on.store(false);
    if (fd >= 0)
        ::close(fd);
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString LocalStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

QString ArchitectureName()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == u"x86_64")
        return QStringLiteral("X64");
    if (arch == u"i386")
        return QStringLiteral("X86");
    if (arch == u"arm64")
        return QStringLiteral("Arm64");
    if (arch == u"arm")
        return QStringLiteral("Arm");
    return arch;
}

QString OffsetText(int seconds)
{
    const QChar sign = seconds < 0 ? u'-' : u'+';
    seconds = std::abs(seconds);
    return sign + QStringLiteral("%1:%2").arg(seconds / 3600, 2, 10, QChar(u'0')).arg((seconds % 3600) / 60, 2, 10, QChar(u'0'));
}

std::optional<QString> OpenLog(const std::optional<QString>& folder);

// Before the log is first used, the environment may ask for it. The value is never
// written back; the desktop's switch leaves the log on while it asks.
void StartFromEnvironment()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QByteArray value = qgetenv("TARNWICK_DIAGNOSTICS");
        if (!value.isNull() && DiagnosticLog::IsAskedFor(QString::fromLocal8Bit(value)))
            OpenLog(std::nullopt);
    });
}

bool IsWordishLetter(QChar c)
{
    return IsLetterOrDecimalDigit(c) || c == u'.';
}

} // namespace

QString DiagnosticLog::DefaultFolder()
{
    return TarnwickPaths::AppDataFolder() + QStringLiteral("/logs");
}

bool DiagnosticLog::IsAskedFor(const std::optional<QString>& value)
{
    if (!value)
        return false;
    const QString trimmed = value->trimmed();
    for (const char16_t* word : {u"1", u"true", u"yes", u"on"})
        if (OrdinalIgnoreCase::Equals(trimmed, QStringView(word)))
            return true;
    return false;
}

QString DiagnosticLog::AppName()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("tarnwick");
    for (QChar& c : name)
        if (!IsWordishLetter(c))
            c = u'_';
    return name;
}

QStringList DiagnosticLog::Header()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("tarnwick");
    QString version = QStringLiteral("unknown");
    const QStringList parts = QCoreApplication::applicationVersion().split(u'.');
    if (!QCoreApplication::applicationVersion().isEmpty()) {
        QStringList three;
        for (int i = 0; i < 3; ++i)
            three << (i < parts.size() && !parts[i].isEmpty() ? parts[i] : QStringLiteral("0"));
        version = three.join(u'.');
    }
    const QDateTime now = QDateTime::currentDateTime();
    utsname uts{};
    QString system = QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion();
    if (::uname(&uts) == 0)
        system = QString::fromLocal8Bit(uts.sysname) + u' ' + QString::fromLocal8Bit(uts.release) + u' ' + QString::fromLocal8Bit(uts.version);
    const QString runtime = QStringLiteral("Qt ") + QString::fromLatin1(qVersion()) + QStringLiteral(", GCC ")
        + QString::fromLatin1(__VERSION__);
    return {
        QStringLiteral("Tarnwick diagnostics log for ") + name + u' ' + version,
        QStringLiteral("Started ") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + OffsetText(now.offsetFromUtc())
            + QStringLiteral(", process ") + QString::number(QCoreApplication::applicationPid()),
        QStringLiteral("System: ") + system + QStringLiteral(" (") + ArchitectureName() + QStringLiteral("), ") + runtime,
        QStringLiteral("Passwords, connection strings, tokens and row values are never written here. Times are UTC."),
    };
}

bool DiagnosticLog::IsOn()
{
    StartFromEnvironment();
    State& state = TheState();
    std::lock_guard guard(state.lock);
    return state.fd >= 0;
}

std::optional<QString> DiagnosticLog::CurrentPath()
{
    StartFromEnvironment();
    State& state = TheState();
    std::lock_guard guard(state.lock);
    if (state.fd < 0)
        return std::nullopt;
    return state.path;
}

std::optional<QString> DiagnosticLog::TurnOn(const std::optional<QString>& folder)
{
    StartFromEnvironment();
    return OpenLog(folder);
}

namespace {

std::optional<QString> OpenLog(const std::optional<QString>& folder)
{
    State& state = TheState();
    std::lock_guard guard(state.lock);
    if (state.fd >= 0)
        return state.path;
    try {
        const QString dir = folder ? *folder : DiagnosticLog::DefaultFolder();
        if (dir.isEmpty() || !MakeFolder(dir))
            return std::nullopt;
        DiagnosticLog::Prune(dir, DiagnosticLog::AppName() + u'-', 9);
        const QString path = QDir(dir).absoluteFilePath(DiagnosticLog::AppName() + u'-' + LocalStamp() + u'-'
            + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".log"));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return std::nullopt;
        state.fd = fd;
        state.path = path;
        QByteArray header;
        for (const QString& line : DiagnosticLog::Header())
            header += line.toUtf8() + '\n';
        if (!WriteAll(fd, header)) {
            Close(state);
            return std::nullopt;
        }
        state.on.store(true);
        return path;
    } catch (const Exception&) {
        // No data folder (no home): the log stays off.
        Close(state);
        return std::nullopt;
    }
}

} // namespace

void DiagnosticLog::TurnOff()
{
    StartFromEnvironment();
    Write(QStringLiteral("Log"), QStringLiteral("Diagnostics turned off."));
    State& state = TheState();
    std::lock_guard guard(state.lock);
    Close(state);
}

void DiagnosticLog::Write(const QString& area, const QString& message)
{
    StartFromEnvironment();
    State& state = TheState();
    if (!state.on.load(std::memory_order_relaxed))
        return;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QByteArray entry = (stamp + QStringLiteral("Z [") + area + QStringLiteral("] ") + SecretScrubber::Scrub(message)).toUtf8() + '\n';
    std::lock_guard guard(state.lock);
    if (state.fd < 0)
        return;
    if (!WriteAll(state.fd, entry))
        Close(state);
}

void DiagnosticLog::Error(const QString& area, const QString& what, const std::exception_ptr& failure)
{
    if (!TheState().on.load(std::memory_order_relaxed) && !IsOn())
        return;
    Write(area, what + QStringLiteral(" failed: ") + Describe(failure));
}

QString DiagnosticLog::Describe(const std::exception_ptr& failure)
{
    ExceptionInfo outer = DescribeException(failure);
    QString text = outer.TypeName + QStringLiteral(": ") + outer.Message;
    // Guard against a chain that loops back on itself.
    std::exception_ptr inner = outer.Inner;
    for (int depth = 0; inner && depth < 64; ++depth) {
        const ExceptionInfo info = DescribeException(inner);
        if (!info.TypeName.isEmpty() || !info.Message.isEmpty())
            text += QStringLiteral("\n  Inner: ") + info.TypeName + QStringLiteral(": ") + info.Message;
        inner = info.Inner;
    }
    const QString stack = outer.StackTrace;
    if (!IsNullOrWhiteSpace(QStringView(stack))) {
        qsizetype end = stack.size();
        while (end > 0 && stack[end - 1].isSpace())
            --end;
        text += u'\n' + stack.left(end);
    }
    return SecretScrubber::Scrub(text);
}

std::optional<QString> DiagnosticLog::SaveCrash(const QString& text, const std::optional<QString>& folder)
{
    const QString clean = SecretScrubber::Scrub(text);
    Write(QStringLiteral("Crash"), clean);
    try {
        const QString dir = folder ? *folder : DefaultFolder();
        if (dir.isEmpty() || !MakeFolder(dir))
            return std::nullopt;
        const QString prefix = QStringLiteral("crash-") + AppName() + u'-';
        Prune(dir, prefix, 9);
        const int counter = TheState().crashCounter.fetch_add(1) + 1;
        const QString path = QDir(dir).absoluteFilePath(prefix + LocalStamp() + u'-'
            + QString::number(QCoreApplication::applicationPid()) + u'-' + QString::number(counter) + QStringLiteral(".log"));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return std::nullopt;
        const bool ok = WriteAll(fd, clean.toUtf8());
        const bool closed = ::close(fd) == 0;
        if (!ok || !closed)
            return std::nullopt;
        return path;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

void DiagnosticLog::Prune(const QString& folder, const QString& prefix, int keep)
{
    QDir dir(folder);
    QFileInfoList files;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (info.fileName().startsWith(prefix, Qt::CaseSensitive) && info.fileName().endsWith(QStringLiteral(".log"), Qt::CaseSensitive)
            && info.fileName().size() >= prefix.size() + 4)
            files << info;
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified().toUTC();
        const QDateTime tb = b.lastModified().toUTC();
        if (ta != tb)
            return ta > tb;
        return CompareOrdinal(a.fileName(), b.fileName()) > 0;
    });
    for (qsizetype i = std::max(0, keep); i < files.size(); ++i)
        QFile::remove(files[i].absoluteFilePath());
}

} // namespace Tarnwick::Core::Diagnostics
