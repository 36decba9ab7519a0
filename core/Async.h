#pragma once

#include "core/Cancellation.h"

#include <QEventLoop>
#include <QException>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Tarnwick::Core {

namespace Detail {
// A failure that crossed QtConcurrent::run arrives wrapped in QUnhandledException;
// give back the original.
[[noreturn]] void RethrowUnwrapped(std::exception_ptr failure);

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr failure;
};
template <>
struct Outcome<void> {
    std::exception_ptr failure;
};
} // namespace Detail

// Runs blocking work (a callable taking a CancellationToken) on the global thread pool
// and awaits it from the calling coroutine. The work's own failure is re-thrown as it
// was thrown (never wrapped); a stop requested before the work started gives
// OperationCanceled without running it.
template <typename Work>
auto RunOnPoolAsync(Work work, CancellationToken token = {})
    -> QCoro::Task<std::invoke_result_t<Work, CancellationToken>>
{
    using Result = std::invoke_result_t<Work, CancellationToken>;
    using Out = Detail::Outcome<Result>;
    ThrowIfCancellationRequested(token);
    // The outcome travels behind a shared pointer: QFuture copies its results, and a
    // result may be move-only (an open connection).
    QFuture<std::shared_ptr<Out>> future = QtConcurrent::run(QThreadPool::globalInstance(),
        [work = std::move(work), token]() mutable -> std::shared_ptr<Out> {
            auto out = std::make_shared<Out>();
            try {
                ThrowIfCancellationRequested(token);
                if constexpr (std::is_void_v<Result>)
                    work(token);
                else
                    out->value.emplace(work(token));
            } catch (...) {
                out->failure = std::current_exception();
            }
            return out;
        });
    const std::shared_ptr<Out> out = co_await future;
    if (out->failure)
        Detail::RethrowUnwrapped(out->failure);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*out->value);
}

namespace Detail {
template <typename T>
QCoro::Task<> RunToEnd(QCoro::Task<T> task, QEventLoop& loop, bool& done, std::optional<T>& result, std::exception_ptr& failure)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}
inline QCoro::Task<> RunToEnd(QCoro::Task<void> task, QEventLoop& loop, bool& done, std::exception_ptr& failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace Detail

// Blocks the calling thread until the task ends, running a nested event loop meanwhile,
// and gives its result or re-throws its failure. For tests and the few synchronous
// edges of the application.
template <typename T>
T WaitFor(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        auto runner = Detail::RunToEnd(std::move(task), loop, done, failure);
        if (!done)
            loop.exec();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        auto runner = Detail::RunToEnd<T>(std::move(task), loop, done, result, failure);
        if (!done)
            loop.exec();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace Tarnwick::Core
