#pragma once

#include "workspace/OptionMap.h"
#include "workspace/SavedComparison.h"

#include "core/Cancellation.h"
#include "core/Text.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ObservableList.h"
#include "desktop/ViewModels/ViewModelBase.h"
#include "schema_compare/SchemaComparison.h"
#include "schema_compare/SchemaPair.h"
#include "sql/SqlTarget.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::SchemaCompare::Desktop {
class SchemaCompareServices;
}

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

// One object name in the settings dialog's list, with a tick saying whether it takes
// part in the comparison.
class ObjectTickViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    ObjectTickViewModel(QString name, QString detail, bool isChecked, QObject* parent = nullptr);
    // With the name's folded key already made.
    ObjectTickViewModel(QString name, QString detail, QString key, bool isChecked, QObject* parent = nullptr);

    const QString Name;
    // "Kind, state" of each object of that name, joined by "; ".
    const QString Detail;
    // The name folded for ordinal matching ignoring case (filter and ticks).
    const QString Key;
    Tarnwick::Desktop::ViewModels::Observable<bool> IsShown{this, "IsShown", true};
    Tarnwick::Desktop::ViewModels::Observable<bool> IsChecked;
};

// The dialog that makes a new comparison or edits a saved one: both databases, the
// options, and which objects take part. It reads and compares both databases to list
// every object name with a tick; Save turns the ticks into the comparison's include or
// exclude names. Each load cancels the one before it, and only the newest fills the
// list or ends the busy state.
class ComparisonSettingsViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    template <typename T>
    using Observable = Tarnwick::Desktop::ViewModels::Observable<T>;
    template <typename T>
    using Computed = Tarnwick::Desktop::ViewModels::Computed<T>;

    ComparisonSettingsViewModel(SchemaCompareServices& services, std::optional<SavedComparison> edited,
                                std::optional<SchemaPair> pair, QObject* parent = nullptr);
    ~ComparisonSettingsViewModel() override;

    Observable<std::optional<Sql::SqlTarget>> Source{this, "Source"};
    Observable<std::optional<Sql::SqlTarget>> Target{this, "Target"};
    // The options that differ from their defaults; a new map counts as a change.
    Observable<OptionMap> Options{this, "Options"};
    Observable<bool> HasObjects{this, "HasObjects", false};
    Observable<QString> Filter{this, "Filter"};
    Observable<bool> CompareNewObjects{this, "CompareNewObjects", true};
    Observable<bool> IsLoading{this, "IsLoading", false};
    Observable<Core::OptionalText> Summary{this, "Summary"};
    Observable<Core::OptionalText> Error{this, "Error"};

    Computed<QString> SourceName{this, "SourceName", [this] { return SideName(Source.Get(), QStringLiteral("Choose the source")); }};
    Computed<QString> TargetName{this, "TargetName", [this] { return SideName(Target.Get(), QStringLiteral("Choose the target")); }};
    Computed<QString> SourceDetail{this, "SourceDetail",
                                   [this] { return SideDetail(Source.Get(), QStringLiteral("The database whose structure you want")); }};
    Computed<QString> TargetDetail{this, "TargetDetail",
                                   [this] { return SideDetail(Target.Get(), QStringLiteral("The database to bring in line with the source")); }};
    Computed<QString> OptionsText{this, "OptionsText", [this] { return OptionsTextOf(Options.Get()); }};
    // Over the rows on show: all ticked (true), none ticked or none shown (false), or
    // mixed (none). Set through SetAllTicked.
    Computed<std::optional<bool>> AllTicked{this, "AllTicked", [this] { return AllTickedNow(); }};

    // Mixed: every row on show is ticked; otherwise every row on show takes the value
    // (none counts as false). Hidden rows are never changed.
    void SetAllTicked(std::optional<bool> value);

    QString Title() const;
    Tarnwick::Desktop::ViewModels::ObservableList<ObjectTickViewModel*>& Objects() noexcept { return objects_; }

    // Set by a successful Save.
    std::optional<SavedComparison> Result;
    // Set once SaveAsync has written Result into the list of comparisons.
    bool Stored = false;

    Tarnwick::Desktop::ViewModels::AsyncCommand* ChooseSourceCommand();
    Tarnwick::Desktop::ViewModels::AsyncCommand* ChooseTargetCommand();
    Tarnwick::Desktop::ViewModels::AsyncCommand* CopyToTargetCommand();
    Tarnwick::Desktop::ViewModels::AsyncCommand* CopyToSourceCommand();
    Tarnwick::Desktop::ViewModels::AsyncCommand* SwapCommand();
    Tarnwick::Desktop::ViewModels::AsyncCommand* ChooseOptionsCommand();

    // Loads the objects when both sides are set, with the pair handed in if any.
    QCoro::Task<> StartAsync();
    // Checks the choices and sets Result; false with Error telling why.
    bool Save();
    // What the window's save button runs: Save, then, when the list holds another entry
    // of the same two databases (not the one edited), the question whether to replace
    // it, then the write of the list (in place of the edited entry). No, or a write
    // that fails (said in Error), clears Result and gives false, so the window stays
    // open with the picks.
    QCoro::Task<bool> SaveAsync();

private:
    static QString SideName(const std::optional<Sql::SqlTarget>& side, const QString& none);
    static QString SideDetail(const std::optional<Sql::SqlTarget>& side, const QString& none);
    static QString OptionsTextOf(const OptionMap& options);
    std::optional<bool> AllTickedNow() const;

    QCoro::Task<> LoadObjectsAsync(std::optional<SchemaPair> pair);
    void StartLoad(std::optional<SchemaPair> pair);
    QCoro::Task<> ChooseSideAsync(bool source);
    QCoro::Task<> ChooseOptionsAsync();
    QCoro::Task<> CopySideAsync(Observable<std::optional<Sql::SqlTarget>>& to,
                                const Observable<std::optional<Sql::SqlTarget>>& from);
    void ShowObjects(const Core::SharedList<ComparedObject>& objects, const QHash<QString, bool>& ticks);
    void ApplyFilter();
    // The trimmed filter folded for ordinal matching ignoring case.
    QString FilterKey() const;
    static bool Passes(const ObjectTickViewModel* row, const QString& filterKey);
    void UpdateSummary();
    void OnRowTicked(ObjectTickViewModel* row);
    void ShowStoreMessage();
    Tarnwick::Desktop::ViewModels::AsyncCommand* MakeCommand(Tarnwick::Desktop::ViewModels::AsyncCommand*& slot,
                                                             std::function<QCoro::Task<>()> work,
                                                             std::function<bool()> canRun = {});

    SchemaCompareServices& services_;
    const std::optional<SavedComparison> edited_;
    const std::optional<SchemaPair> handedIn_;
    std::optional<SchemaPair> lastRead_;
    std::shared_ptr<Core::CancellationTokenSource> currentLoad_;
    // A sentence of the secure store (a password it could not keep) shown once the
    // running load ends.
    Core::OptionalText storeMessage_;

    Tarnwick::Desktop::ViewModels::ObservableList<ObjectTickViewModel*> objects_;
    // Kept as ticks change, so a tick never recounts the list.
    qsizetype ticked_ = 0;
    qsizetype shown_ = 0;
    qsizetype shownTicked_ = 0;
    // While the whole list changes at once, rows do not update the summary one by one.
    bool bulk_ = false;

    Tarnwick::Desktop::ViewModels::AsyncCommand* chooseSourceCommand_ = nullptr;
    Tarnwick::Desktop::ViewModels::AsyncCommand* chooseTargetCommand_ = nullptr;
    Tarnwick::Desktop::ViewModels::AsyncCommand* copyToTargetCommand_ = nullptr;
    Tarnwick::Desktop::ViewModels::AsyncCommand* copyToSourceCommand_ = nullptr;
    Tarnwick::Desktop::ViewModels::AsyncCommand* swapCommand_ = nullptr;
    Tarnwick::Desktop::ViewModels::AsyncCommand* chooseOptionsCommand_ = nullptr;
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
