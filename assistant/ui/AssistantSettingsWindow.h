#pragma once

#include "desktop/Views/FrameDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Tarnwick::Desktop::ViewModels {
class AssistantSettingsViewModel;
}

namespace Tarnwick::Desktop::Views {

class ElidedLabel;

// The assistant's settings dialog, 560 wide. Save (Enter) closes it once the view model
// has saved; Cancel (Escape) closes it with false. The key box masks what is typed,
// never lets it be copied out and tells input methods it holds a secret. While a listing
// or a test runs, Stop stands in place of Test; closing the window, however, stops it.
class AssistantSettingsWindow final : public FrameDialog {
    Q_OBJECT

public:
    // The view model must outlive the window (or be its child).
    AssistantSettingsWindow(ViewModels::AssistantSettingsViewModel* viewModel, QWidget* owner);
    ~AssistantSettingsWindow() override;

    ViewModels::AssistantSettingsViewModel* ViewModel() const noexcept { return viewModel_; }
    QComboBox* ProviderBox() const noexcept { return providerBox_; }
    QLineEdit* KeyBox() const noexcept { return keyBox_; }
    QPushButton* ForgetKeyButton() const noexcept { return forgetKey_; }
    QComboBox* ModelBox() const noexcept { return modelBox_; }
    QPushButton* ListModelsButton() const noexcept { return listModels_; }
    QLineEdit* EndpointBox() const noexcept { return endpointBox_; }
    QLabel* ErrorText() const noexcept { return errorText_; }
    QLabel* TestResultText() const noexcept { return testResult_; }
    QPushButton* TestButton() const noexcept { return test_; }
    QPushButton* StopButton() const noexcept { return stop_; }
    QPushButton* SaveButton() const noexcept { return save_; }

    // Every way the window closes ends what its view model still waits for.
    void done(int result) override;

private:
    void OnCancel();
    void FillModels();

    ViewModels::AssistantSettingsViewModel* viewModel_;
    QComboBox* providerBox_ = nullptr;
    QLineEdit* keyBox_ = nullptr;
    QPushButton* forgetKey_ = nullptr;
    QComboBox* modelBox_ = nullptr;
    QPushButton* listModels_ = nullptr;
    QLineEdit* endpointBox_ = nullptr;
    QLabel* errorText_ = nullptr;
    QLabel* testResult_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Tarnwick::Desktop::Views
