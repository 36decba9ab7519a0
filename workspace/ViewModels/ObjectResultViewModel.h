#pragma once

#include "workspace/ViewModels/ScriptLineViewModel.h"

#include "core/SharedList.h"
#include "core/Text.h"
#include "desktop/ViewModels/ViewModelBase.h"
#include "schema_compare/SchemaComparison.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

class ObjectGroupViewModel;

// One object of a comparison result: what it is, how it differs, its tick, and its two
// scripts as coloured lines with the differing lines marked. Only the tick changes; the
// scripts are cut into lines on the first read of either side, once.
class ObjectResultViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    using ScriptLines = Core::SharedList<ScriptLineViewModel>;

    explicit ObjectResultViewModel(ComparedObject object, QObject* parent = nullptr);
    ~ObjectResultViewModel() override;

    const ComparedObject Object;

    const QString& Name() const noexcept { return Object.Name; }
    QString KindText() const;
    QString StateText() const;
    QString StateTip() const;
    bool IsDifferent() const noexcept { return Object.State == ObjectState::Different; }
    bool IsOnlyInSource() const noexcept { return Object.State == ObjectState::OnlyInSource; }
    bool IsOnlyInTarget() const noexcept { return Object.State == ObjectState::OnlyInTarget; }
    bool CanDeploy() const noexcept { return Object.State != ObjectState::Same; }
    bool InSource() const noexcept { return Object.SourceScript.has_value(); }
    bool InTarget() const noexcept { return Object.TargetScript.has_value(); }
    // A new list on every read.
    QStringList Changes() const;
    bool HasChanges() const noexcept { return !Object.Changes.isEmpty(); }
    QString SourceModified() const;
    QString TargetModified() const;
    Core::OptionalText ModifiedText() const;
    const Core::OptionalText& Note() const noexcept { return Object.Note; }
    // Says so when either script is too long for the line difference, which then marks
    // no line at all; none otherwise.
    Core::OptionalText LinesNote() const;

    Tarnwick::Desktop::ViewModels::Observable<bool> IsChecked{this, "IsChecked", false};

    // The tick key of this object (see TickKey).
    const QString& Key() const;
    // The name folded to compare ordinally ignoring case, made on first use.
    const QString& FoldedName() const;

    ScriptLines SourceLines();
    ScriptLines TargetLines();
    // Both sides' lines, made on the first call and kept.
    std::pair<ScriptLines, ScriptLines> Lines();
    // Takes the other row's lines when it has made them and has the same two scripts:
    // comparing again need not cut and mark the long script on show once more.
    void KeepLinesOf(const ObjectResultViewModel& other);

    // The kind's member name, "|", and the name lower-cased with invariant rules.
    static QString TickKey(SchemaObjectKind kind, const QString& name);
    // "d MMM yyyy HH:mm" in the current culture; empty for none.
    static QString When(const std::optional<QDateTime>& time);
    // "on " + the text, or "at a time not known" for the empty text.
    static QString Or(const QString& text);

private:
    friend class ObjectGroupViewModel;

    mutable std::optional<QString> key_;
    mutable std::optional<QString> foldedName_;
    std::optional<std::pair<ScriptLines, ScriptLines>> lines_;
    // The group that lists this row and whether the filter shows it there; kept by the
    // group, so that its tick box is read without counting.
    ObjectGroupViewModel* group_ = nullptr;
    bool visible_ = false;
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
