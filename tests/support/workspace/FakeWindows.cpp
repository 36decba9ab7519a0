#include "FakeWindows.h"

namespace Tarnwick::Testing {

using namespace SchemaCompare::Desktop;

QCoro::Task<> FakeWindows::ShowPickDatabaseAsync(ViewModels::PickDatabaseViewModel* viewModel)
{
    Calls << QStringLiteral("pick database");
    if (HasOwner && OnPickDatabase)
        OnPickDatabase(viewModel);
    co_return;
}

QCoro::Task<std::optional<SqlPasswordAnswer>> FakeWindows::AskPasswordAsync(QString server, QString userName,
                                                                             Core::OptionalText reason)
{
    Calls << QStringLiteral("password %1 %2%3").arg(server, userName, reason ? QStringLiteral(" (") + *reason + u')' : QString());
    if (!HasOwner || PasswordAnswers.isEmpty())
        co_return std::nullopt;
    co_return PasswordAnswers.takeFirst();
}

QCoro::Task<ScriptAction> FakeWindows::ShowScriptAsync(QString title, QString note, QString script)
{
    Calls << QStringLiteral("script ") + title;
    ScriptNote = note;
    ScriptText = script;
    if (!HasOwner || ScriptAnswers.isEmpty())
        co_return ScriptAction::Close;
    co_return ScriptAnswers.takeFirst();
}

Core::OptionalText FakeWindows::NextPath(const QString& call)
{
    Calls << call;
    if (!HasOwner || PathAnswers.isEmpty())
        return std::nullopt;
    return PathAnswers.takeFirst();
}

QCoro::Task<Core::OptionalText> FakeWindows::PickSaveScriptAsync(QString suggestedName)
{
    co_return NextPath(QStringLiteral("save script ") + suggestedName);
}

QCoro::Task<> FakeWindows::ShowComparisonSettingsAsync(ViewModels::ComparisonSettingsViewModel* viewModel)
{
    Calls << QStringLiteral("comparison settings");
    if (HasOwner && OnComparisonSettings)
        OnComparisonSettings(viewModel);
    co_return;
}

QCoro::Task<> FakeWindows::ShowOptionsAsync(ViewModels::OptionsViewModel* viewModel)
{
    Calls << QStringLiteral("options");
    if (HasOwner && OnOptions)
        OnOptions(viewModel);
    co_return;
}

QCoro::Task<> FakeWindows::ShowDeployAsync(ViewModels::DeployChoicesViewModel* viewModel)
{
    Calls << QStringLiteral("deploy");
    if (HasOwner && OnDeploy)
        OnDeploy(viewModel);
    co_return;
}

QCoro::Task<Core::OptionalText> FakeWindows::PickFolderAsync(QString title, Core::OptionalText)
{
    co_return NextPath(QStringLiteral("folder ") + title);
}

QCoro::Task<Core::OptionalText> FakeWindows::PickProjectAsync()
{
    co_return NextPath(QStringLiteral("open project"));
}

QCoro::Task<Core::OptionalText> FakeWindows::PickSaveProjectAsync(QString suggestedName)
{
    co_return NextPath(QStringLiteral("save project ") + suggestedName);
}

QCoro::Task<> FakeWindows::OpenFileAsync(QString path)
{
    Calls << QStringLiteral("open file ") + path;
    co_return;
}

} // namespace Tarnwick::Testing
