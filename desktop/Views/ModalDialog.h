#pragma once

#include <QDialog>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Tarnwick::Desktop::Views {

// Moves a window so that it sits centred over its owner's window (over the screen's
// working area when it has no visible owner), and inside that working area.
void CentreOnOwner(QWidget* window);

// Shows the dialog window-modal over its owner (application-modal without one) and
// completes when it closes, with what result() then says, or with none when the
// dialog is destroyed while open (its owner closed). The caller keeps ownership.
template <typename T>
QCoro::Task<std::optional<T>> ShowModalAsync(QDialog* dialog, std::function<std::optional<T>()> result)
{
    // A promise rather than waiting on the finished signal: the dialog may be destroyed
    // while open, and the waiter must still come back.
    auto promise = std::make_shared<QPromise<std::optional<T>>>();
    auto settled = std::make_shared<bool>(false);
    QFuture<std::optional<T>> future = promise->future();
    promise->start();
    auto settle = [promise, settled](std::optional<T> value) {
        if (*settled)
            return;
        *settled = true;
        promise->addResult(std::move(value));
        promise->finish();
    };
    QPointer<QDialog> self(dialog);
    auto finished = QObject::connect(dialog, &QDialog::finished, dialog, [settle, result](int) { settle(result()); });
    auto destroyed = QObject::connect(dialog, &QObject::destroyed, [settle](QObject*) { settle(std::nullopt); });
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->show();
    std::optional<T> value = co_await future;
    if (self) {
        QObject::disconnect(finished);
        QObject::disconnect(destroyed);
    }
    co_return value;
}

} // namespace Tarnwick::Desktop::Views
