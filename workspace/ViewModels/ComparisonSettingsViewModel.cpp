#include "workspace/ViewModels/ComparisonSettingsViewModel.h"

#include "workspace/ComparisonStore.h"
#include "workspace/ISchemaCompareWindows.h"
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/OptionsViewModel.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "core/Async.h"
#include "core/CountText.h"
#include "core/Exception.h"
#include "desktop/Dialogs/DialogService.h"
#include "desktop/Errors/ErrorText.h"
#include "schema_compare/SchemaCompareService.h"
#include "schema_compare/SchemaReport.h"
#include "sql/NamePatterns.h"

#include <QPointer>
#include <QSet>

#include <array>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

using Sql::SqlTarget;
using Tarnwick::Desktop::ViewModels::AsyncCommand;

namespace {

// Include and exclude patterns as one test of a name, with the same answers as
// NamePatterns::Keeps, but quick for long lists: a saved comparison's lists hold one
// pattern per name, and only the few with a wildcard are tried one by one; the others
// are looked up by their folded text.
class PatternTest {
public:
    PatternTest(const QStringList& includes, const QStringList& excludes)
        : hasIncludes_(!includes.isEmpty())
    {
        Add(includes, includeNames_, includeWildcards_);
        Add(excludes, excludeNames_, excludeWildcards_);
    }

    bool Keeps(const QString& name, const QString& key) const
    {
        if (hasIncludes_ && !Matches(name, key, includeNames_, includeWildcards_))
            return false;
        return !Matches(name, key, excludeNames_, excludeWildcards_);
    }

private:
    static void Add(const QStringList& patterns, QSet<QString>& names, QList<Sql::WildcardPattern>& wildcards)
    {
        for (const QString& pattern : patterns) {
            if (pattern.contains(u'*') || pattern.contains(u'?'))
                wildcards.append(Sql::NamePatterns::Wildcard(pattern));
            else
                names.insert(Core::OrdinalIgnoreCase::Key(pattern.trimmed()));
        }
    }
    static bool Matches(const QString& name, const QString& key, const QSet<QString>& names,
                        const QList<Sql::WildcardPattern>& wildcards)
    {
        if (names.contains(key))
            return true;
        for (const Sql::WildcardPattern& wildcard : wildcards)
            if (wildcard.Matches(name))
                return true;
        return false;
    }

    bool hasIncludes_;
    QSet<QString> includeNames_;
    QSet<QString> excludeNames_;
    QList<Sql::WildcardPattern> includeWildcards_;
    QList<Sql::WildcardPattern> excludeWildcards_;
};

QStringList ListOf(const Core::SharedList<QString>& names)
{
    return QStringList(names.begin(), names.end());
}

// "Kind, state" of one compared object; made once for each pair, as 50,000 rows
// share a handful of them.
const QString& KindAndState(SchemaObjectKind kind, ObjectState state)
{
    constexpr int Kinds = int(SchemaObjectKind::Trigger) + 1;
    constexpr int States = int(ObjectState::Same) + 1;
    static const auto texts = [] {
        std::array<QString, Kinds * States> all;
        for (int k = 0; k < Kinds; ++k)
            for (int s = 0; s < States; ++s)
                all[k * States + s] = ToString(SchemaObjectKind(k)) + QStringLiteral(", ")
                    + SchemaReport::StateText(ObjectState(s));
        return all;
    }();
    static thread_local QString other;
    const int k = int(kind);
    const int s = int(state);
    if (k >= 0 && k < Kinds && s >= 0 && s < States)
        return texts[k * States + s];
    other = ToString(kind) + QStringLiteral(", ") + SchemaReport::StateText(state);
    return other;
}

// Groups the compared objects by name ignoring case, in the order each name first
// comes; each group's detail names the kind and state of every object in it.
struct NameGroup {
    QString name;
    QString key;
    QString detail;
};

QList<NameGroup> GroupByName(const Core::SharedList<ComparedObject>& objects)
{
    QList<NameGroup> groups;
    QHash<QString, qsizetype> index;
    groups.reserve(objects.size());
    index.reserve(objects.size());
    for (const ComparedObject& object : objects) {
        const QString& what = KindAndState(object.Kind, object.State);
        QString key = Core::OrdinalIgnoreCase::Key(object.Name);
        auto found = index.constFind(key);
        if (found == index.cend()) {
            index.insert(key, groups.size());
            groups.append({object.Name, std::move(key), what});
        } else {
            groups[*found].detail += QStringLiteral("; ") + what;
        }
    }
    return groups;
}

QList<SqlTarget> BothSides(const SqlTarget& source, const SqlTarget& target)
{
    return QList<SqlTarget>() << source << target;
}

QString SameDatabase(const SqlTarget& source, const QString& ending)
{
    return QStringLiteral("The source and target are both ") + source.Database + QStringLiteral(" on ") + source.Server
        + ending;
}

} // namespace

ObjectTickViewModel::ObjectTickViewModel(QString name, QString detail, bool isChecked, QObject* parent)
    : ObjectTickViewModel(name, std::move(detail), Core::OrdinalIgnoreCase::Key(name), isChecked, parent)
{
}

ObjectTickViewModel::ObjectTickViewModel(QString name, QString detail, QString key, bool isChecked, QObject* parent)
    : ViewModelBase(parent)
    , Name(std::move(name))
    , Detail(std::move(detail))
    , Key(std::move(key))
    , IsChecked(this, "IsChecked", isChecked)
{
}

ComparisonSettingsViewModel::ComparisonSettingsViewModel(SchemaCompareServices& services,
                                                         std::optional<SavedComparison> edited,
                                                         std::optional<SchemaPair> pair, QObject* parent)
    : ViewModelBase(parent)
    , services_(services)
    , edited_(std::move(edited))
    // A pair read for other databases than the edited ones would list the wrong objects.
    , handedIn_(edited_ && pair && ComparisonStore::Same(pair->Source, edited_->Source)
                        && ComparisonStore::Same(pair->Target, edited_->Target)
                    ? std::move(pair)
                    : std::nullopt)
    , objects_(this)
{
    if (edited_) {
        Source.Set(edited_->Source);
        Target.Set(edited_->Target);
        Options.Set(edited_->Options);
        CompareNewObjects.Set(edited_->Include.isEmpty());
    }
    Source.OnChanged(this, [this] {
        SourceName.Raise();
        SourceDetail.Raise();
        for (AsyncCommand* command : {swapCommand_, copyToTargetCommand_})
            if (command)
                command->RaiseCanExecuteChanged();
    });
    Target.OnChanged(this, [this] {
        TargetName.Raise();
        TargetDetail.Raise();
        for (AsyncCommand* command : {swapCommand_, copyToSourceCommand_})
            if (command)
                command->RaiseCanExecuteChanged();
    });
    Options.OnChanged(this, [this] { OptionsText.Raise(); });
    Filter.OnChanged(this, [this] { ApplyFilter(); });
}

ComparisonSettingsViewModel::~ComparisonSettingsViewModel()
{
    if (currentLoad_)
        currentLoad_->request_stop();
    qDeleteAll(objects_.Items());
}

QString ComparisonSettingsViewModel::Title() const
{
    return edited_ ? QStringLiteral("Edit ") + edited_->Name() : QStringLiteral("New comparison");
}

QString ComparisonSettingsViewModel::SideName(const std::optional<SqlTarget>& side, const QString& none)
{
    return side ? side->Database : none;
}

QString ComparisonSettingsViewModel::SideDetail(const std::optional<SqlTarget>& side, const QString& none)
{
    return side ? SchemaCompareServices::Describe(*side) : none;
}

QString ComparisonSettingsViewModel::OptionsTextOf(const OptionMap& options)
{
    return OptionsViewModel::Text(options);
}

AsyncCommand* ComparisonSettingsViewModel::MakeCommand(AsyncCommand*& slot, std::function<QCoro::Task<>()> work,
                                                       std::function<bool()> canRun)
{
    if (!slot)
        slot = new AsyncCommand(AsyncCommand::PlainWork(std::move(work)), std::move(canRun), this);
    return slot;
}

AsyncCommand* ComparisonSettingsViewModel::ChooseSourceCommand()
{
    return MakeCommand(chooseSourceCommand_, [this] { return ChooseSideAsync(true); });
}

AsyncCommand* ComparisonSettingsViewModel::ChooseTargetCommand()
{
    return MakeCommand(chooseTargetCommand_, [this] { return ChooseSideAsync(false); });
}

// The side commands change the sides and start a load without waiting for it, so the
// user can change a side again while the objects are read: the newer load wins.
AsyncCommand* ComparisonSettingsViewModel::CopyToTargetCommand()
{
    return MakeCommand(copyToTargetCommand_, [this] { return CopySideAsync(Target, Source); },
                       [this] { return Source.Get().has_value(); });
}

AsyncCommand* ComparisonSettingsViewModel::CopyToSourceCommand()
{
    return MakeCommand(copyToSourceCommand_, [this] { return CopySideAsync(Source, Target); },
                       [this] { return Target.Get().has_value(); });
}

// The user then changes what differs; until then the load stops at "both the same".
QCoro::Task<> ComparisonSettingsViewModel::CopySideAsync(Observable<std::optional<SqlTarget>>& to,
                                                         const Observable<std::optional<SqlTarget>>& from)
{
    to.Set(from.Get());
    StartLoad(std::nullopt);
    co_return;
}

AsyncCommand* ComparisonSettingsViewModel::SwapCommand()
{
    return MakeCommand(
        swapCommand_,
        [this]() -> QCoro::Task<> {
            const std::optional<SqlTarget> oldSource = Source.Get();
            Source.Set(Target.Get());
            Target.Set(oldSource);
            std::optional<SchemaPair> reversed;
            if (lastRead_)
                reversed = SchemaPair{lastRead_->Target, lastRead_->Source, lastRead_->TargetSchema, lastRead_->SourceSchema};
            StartLoad(std::move(reversed));
            co_return;
        },
        [this] { return Source.Get().has_value() && Target.Get().has_value(); });
}

AsyncCommand* ComparisonSettingsViewModel::ChooseOptionsCommand()
{
    return MakeCommand(chooseOptionsCommand_, [this] { return ChooseOptionsAsync(); });
}

QCoro::Task<> ComparisonSettingsViewModel::StartAsync()
{
    if (Source.Get() && Target.Get())
        co_await LoadObjectsAsync(handedIn_);
}

QCoro::Task<> ComparisonSettingsViewModel::ChooseSideAsync(bool source)
{
    QPointer<ComparisonSettingsViewModel> self(this);
    QString title;
    if (source)
        title = QStringLiteral("Source: the database whose structure you want");
    else
        title = QStringLiteral("Target: the database to bring in line with ")
            + (Source.Get() ? Source.Get()->Database : QStringLiteral("the source"));
    const std::optional<SqlTarget> initial = source ? (Source.Get() ? Source.Get() : Target.Get())
                                                    : (Target.Get() ? Target.Get() : Source.Get());
    PickDatabaseViewModel* pick = new PickDatabaseViewModel(services_, title, initial, this);
    co_await services_.Windows.ShowPickDatabaseAsync(pick);
    if (!self)
        co_return;
    const std::optional<SqlTarget> result = pick->IsDone.Get() ? pick->Result : std::nullopt;
    const Core::OptionalText storeMessage = pick->StoreMessage;
    pick->deleteLater();
    if (!result)
        co_return;
    if (storeMessage)
        storeMessage_ = storeMessage;
    (source ? Source : Target).Set(result);
    StartLoad(std::nullopt);
}

QCoro::Task<> ComparisonSettingsViewModel::ChooseOptionsAsync()
{
    QPointer<ComparisonSettingsViewModel> self(this);
    const QString title = edited_ ? QStringLiteral("Options for ") + edited_->Name()
                                  : QStringLiteral("Options for the new comparison");
    OptionsViewModel* options = new OptionsViewModel(title, Options.Get(), this);
    co_await services_.Windows.ShowOptionsAsync(options);
    if (!self)
        co_return;
    const bool confirmed = options->Confirmed;
    const OptionMap changed = options->Changed();
    options->deleteLater();
    if (!confirmed)
        co_return;
    Options.Set(changed);
    StartLoad(lastRead_);
}

void ComparisonSettingsViewModel::StartLoad(std::optional<SchemaPair> pair)
{
    // Nobody waits for the load: it runs on by itself (the task ends its own frame),
    // and a newer load, or this view model going away, stops it.
    QCoro::Task<> running = LoadObjectsAsync(std::move(pair));
}

QCoro::Task<> ComparisonSettingsViewModel::LoadObjectsAsync(std::optional<SchemaPair> pair)
{
    if (!Source.Get() || !Target.Get())
        co_return;
    const SqlTarget source = *Source.Get();
    const SqlTarget target = *Target.Get();
    if (currentLoad_)
        currentLoad_->request_stop();
    if (ComparisonStore::Same(source, target)) {
        currentLoad_.reset();
        lastRead_.reset();
        IsLoading.Set(false);
        Error.Set(SameDatabase(source, QStringLiteral(". Change one of them.")));
        ShowStoreMessage();
        co_return;
    }
    const auto load = std::make_shared<Core::CancellationTokenSource>();
    currentLoad_ = load;
    lastRead_.reset();
    const Core::CancellationToken token = load->get_token();

    QHash<QString, bool> ticks;
    ticks.reserve(objects_.Count());
    for (const ObjectTickViewModel* row : objects_)
        ticks.insert(row->Key, row->IsChecked.Get());
    const SchemaCompareOptions options = SavedComparison::Apply(Options.Get(), SchemaCompareOptions());

    IsLoading.Set(true);
    Error.Set(std::nullopt);
    QPointer<ComparisonSettingsViewModel> self(this);
    try {
        SchemaPair read;
        if (pair) {
            read = std::move(*pair);
        } else {
            const EnsuredPasswords ensured = co_await services_.EnsurePasswordsAsync(BothSides(source, target), std::nullopt);
            if (!self)
                co_return;
            if (ensured.StoreMessage)
                storeMessage_ = ensured.StoreMessage;
            if (!ensured.Known) {
                if (!token.stop_requested()) {
                    Error.Set(QStringLiteral("No password was given, so the objects were not read."));
                    IsLoading.Set(false);
                    ShowStoreMessage();
                }
                co_return;
            }
            Core::ThrowIfCancellationRequested(token);
            const SchemaCompareService comparer =
                co_await services_.CreateComparerAsync(SavedComparison(source, target), token);
            read = co_await comparer.ReadAsync(source, target, token);
        }
        // Pool work holds its own copies, never this view model.
        auto compare = [read, options](Core::CancellationToken) { return SchemaCompareService::Compare(read, options); };
        const SchemaComparison comparison = co_await Core::RunOnPoolAsync(std::move(compare), token);
        if (!self || token.stop_requested())
            co_return;
        lastRead_ = read;
        ShowObjects(comparison.Objects, ticks);
    } catch (const Core::OperationCanceled&) {
        // A newer load, or the dialog going away: the list stays as it is.
    } catch (...) {
        if (self && !token.stop_requested()) {
            lastRead_.reset();
            ShowObjects({}, {});
            Error.Set(Tarnwick::Desktop::Errors::ErrorText::Short(std::current_exception()));
        }
    }
    if (self && currentLoad_ == load) {
        IsLoading.Set(false);
        ShowStoreMessage();
    }
}

void ComparisonSettingsViewModel::ShowStoreMessage()
{
    if (!storeMessage_)
        return;
    const QString message = *std::exchange(storeMessage_, std::nullopt);
    Error.Set(Error.Get() ? *Error.Get() + u' ' + message : message);
}

void ComparisonSettingsViewModel::ShowObjects(const Core::SharedList<ComparedObject>& objects,
                                              const QHash<QString, bool>& ticks)
{
    const QList<ObjectTickViewModel*> old = objects_.Items();
    const PatternTest byDefault(edited_ ? ListOf(edited_->Include) : QStringList(),
                                edited_ ? ListOf(edited_->Exclude) : QStringList());
    QList<ObjectTickViewModel*> rows;
    const QList<NameGroup> groups = GroupByName(objects);
    rows.reserve(groups.size());
    const QString filter = FilterKey();
    for (const NameGroup& group : groups) {
        // Rows have no QObject parent: removing one child of 50,000 from a parent
        // searches its children, so deleting them one by one would take quadratic time.
        auto* row = new ObjectTickViewModel(group.name, group.detail, group.key, false);
        // Filtered before the views see the rows, so they read each row's state once.
        row->IsShown.Set(Passes(row, filter));
        const auto remembered = ticks.constFind(row->Key);
        row->IsChecked.Set(remembered != ticks.cend() ? *remembered : byDefault.Keeps(row->Name, row->Key));
        connect(row, &ViewModelBase::PropertyChanged, this, [this, row](const QString& name) {
            if (name == u"IsChecked")
                OnRowTicked(row);
        });
        rows.append(row);
    }
    objects_.ResetTo(rows);
    // The views followed the reset; the old rows are nobody's now.
    qDeleteAll(old);
    HasObjects.Set(!rows.isEmpty());
    ApplyFilter();
}

QString ComparisonSettingsViewModel::FilterKey() const
{
    return Core::OrdinalIgnoreCase::Key(Filter.Get().trimmed());
}

bool ComparisonSettingsViewModel::Passes(const ObjectTickViewModel* row, const QString& filterKey)
{
    return filterKey.isEmpty() || row->Key.contains(filterKey);
}

void ComparisonSettingsViewModel::ApplyFilter()
{
    const QString filter = FilterKey();
    ticked_ = shown_ = shownTicked_ = 0;
    for (ObjectTickViewModel* row : objects_) {
        const bool shown = Passes(row, filter);
        row->IsShown.Set(shown);
        const bool checked = row->IsChecked.Get();
        ticked_ += checked;
        shown_ += shown;
        shownTicked_ += shown && checked;
    }
    UpdateSummary();
}

void ComparisonSettingsViewModel::OnRowTicked(ObjectTickViewModel* row)
{
    const int change = row->IsChecked.Get() ? 1 : -1;
    ticked_ += change;
    if (row->IsShown.Get())
        shownTicked_ += change;
    if (!bulk_)
        UpdateSummary();
}

void ComparisonSettingsViewModel::UpdateSummary()
{
    const qsizetype total = objects_.Count();
    if (total == 0)
        Summary.Set(std::nullopt);
    else
        Summary.Set(Core::CountText(ticked_) + QStringLiteral(" of ")
                    + Core::CountText(total, u"object", u"objects") + QStringLiteral(" ticked."));
    AllTicked.Raise();
}

std::optional<bool> ComparisonSettingsViewModel::AllTickedNow() const
{
    if (shown_ == 0 || shownTicked_ == 0)
        return false;
    if (shownTicked_ == shown_)
        return true;
    return std::nullopt;
}

void ComparisonSettingsViewModel::SetAllTicked(std::optional<bool> value)
{
    const bool tick = !AllTickedNow().has_value() || value.value_or(false);
    bulk_ = true;
    for (ObjectTickViewModel* row : objects_)
        if (row->IsShown.Get())
            row->IsChecked.Set(tick);
    bulk_ = false;
    UpdateSummary();
}

bool ComparisonSettingsViewModel::Save()
{
    if (!Source.Get() || !Target.Get()) {
        Error.Set(QStringLiteral("Choose the source and the target."));
        return false;
    }
    if (ComparisonStore::Same(*Source.Get(), *Target.Get())) {
        Error.Set(SameDatabase(*Source.Get(), QStringLiteral(". Pick two different databases.")));
        return false;
    }
    if (!objects_.IsEmpty() && ticked_ == 0) {
        Error.Set(QStringLiteral("Tick at least one object to compare."));
        return false;
    }
    SavedComparison result = edited_ ? *edited_ : SavedComparison(*Source.Get(), *Target.Get());
    result.Source = *Source.Get();
    result.Target = *Target.Get();
    result.Options = Options.Get();
    if (!objects_.IsEmpty()) {
        QStringList names;
        const bool byExclusion = CompareNewObjects.Get();
        for (const ObjectTickViewModel* row : objects_)
            if (row->IsChecked.Get() != byExclusion)
                names.append(row->Name);
        const QStringList none;
        result.Include = Core::SharedList<QString>(byExclusion ? none : names);
        result.Exclude = Core::SharedList<QString>(byExclusion ? names : none);
        // Names are saved as patterns without an escape: a name holding * or ?, or
        // blanks at its ends, can stand for other names than itself. Refuse what
        // would come back against the user's ticks.
        const PatternTest saved(byExclusion ? none : names, byExclusion ? names : none);
        for (const ObjectTickViewModel* row : objects_) {
            const bool keeps = saved.Keeps(row->Name, row->Key);
            if (keeps != row->IsChecked.Get()) {
                Error.Set(QStringLiteral("Tarnwick cannot save these ticks: ") + row->Name + QStringLiteral(" would be ")
                          + (keeps ? QStringLiteral("compared") : QStringLiteral("left out"))
                          + QStringLiteral(" against its tick, because names are saved as patterns, in which * and ? "
                                           "match any characters and blanks at the ends are dropped."));
                return false;
            }
        }
    }
    Result = std::move(result);
    Error.Set(std::nullopt);
    return true;
}

QCoro::Task<bool> ComparisonSettingsViewModel::SaveAsync()
{
    QPointer<ComparisonSettingsViewModel> self(this);
    if (!Save())
        co_return false;
    const SavedComparison saved = *Result;
    // Another entry of the same two databases would be lost without a word. Asked while
    // the window is open, so that No leaves every pick where it was.
    for (const SavedComparison& stored : services_.Store.Comparisons()) {
        if (!ComparisonStore::Same(stored, saved) || (edited_ && ComparisonStore::Same(stored, *edited_)))
            continue;
        const bool replace = co_await services_.Dialogs.ConfirmAsync(
            QStringLiteral("Replace ") + stored.Name() + QStringLiteral(" in the list?"),
            QStringLiteral("The list already holds a comparison of these two databases. Replacing it loses its "
                           "options and object choices."));
        if (!self)
            co_return false;
        if (!replace) {
            Result.reset();
            co_return false;
        }
        break;
    }
    // Written while the window is open, so that a write that fails loses no pick.
    try {
        if (edited_ && !ComparisonStore::Same(*edited_, saved))
            services_.Store.Replace(*edited_, saved);
        else
            services_.Store.Save(saved);
    } catch (const Core::IOException&) {
        Error.Set(QStringLiteral("Could not save the list of comparisons: ")
                  + Tarnwick::Desktop::Errors::ErrorText::Short(std::current_exception()));
        Result.reset();
        co_return false;
    }
    Stored = true;
    co_return true;
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
