#include "desktop/Dialogs/DialogService.h"

#include "desktop/Views/ConfirmWindow.h"

#include <QPointer>

namespace Tarnwick::Desktop::Dialogs {

IDialogService::~IDialogService() = default;

DialogService::DialogService(OwnerFunction owner)
    : owner_(std::move(owner))
{
}

DialogService::~DialogService() = default;

QCoro::Task<bool> DialogService::ConfirmAsync(QString question, QString detail)
{
    QWidget* owner = owner_ ? owner_() : nullptr;
    if (!owner)
        co_return false;
    // Owned by its owner window too, so closing that window takes the question along
    // (and the answer is then No).
    QPointer<Views::ConfirmWindow> window = new Views::ConfirmWindow(owner);
    window->SetQuestion(question);
    window->SetDetail(detail);
    const std::optional<bool> result = co_await window->ShowModalAsync();
    if (window)
        window->deleteLater();
    co_return result.value_or(false);
}

} // namespace Tarnwick::Desktop::Dialogs
