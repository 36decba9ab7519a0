#pragma once

#include "desktop/Views/FrameDialog.h"
#include "workspace/ViewModels/OptionsViewModel.h"

#include <QPointer>

class QCheckBox;
class QLabel;

namespace Tarnwick::SchemaCompare::Desktop::Views {

// Which differences do not count when comparing: one tick per option of the view model,
// two to a row, a "Defaults" button, OK and Cancel. The ticks write to the view model at
// once; only OK sets its Confirmed, so the opener knows whether to use them.
class OptionsWindow : public Tarnwick::Desktop::Views::FrameDialog {
    Q_OBJECT

public:
    // The view model must outlive the window.
    OptionsWindow(QWidget* owner, ViewModels::OptionsViewModel* viewModel);
    ~OptionsWindow() override;

    ViewModels::OptionsViewModel* ViewModel() const noexcept { return viewModel_; }
    // The tick of each option, in the view model's order.
    const QList<QCheckBox*>& Ticks() const noexcept { return ticks_; }

    void OnOk();
    void OnCancel();

private:
    QPointer<ViewModels::OptionsViewModel> viewModel_;
    QList<QCheckBox*> ticks_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
