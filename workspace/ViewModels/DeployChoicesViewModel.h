#pragma once

#include "workspace/DeployDefaults.h"
#include "workspace/ISchemaCompareWindows.h"

#include "core/SharedList.h"
#include "core/Text.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ViewModelBase.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

// What the Deploy window asks before a deploy: a backup first, a compare afterwards,
// and a kept copy of the script by name and folder. Lives for one window; the deploy
// reads Confirmed and the choices after the window has closed.
class DeployChoicesViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    DeployChoicesViewModel(ISchemaCompareWindows& windows, QString title, QString detail,
                           Core::SharedList<QString> warnings, bool canBackUp, const DeployDefaults& defaults,
                           QString suggestedName, QObject* parent = nullptr);

    const QString Title;
    const QString Detail;
    const Core::SharedList<QString> Warnings;
    bool HasWarnings() const noexcept { return !Warnings.isEmpty(); }
    const bool CanBackUp;
    QString BackUpNote() const;

    Tarnwick::Desktop::ViewModels::Observable<bool> BackUp;
    Tarnwick::Desktop::ViewModels::Observable<bool> CompareAfter;
    Tarnwick::Desktop::ViewModels::Observable<bool> KeepScript;
    Tarnwick::Desktop::ViewModels::Observable<QString> ScriptName;
    Tarnwick::Desktop::ViewModels::Observable<QString> ScriptFolder;
    Tarnwick::Desktop::ViewModels::Observable<Core::OptionalText> Error{this, "Error"};

    // Set by a Confirm that succeeded.
    bool Confirmed() const noexcept { return confirmed_; }

    Tarnwick::Desktop::ViewModels::AsyncCommand* BrowseCommand();

    // The kept copy's full path, or none when no copy is kept.
    Core::OptionalText ScriptPath() const;
    // The choices to offer next time.
    DeployDefaults Defaults() const;
    // Documents (else home) / Tarnwick / Quillfen / Scripts.
    static QString DefaultFolder();

    // Checks the choices; the window closes only when this is true.
    bool Confirm();
    QCoro::Task<> BrowseAsync();

    // The name with ".sql" appended unless it ends so already, in any case.
    static QString WithSql(const QString& name);
    // Why a kept copy may not go to that path: a file or folder is there already; none
    // when the path is free.
    static Core::OptionalText CopyInTheWay(const QString& path);
    // True when the name holds a character no file name on this system can.
    static bool HasForbiddenCharacter(const QString& name);

private:
    ISchemaCompareWindows& windows_;
    bool confirmed_ = false;
    Tarnwick::Desktop::ViewModels::AsyncCommand* browseCommand_ = nullptr;
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
