#pragma once

#include "workspace/ISchemaCompareWindows.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace Tarnwick::Testing {

// The workspace's windows as a person would answer them: each question takes the next
// scripted answer (none when the script has run out, as for a closed window), and every
// call is noted. With HasOwner false nothing is shown and every operation gives its
// neutral result at once.
class FakeWindows final : public SchemaCompare::Desktop::ISchemaCompareWindows {
public:
    using SqlPasswordAnswer = SchemaCompare::Desktop::SqlPasswordAnswer;
    using ScriptAction = SchemaCompare::Desktop::ScriptAction;

    bool HasOwner = true;
    QList<std::optional<SqlPasswordAnswer>> PasswordAnswers;
    QList<ScriptAction> ScriptAnswers;
    QList<Core::OptionalText> PathAnswers;
    QStringList Calls;
    // The note and the script of the last script window shown.
    QString ScriptNote;
    QString ScriptText;
    // What a person does in the pick-database, options, comparison settings and deploy
    // windows with the view model shown (none: closes the window at once).
    std::function<void(SchemaCompare::Desktop::ViewModels::PickDatabaseViewModel*)> OnPickDatabase;
    std::function<void(SchemaCompare::Desktop::ViewModels::OptionsViewModel*)> OnOptions;
    std::function<void(SchemaCompare::Desktop::ViewModels::ComparisonSettingsViewModel*)> OnComparisonSettings;
    std::function<void(SchemaCompare::Desktop::ViewModels::DeployChoicesViewModel*)> OnDeploy;

    QCoro::Task<> ShowPickDatabaseAsync(SchemaCompare::Desktop::ViewModels::PickDatabaseViewModel* viewModel) override;
    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString server, QString userName,
                                                                   Core::OptionalText reason) override;
    QCoro::Task<ScriptAction> ShowScriptAsync(QString title, QString note, QString script) override;
    QCoro::Task<Core::OptionalText> PickSaveScriptAsync(QString suggestedName) override;
    QCoro::Task<> ShowComparisonSettingsAsync(SchemaCompare::Desktop::ViewModels::ComparisonSettingsViewModel* viewModel) override;
    QCoro::Task<> ShowOptionsAsync(SchemaCompare::Desktop::ViewModels::OptionsViewModel* viewModel) override;
    QCoro::Task<> ShowDeployAsync(SchemaCompare::Desktop::ViewModels::DeployChoicesViewModel* viewModel) override;
    QCoro::Task<Core::OptionalText> PickFolderAsync(QString title, Core::OptionalText startFolder) override;
    QCoro::Task<Core::OptionalText> PickProjectAsync() override;
    QCoro::Task<Core::OptionalText> PickSaveProjectAsync(QString suggestedName) override;
    QCoro::Task<> OpenFileAsync(QString path) override;

private:
    Core::OptionalText NextPath(const QString& call);
};

} // namespace Tarnwick::Testing
