#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace Tarnwick::Desktop::Dialogs {

// Yes/no questions for view models, which know no windows.
class IDialogService {
public:
    virtual ~IDialogService();
    // Asks the question in a modal window over the current owner window; true only
    // when the user pressed "Yes". No owner window: false at once, nothing shown.
    virtual QCoro::Task<bool> ConfirmAsync(QString question, QString detail) = 0;
};

// The dialog service of the application. The owner function names the window that
// owns the next dialog, or nullptr; start-up passes the window tracker's owner rule
// (the last open window, else the main window).
class DialogService final : public IDialogService {
public:
    using OwnerFunction = std::function<QWidget*()>;

    explicit DialogService(OwnerFunction owner);
    ~DialogService() override;

    QCoro::Task<bool> ConfirmAsync(QString question, QString detail) override;

private:
    OwnerFunction owner_;
};

} // namespace Tarnwick::Desktop::Dialogs
