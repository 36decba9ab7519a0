#include "workspace/ViewModels/ObjectResultViewModel.h"

#include "workspace/SqlTokens.h"
#include "workspace/ViewModels/LineDiff.h"
#include "workspace/ViewModels/ScriptLineViewModel.h"

#include "core/CountText.h"
#include "schema_compare/SchemaReport.h"

#include <QLocale>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

ObjectResultViewModel::ObjectResultViewModel(ComparedObject object, QObject* parent)
    : ViewModelBase(parent)
    , Object(std::move(object))
{
}

ObjectResultViewModel::~ObjectResultViewModel() = default;

const QString& ObjectResultViewModel::Key() const
{
    if (!key_)
        key_ = TickKey(Object.Kind, Object.Name);
    return *key_;
}

const QString& ObjectResultViewModel::FoldedName() const
{
    if (!foldedName_)
        foldedName_ = Core::OrdinalIgnoreCase::Key(Object.Name);
    return *foldedName_;
}

QString ObjectResultViewModel::KindText() const
{
    return ToString(Object.Kind);
}

QString ObjectResultViewModel::StateText() const
{
    return SchemaReport::StateText(Object.State);
}

QString ObjectResultViewModel::StateTip() const
{
    switch (Object.State) {
    case ObjectState::Different:
        return QStringLiteral("It differs: deploying it changes the target's to match the source's");
    case ObjectState::OnlyInSource:
        return QStringLiteral("Only the source has it: deploying it creates it in the target");
    case ObjectState::OnlyInTarget:
        return QStringLiteral("Only the target has it: deploying it drops it from the target");
    default:
        return QStringLiteral("It is the same on both sides");
    }
}

QStringList ObjectResultViewModel::Changes() const
{
    QStringList changes;
    changes.reserve(Object.Changes.size());
    for (const SchemaChange& change : Object.Changes)
        changes.append(SchemaReport::Describe(change));
    return changes;
}

QString ObjectResultViewModel::SourceModified() const
{
    return When(Object.SourceModified);
}

QString ObjectResultViewModel::TargetModified() const
{
    return When(Object.TargetModified);
}

Core::OptionalText ObjectResultViewModel::ModifiedText() const
{
    if (!Object.SourceModified && !Object.TargetModified)
        return std::nullopt;
    return QStringLiteral("Changed in the source ") + Or(SourceModified()) + QStringLiteral(", in the target ")
        + Or(TargetModified()) + QStringLiteral(".");
}

Core::OptionalText ObjectResultViewModel::LinesNote() const
{
    // Counted as the lines are cut: every "\n" ends one, "\r\n" included.
    const auto count = [](const Core::OptionalText& script) { return script ? script->count(QLatin1Char('\n')) + 1 : 0; };
    if (count(Object.SourceScript) <= LineDiff::MaxLines && count(Object.TargetScript) <= LineDiff::MaxLines)
        return std::nullopt;
    return QStringLiteral("The lines that differ are not marked: a script has more than ") + Core::CountText(LineDiff::MaxLines)
        + QStringLiteral(" lines.");
}

namespace {

// No script gives no lines; otherwise every line, the empty ones too, with "\r\n" read
// as one line end.
QStringList SplitLines(const Core::OptionalText& script)
{
    if (!script)
        return {};
    QString text = *script;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.split(QLatin1Char('\n'));
}

ObjectResultViewModel::ScriptLines Marked(const QStringList& lines, const QList<bool>& flags)
{
    if (lines.isEmpty())
        return {};
    const QList<Views::SqlLine> coloured = Views::SqlTokens::Lines(lines.join(QLatin1Char('\n')));
    QList<ScriptLineViewModel> marked;
    marked.reserve(coloured.size());
    for (qsizetype i = 0; i < coloured.size(); ++i)
        marked.append(ScriptLineViewModel{coloured[i], i < flags.size() && flags[i]});
    return ObjectResultViewModel::ScriptLines(std::move(marked));
}

} // namespace

std::pair<ObjectResultViewModel::ScriptLines, ObjectResultViewModel::ScriptLines> ObjectResultViewModel::Lines()
{
    if (!lines_) {
        const QStringList source = SplitLines(Object.SourceScript);
        const QStringList target = SplitLines(Object.TargetScript);
        const LineDiff::Flags flags = LineDiff::Mark(source, target);
        lines_.emplace(Marked(source, flags.Source), Marked(target, flags.Target));
    }
    return *lines_;
}

void ObjectResultViewModel::KeepLinesOf(const ObjectResultViewModel& other)
{
    if (!lines_ && other.lines_ && other.Object.SourceScript == Object.SourceScript
        && other.Object.TargetScript == Object.TargetScript)
        lines_ = other.lines_;
}

ObjectResultViewModel::ScriptLines ObjectResultViewModel::SourceLines()
{
    return Lines().first;
}

ObjectResultViewModel::ScriptLines ObjectResultViewModel::TargetLines()
{
    return Lines().second;
}

QString ObjectResultViewModel::TickKey(SchemaObjectKind kind, const QString& name)
{
    return ToString(kind) + QLatin1Char('|') + name.toLower();
}

QString ObjectResultViewModel::When(const std::optional<QDateTime>& time)
{
    if (!time)
        return QString();
    return QLocale().toString(*time, QStringLiteral("d MMM yyyy HH:mm"));
}

QString ObjectResultViewModel::Or(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("at a time not known") : QStringLiteral("on ") + text;
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
