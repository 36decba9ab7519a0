#include "desktop/Diagnostics/Unobserved.h"

#include "core/Exception.h"
#include "desktop/Diagnostics/CrashHandler.h"

namespace Tarnwick::Desktop::Diagnostics {

namespace {

QCoro::Task<> Watch(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const Core::OperationCanceled&) {
    } catch (...) {
        CrashHandler::OnUnobserved(std::current_exception());
    }
}

} // namespace

void RunUnobserved(QCoro::Task<> task)
{
    // The watcher runs on by itself once started; its own task object may go.
    Watch(std::move(task));
}

} // namespace Tarnwick::Desktop::Diagnostics
