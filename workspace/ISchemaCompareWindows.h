#pragma once

#include "workspace/ScriptAction.h"
#include "workspace/SqlPasswordAnswer.h"

#include "core/Text.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
class PickDatabaseViewModel;
class ComparisonSettingsViewModel;
class OptionsViewModel;
class DeployChoicesViewModel;
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels

namespace Tarnwick::SchemaCompare::Desktop {

// Every dialog and file picker of the workspace, so that view models never open a
// window themselves. All operations start and end on the UI thread and none throws for
// a closed or cancelled dialog. Without a window to own the dialog nothing is shown and
// the operation ends at once with its neutral result (none, Close, or the view model
// left untouched). A dialog without a result is read from the view model handed in.
class ISchemaCompareWindows {
public:
    virtual ~ISchemaCompareWindows() = default;

    // Returns when the window closes; the view model's Result holds the pick.
    virtual QCoro::Task<> ShowPickDatabaseAsync(ViewModels::PickDatabaseViewModel* viewModel) = 0;
    // A non-empty password, or none when the window closed without OK.
    virtual QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString server, QString userName,
                                                                           Core::OptionalText reason) = 0;
    // Close also when the window closed without a choice.
    virtual QCoro::Task<ScriptAction> ShowScriptAsync(QString title, QString note, QString script) = 0;
    // A full local path, or none.
    virtual QCoro::Task<Core::OptionalText> PickSaveScriptAsync(QString suggestedName) = 0;
    // Returns when the window closes; the view model's Result holds what was saved.
    virtual QCoro::Task<> ShowComparisonSettingsAsync(ViewModels::ComparisonSettingsViewModel* viewModel) = 0;
    // Returns when the window closes; the view model's Confirmed says whether to keep.
    virtual QCoro::Task<> ShowOptionsAsync(ViewModels::OptionsViewModel* viewModel) = 0;
    // Returns when the window closes; the view model's Confirmed says whether to deploy.
    virtual QCoro::Task<> ShowDeployAsync(ViewModels::DeployChoicesViewModel* viewModel) = 0;
    // The chosen folder, or none; the start folder counts only when it exists.
    virtual QCoro::Task<Core::OptionalText> PickFolderAsync(QString title, Core::OptionalText startFolder) = 0;
    virtual QCoro::Task<Core::OptionalText> PickProjectAsync() = 0;
    virtual QCoro::Task<Core::OptionalText> PickSaveProjectAsync(QString suggestedName) = 0;
    // Opens the file with the desktop's default application.
    virtual QCoro::Task<> OpenFileAsync(QString path) = 0;
};

} // namespace Tarnwick::SchemaCompare::Desktop
