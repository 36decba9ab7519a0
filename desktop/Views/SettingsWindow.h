#pragma once

#include "desktop/Views/FrameDialog.h"

class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;

namespace Tarnwick::Desktop::ViewModels {
class SettingsViewModel;
}

namespace Tarnwick::Desktop::Views {

class ElidedLabel;

// The modal settings dialog. Save (Enter) runs the view model's save and closes with
// true once it has saved; Cancel (Escape) closes with false; the frame gives no
// result. The view model must outlive the window.
class SettingsWindow final : public FrameDialog {
    Q_OBJECT

public:
    SettingsWindow(ViewModels::SettingsViewModel* viewModel, QWidget* owner);
    ~SettingsWindow() override;

    ViewModels::SettingsViewModel* ViewModel() const noexcept { return viewModel_; }

    QLineEdit* TenantBox() const noexcept { return tenantBox_; }
    QLineEdit* RulesBox() const noexcept { return rulesBox_; }
    QComboBox* ThemeBox() const noexcept { return themeBox_; }
    QCheckBox* AzureCliBox() const noexcept { return azureCliBox_; }
    QCheckBox* DiagnosticsBox() const noexcept { return diagnosticsBox_; }
    ElidedLabel* LogsFolderText() const noexcept { return logsFolderText_; }
    QLabel* ErrorText() const noexcept { return errorText_; }

private:
    void OnBrowse();
    void OnOpenLogs();
    void OnCancel();

    ViewModels::SettingsViewModel* viewModel_;
    QLineEdit* tenantBox_ = nullptr;
    QLineEdit* rulesBox_ = nullptr;
    QComboBox* themeBox_ = nullptr;
    QCheckBox* azureCliBox_ = nullptr;
    QCheckBox* diagnosticsBox_ = nullptr;
    ElidedLabel* logsFolderText_ = nullptr;
    QLabel* errorText_ = nullptr;
};

} // namespace Tarnwick::Desktop::Views
