#include "core/Exception.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <QStringList>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

namespace Tarnwick::Core {

Exception::Exception(QString message, std::exception_ptr inner)
    : message_(std::move(message))
    , utf8_(message_.toUtf8())
    , inner_(std::move(inner))
    , frames_(CaptureFrames(2))
{
}

QString Exception::StackTrace() const
{
    return SymbolizeFrames(frames_);
}

Exception::~Exception() = default;

QString Exception::TypeName() const
{
    return QStringLiteral("Tarnwick.Core.Exception");
}

ArgumentException::ArgumentException(QString argumentName, QString message)
    : Exception(message.isEmpty() ? QStringLiteral("The argument %1 is not valid.").arg(argumentName)
                                  : message + QStringLiteral(" (Parameter '") + argumentName + QStringLiteral("')"))
    , argumentName_(std::move(argumentName))
{
}

OperationCanceled::OperationCanceled()
    : Exception(QStringLiteral("The operation was canceled."))
{
}

OperationCanceled::OperationCanceled(QString message)
    : Exception(std::move(message))
{
}

namespace {

QString Demangled(const char* name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    const QString text = QString::fromUtf8(status == 0 && out ? out.get() : name);
    // "std::runtime_error" -> "std.runtime_error", to read like our dotted names.
    return QString(text).replace(QStringLiteral("::"), QStringLiteral("."));
}

} // namespace

ExceptionInfo DescribeException(const std::exception_ptr& failure)
{
    ExceptionInfo info;
    if (!failure)
        return info;
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        info.TypeName = e.TypeName();
        info.Message = e.Message();
        info.Inner = e.Inner();
        info.StackTrace = e.StackTrace();
    } catch (const std::exception& e) {
        info.TypeName = Demangled(typeid(e).name());
        info.Message = QString::fromUtf8(e.what());
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            info.Inner = std::current_exception();
        }
    } catch (...) {
        info.TypeName = QStringLiteral("unknown");
    }
    return info;
}

std::vector<void*> CaptureFrames(int skipFrames)
{
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    if (count <= skipFrames)
        return {};
    return std::vector<void*>(frames + skipFrames, frames + count);
}

QString SymbolizeFrames(const std::vector<void*>& frames)
{
    if (frames.empty())
        return {};
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames.data(), int(frames.size())), &std::free);
    if (!symbols)
        return {};
    QStringList lines;
    for (size_t i = 0; i < frames.size(); ++i) {
        QString line = QString::fromLocal8Bit(symbols.get()[i]);
        // "binary(mangled+0x12) [0x...]": demangle the function name where there is one.
        const qsizetype open = line.indexOf(u'(');
        const qsizetype plus = line.indexOf(u'+', open);
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
            int status = 0;
            std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
            if (status == 0 && name)
                line = line.left(open + 1) + QString::fromUtf8(name.get()) + line.mid(plus);
        }
        lines << QStringLiteral("   at ") + line;
    }
    return lines.join(u'\n');
}

QString CaptureStackTrace(int skipFrames)
{
    return SymbolizeFrames(CaptureFrames(skipFrames + 1));
}

} // namespace Tarnwick::Core
