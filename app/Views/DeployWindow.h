#pragma once

#include "desktop/Views/FrameDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
class DeployChoicesViewModel;
}

namespace Tarnwick::SchemaCompare::Desktop::Views {

class CappedScrollArea;

// Asks the user to confirm a deploy and to choose what happens around it: a backup
// of the target first, a compare afterwards, a kept copy of the script. Every value
// lives in the view model; the window closes on "Deploy" only when the view model
// accepts the choices. Enter and Escape both cancel: no key starts a deploy.
class DeployWindow final : public ::Tarnwick::Desktop::Views::FrameDialog {
    Q_OBJECT

public:
    explicit DeployWindow(ViewModels::DeployChoicesViewModel* viewModel, QWidget* owner = nullptr);
    ~DeployWindow() override;

    ViewModels::DeployChoicesViewModel* ViewModel() const noexcept { return viewModel_; }

    QPushButton* DeployButton() const noexcept { return deploy_; }
    QPushButton* CancelButton() const noexcept { return cancel_; }
    QWidget* Warnings() const noexcept { return warnings_; }
    CappedScrollArea* WarningList() const noexcept { return warningList_; }
    QCheckBox* BackUpBox() const noexcept { return backUp_; }
    QCheckBox* CompareAfterBox() const noexcept { return compareAfter_; }
    QCheckBox* KeepScriptBox() const noexcept { return keepScript_; }
    QWidget* KeptCopyGrid() const noexcept { return keptCopy_; }
    QLineEdit* NameBox() const noexcept { return name_; }
    QLineEdit* FolderBox() const noexcept { return folder_; }
    QPushButton* BrowseButton() const noexcept { return browse_; }
    QLabel* ErrorText() const noexcept { return error_; }

    void OnDeploy();
    void OnCancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ViewModels::DeployChoicesViewModel* viewModel_;
    QWidget* warnings_ = nullptr;
    CappedScrollArea* warningList_ = nullptr;
    QCheckBox* backUp_ = nullptr;
    QCheckBox* compareAfter_ = nullptr;
    QCheckBox* keepScript_ = nullptr;
    QWidget* keptCopy_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* browse_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* deploy_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
