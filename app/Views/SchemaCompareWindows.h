#pragma once

#include "workspace/ISchemaCompareWindows.h"

#include <functional>

class QDialog;
class QWidget;

namespace Tarnwick::SchemaCompare::Desktop::Views {

// The one implementation of the workspace's dialogs and file pickers. Every operation
// asks the owner function afresh when it starts (a dialog opened from another dialog is
// owned by that dialog); without an owner it shows nothing and ends at once with its
// neutral result. Each window is made for the call, shown window-modal over its owner,
// waited for, and deleted after. Pickers are Qt's file dialogs; a cancelled picker or a
// window closed from its title bar is the neutral result, never a failure.
class SchemaCompareWindows final : public ISchemaCompareWindows {
public:
    using OwnerFunction = std::function<QWidget*()>;

    explicit SchemaCompareWindows(OwnerFunction owner);

    QCoro::Task<> ShowPickDatabaseAsync(ViewModels::PickDatabaseViewModel* viewModel) override;
    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString server, QString userName,
                                                                   Core::OptionalText reason) override;
    QCoro::Task<ScriptAction> ShowScriptAsync(QString title, QString note, QString script) override;
    QCoro::Task<Core::OptionalText> PickSaveScriptAsync(QString suggestedName) override;
    QCoro::Task<> ShowComparisonSettingsAsync(ViewModels::ComparisonSettingsViewModel* viewModel) override;
    QCoro::Task<> ShowOptionsAsync(ViewModels::OptionsViewModel* viewModel) override;
    QCoro::Task<> ShowDeployAsync(ViewModels::DeployChoicesViewModel* viewModel) override;
    QCoro::Task<Core::OptionalText> PickFolderAsync(QString title, Core::OptionalText startFolder) override;
    QCoro::Task<Core::OptionalText> PickProjectAsync() override;
    QCoro::Task<Core::OptionalText> PickSaveProjectAsync(QString suggestedName) override;
    QCoro::Task<> OpenFileAsync(QString path) override;

    // Shows the dialog window-modal over its owner and completes when it has finished
    // or is gone. The caller deletes it.
    static QCoro::Task<> ShowModalAsync(QDialog* dialog);

private:
    const OwnerFunction owner_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
