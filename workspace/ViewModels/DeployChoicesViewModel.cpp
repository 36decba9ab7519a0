#include "workspace/ViewModels/DeployChoicesViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

DeployChoicesViewModel::DeployChoicesViewModel(ISchemaCompareWindows& windows, QString title, QString detail,
                                               Core::SharedList<QString> warnings, bool canBackUp,
                                               const DeployDefaults& defaults, QString suggestedName, QObject* parent)
    : ViewModelBase(parent)
    , Title(std::move(title))
    , Detail(std::move(detail))
    , Warnings(std::move(warnings))
    , CanBackUp(canBackUp)
    , BackUp(this, "BackUp", canBackUp && defaults.BackUp)
    , CompareAfter(this, "CompareAfter", defaults.CompareAfter)
    , KeepScript(this, "KeepScript", defaults.KeepScript)
    , ScriptName(this, "ScriptName", std::move(suggestedName))
    , ScriptFolder(this, "ScriptFolder",
                   Core::IsNullOrWhiteSpace(defaults.ScriptFolder) ? DefaultFolder() : *defaults.ScriptFolder)
    , windows_(windows)
{
}

QString DeployChoicesViewModel::BackUpNote() const
{
    if (CanBackUp)
        return QStringLiteral("A copy-only backup, in the server's default backup folder, so your own backups are not "
                              "affected. If it fails, nothing is deployed.");
    return QStringLiteral("Azure SQL keeps its own point-in-time backups, so Tarnwick does not back it up.");
}

Tarnwick::Desktop::ViewModels::AsyncCommand* DeployChoicesViewModel::BrowseCommand()
{
    if (!browseCommand_)
        browseCommand_ = new Tarnwick::Desktop::ViewModels::AsyncCommand(
            Tarnwick::Desktop::ViewModels::AsyncCommand::PlainWork([this] { return BrowseAsync(); }), {}, this);
    return browseCommand_;
}

Core::OptionalText DeployChoicesViewModel::ScriptPath() const
{
    if (!KeepScript.Get())
        return std::nullopt;
    return QDir(ScriptFolder.Get().trimmed()).filePath(WithSql(ScriptName.Get().trimmed()));
}

DeployDefaults DeployChoicesViewModel::Defaults() const
{
    return DeployDefaults{BackUp.Get(), CompareAfter.Get(), KeepScript.Get(), ScriptFolder.Get().trimmed()};
}

QString DeployChoicesViewModel::DefaultFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.trimmed().isEmpty())
        documents = QDir::homePath();
    return QDir(documents).filePath(QStringLiteral("Tarnwick/Quillfen/Scripts"));
}

bool DeployChoicesViewModel::Confirm()
{
    if (KeepScript.Get()) {
        if (Core::IsNullOrWhiteSpace(QStringView(ScriptName.Get())) || Core::IsNullOrWhiteSpace(QStringView(ScriptFolder.Get()))) {
            Error.Set(QStringLiteral(
                "Give the copy of the script a name and a folder, or clear Save a copy of the deploy script."));
            return false;
        }
        if (HasForbiddenCharacter(ScriptName.Get())) {
            Error.Set(QStringLiteral("The script's name holds a character no file name can."));
            return false;
        }
        // A kept copy never replaces a file: the suggested name changes only once a
        // minute, so a second deploy would otherwise overwrite the first one's script.
        if (const Core::OptionalText inTheWay = CopyInTheWay(*ScriptPath())) {
            Error.Set(inTheWay);
            return false;
        }
    }
    Error.Set(std::nullopt);
    confirmed_ = true;
    return true;
}

QCoro::Task<> DeployChoicesViewModel::BrowseAsync()
{
    QPointer<DeployChoicesViewModel> self(this);
    // Named values, not temporaries, inside co_await (see ComparisonDeployWorkflow.cpp).
    const QString title = QStringLiteral("Folder for the copy of the deploy script");
    const Core::OptionalText start = ScriptFolder.Get();
    const Core::OptionalText folder = co_await windows_.PickFolderAsync(title, start);
    if (self && folder)
        ScriptFolder.Set(*folder);
}

QString DeployChoicesViewModel::WithSql(const QString& name)
{
    if (name.size() >= 4 && name.right(4).toLower() == QStringLiteral(".sql"))
        return name;
    return name + QStringLiteral(".sql");
}

Core::OptionalText DeployChoicesViewModel::CopyInTheWay(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    return QStringLiteral("A file named ") + info.fileName()
        + QStringLiteral(" is already in that folder. Give the copy another name.");
}

bool DeployChoicesViewModel::HasForbiddenCharacter(const QString& name)
{
    return name.contains(QChar(u'\0')) || name.contains(QLatin1Char('/'));
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
