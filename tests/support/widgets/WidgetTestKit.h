#pragma once

// Helpers for tests of windows and view models under the offscreen platform: the one
// QApplication is made by the test main; these pump its events, wait for tasks that
// open dialogs, find those dialogs, press their buttons and catch the links they open.

#include "core/Async.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace Tarnwick::Testing {

// Runs the events posted so far (deferred deletes included), a few rounds, so that
// layout requests and queued calls settle.
void PumpEvents(int rounds = 3);

// Pumps events until the condition holds or the time runs out; returns whether it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Waits (pumping events, so work that posts back to this thread can finish) for the
// future and gives its result; throws when it does not finish in time. A failure of
// the work is rethrown as it was thrown (not wrapped in QUnhandledException).
template <typename T>
T WaitForFuture(QFuture<T> future, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    if (!WaitUntil([&future] { return future.isFinished(); }, timeout))
        throw std::runtime_error("The future did not finish in time.");
    try {
        if constexpr (std::is_void_v<T>)
            future.waitForFinished();
        else
            return future.result();
    } catch (...) {
        Core::Detail::RethrowUnwrapped(std::current_exception());
    }
}

// A task started now and left running (for a task that opens a modal dialog: start
// it, find the dialog, press a button, then read the result).
template <typename T>
class StartedTask {
public:
    explicit StartedTask(QCoro::Task<T>&& task)
        : state_(std::make_shared<State>())
        , runner_(Run(std::move(task), state_))
    {
    }

    bool IsDone() const { return state_->done; }

    // Waits (pumping events) for the end; rethrows the task's failure. Fails the test
    // and throws when the task does not end in time.
    T Result(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        if (!WaitUntil([this] { return state_->done; }, timeout))
            throw std::runtime_error("The task did not finish in time.");
        if (state_->failure)
            std::rethrow_exception(state_->failure);
        if constexpr (!std::is_void_v<T>)
            return std::move(*state_->value);
    }

private:
    struct ValueHolder {
        std::optional<T> value;
    };
    struct Empty {
    };
    struct State : std::conditional_t<std::is_void_v<T>, Empty, ValueHolder> {
        bool done = false;
        std::exception_ptr failure;
    };

    static QCoro::Task<> Run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->failure = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> state_;
    QCoro::Task<> runner_;
};

template <typename T>
StartedTask<T> Start(QCoro::Task<T>&& task)
{
    return StartedTask<T>(std::move(task));
}

// Visible top-level widgets of the type, in no particular order.
template <typename W = QWidget>
QList<W*> VisibleWindows()
{
    QList<W*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* typed = qobject_cast<W*>(widget); typed && widget->isVisible())
            found.append(typed);
    }
    return found;
}

// The visible dialog of the type (the active modal one when there are several);
// waits for it to open. nullptr when none opened in time.
template <typename D = QDialog>
D* FindDialog(std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    D* found = nullptr;
    WaitUntil(
        [&found] {
            if (auto* modal = qobject_cast<D*>(QApplication::activeModalWidget()); modal && modal->isVisible()) {
                found = modal;
                return true;
            }
            const QList<D*> all = VisibleWindows<D>();
            found = all.isEmpty() ? nullptr : all.last();
            return found != nullptr;
        },
        timeout);
    return found;
}

// The visible button inside root whose text, without its mnemonic "&", is text.
QAbstractButton* FindButton(QWidget* root, const QString& text);
// Clicks that button; false (and a test failure) when there is none or it is disabled.
bool ClickButton(QWidget* root, const QString& text);
// Sends a key press and release to the window's focus widget (or the window itself).
void PressKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Keeps an image of a window for people to look at: saved as name + ".png" in the folder
// that TARNWICK_SCREENSHOTS names (the Xvfb runs set it); nothing without it.
void SaveScreenshot(const QImage& image, const QString& name);

// What a screen reader says for the object: the text of the label that labels it (a
// buddy label), else its own name.
QString SpokenName(QAccessibleInterface* object);

// Sets (or, with none, removes) an environment variable for as long as it lives, then
// puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<QString>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> previous_;
};

// While it lives, links opened through QDesktopServices::openUrl (mail, web, file)
// are caught here instead of reaching the desktop.
class LinkCatcher : public QObject {
    Q_OBJECT

public:
    LinkCatcher();
    ~LinkCatcher() override;

    const QList<QUrl>& Opened() const noexcept { return opened_; }

public Q_SLOTS:
    void Open(const QUrl& url);

private:
    QList<QUrl> opened_;
};

} // namespace Tarnwick::Testing
