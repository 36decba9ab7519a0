#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>
#include <vector>

namespace Tarnwick::Core {

// Base of every failure the system raises: a message of finished sentences, a dotted
// type name for the log, an optional inner failure and the stack where it was made.
class Exception : public std::exception {
public:
    explicit Exception(QString message, std::exception_ptr inner = nullptr);
    ~Exception() override;

    const QString& Message() const noexcept { return message_; }
    // Dotted type name, such as "Tarnwick.Core.OperationCanceled".
    virtual QString TypeName() const;
    const std::exception_ptr& Inner() const noexcept { return inner_; }
    // The stack at construction, one frame a line; empty where glibc gives none.
    // Frames are recorded cheaply and named only when asked for.
    QString StackTrace() const;

    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
    std::exception_ptr inner_;
    std::vector<void*> frames_;
};

// A bad argument; the message names the argument.
class ArgumentException : public Exception {
public:
    ArgumentException(QString argumentName, QString message);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.ArgumentException"); }
    const QString& ArgumentName() const noexcept { return argumentName_; }

private:
    QString argumentName_;
};

// An operation that cannot run in the object's present state.
class InvalidOperationException : public Exception {
public:
    using Exception::Exception;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.InvalidOperationException"); }
};

// A file or device failure.
class IOException : public Exception {
public:
    using Exception::Exception;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.IOException"); }
};

// A file that should be there is not; the message names its full path.
class FileNotFoundException : public IOException {
public:
    using IOException::IOException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.FileNotFoundException"); }
};

// The operation was cancelled through its token. Never a kind of SQL error.
class OperationCanceled : public Exception {
public:
    OperationCanceled();
    explicit OperationCanceled(QString message);
    QString TypeName() const override { return QStringLiteral("Tarnwick.Core.OperationCanceled"); }
};

// Dotted type name and message of any exception, ours or the standard library's.
struct ExceptionInfo {
    QString TypeName;
    QString Message;
    std::exception_ptr Inner;
    QString StackTrace;
};

// What a stored exception holds; an unknown exception gives "unknown" with no message.
ExceptionInfo DescribeException(const std::exception_ptr& failure);

// The stack of the calling thread, symbolised where glibc can, outermost frame last.
QString CaptureStackTrace(int skipFrames = 1);
std::vector<void*> CaptureFrames(int skipFrames);
QString SymbolizeFrames(const std::vector<void*>& frames);

} // namespace Tarnwick::Core
