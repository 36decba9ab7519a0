#include "assistant/SchemaObjects.h"

#include "assistant/AssistantPrompt.h"
#include "core/CountText.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace Tarnwick::Assistant::SchemaObjects {

namespace {

using namespace Tarnwick::Sql::Schema;
namespace OIC = Core::OrdinalIgnoreCase;
using AssistantPrompt::OneLine;

using NameSet = std::unordered_set<QString, OIC::Hasher, OIC::EqualTo>;

const QString CutMark = QStringLiteral("(cut here, as it was too long)\n");

QString LeftOutNote(qsizetype count)
{
    return u'(' + Core::CountText(count)
           + QStringLiteral(" more objects are not listed, as the list was too long; ask for the ones you need rather than guess)\n");
}

QString KindWord(TableKind kind)
{
    return kind == TableKind::Table ? QStringLiteral("table") : ToString(kind).toLower();
}


void AppendColumns(QString& text, const Core::SharedList<ColumnInfo>& columns)
{
    for (const ColumnInfo& column : columns) {
        text += u"  ";
        text += SchemaObjects::Column(column);
        text += u'\n';
    }
}

// An item of the describing order: which list and where, and the two parts of its
// name (views into the model, so that ranking a large model allocates nothing per item).
enum class ItemKind { Table, View, Routine };
struct Item {
    ItemKind Kind;
    qsizetype Index;
    QStringView Schema;
    QStringView Name;
};

QList<Item> Items(const DatabaseSchema& schema)
{
    QList<Item> items;
    items.reserve(schema.Tables.size() + schema.Views.size() + schema.Routines.size());
    for (qsizetype i = 0; i < schema.Tables.size(); ++i)
        items.append({ItemKind::Table, i, schema.Tables[i].Schema, schema.Tables[i].Name});
    for (qsizetype i = 0; i < schema.Views.size(); ++i)
        items.append({ItemKind::View, i, schema.Views[i].Schema, schema.Views[i].Name});
    for (qsizetype i = 0; i < schema.Routines.size(); ++i)
        items.append({ItemKind::Routine, i, schema.Routines[i].Schema, schema.Routines[i].Name});
    return items;
}

// A full name given as schema and name: its units without joining them.
struct PartsName {
    QStringView Schema;
    QStringView Name;

    qsizetype size() const noexcept { return Schema.size() + 1 + Name.size(); }
    char16_t at(qsizetype i) const noexcept
    {
        return i < Schema.size() ? Schema[i].unicode() : i == Schema.size() ? u'.' : Name[i - Schema.size() - 1].unicode();
    }
    // Units [from, from + text.size()) equal text, ignoring case.
    bool EqualsAt(qsizetype from, QStringView text) const noexcept
    {
        for (qsizetype i = 0; i < text.size(); ++i)
            if (OIC::Fold(at(from + i)) != OIC::Fold(text[i].unicode()))
                return false;
        return true;
    }
};

// Matches, prepared once for one wanted name.
class Matcher {
public:
    explicit Matcher(const QString& wanted)
        : wanted_(wanted)
    {
        if (wanted.contains(u'[') || wanted.contains(u']')) {
            bare_ = wanted;
            bare_->remove(u'[');
            bare_->remove(u']');
        }
    }
    bool operator()(PartsName full) const noexcept
    {
        const qsizetype size = full.size();
        const qsizetype w = wanted_.size();
        if (size == w && full.EqualsAt(0, wanted_))
            return true;
        if (size > w && full.at(size - w - 1) == u'.' && full.EqualsAt(size - w, wanted_))
            return true;
        return bare_ && size == bare_->size() && full.EqualsAt(0, *bare_);
    }
    bool operator()(QStringView fullName) const { return Matches(fullName, wanted_); }

private:
    QString wanted_;
    std::optional<QString> bare_;
};

// Whether a set of full names holds schema.name; a small set without joining the two.
bool Holds(const NameSet& names, PartsName full)
{
    if (names.size() > 32)
        return names.contains(full.Schema.toString() + u'.' + full.Name.toString());
    for (const QString& name : names)
        if (name.size() == full.size() && full.EqualsAt(0, name))
            return true;
    return false;
}

QString Text(const DatabaseSchema& schema, const Item& item)
{
    switch (item.Kind) {
    case ItemKind::Table:
        return SchemaObjects::Table(schema.Tables[item.Index]);
    case ItemKind::View:
        return SchemaObjects::View(schema.Views[item.Index]);
    case ItemKind::Routine:
        return SchemaObjects::Routine(schema.Routines[item.Index]);
    }
    return QString();
}

// The items ranked by names alone, so that only the texts written need building: the
// selected first, then what links to them, then the rest, each group in model order.
struct RankedItems {
    QList<Item> Items;
    std::vector<qsizetype> Order;
    // 0 selected, 1 linked, 2 the rest, by item.
    std::vector<std::uint8_t> Rank;
};

RankedItems Ranked(const DatabaseSchema& schema, const Core::OptionalText& selectedName)
{
    RankedItems ranked{Items(schema), {}, {}};
    const QList<Item>& items = ranked.Items;
    ranked.Order.resize(size_t(items.size()));
    ranked.Rank.assign(size_t(items.size()), 2);
    for (qsizetype i = 0; i < items.size(); ++i)
        ranked.Order[size_t(i)] = i;
    const QString wanted = Core::ValueOr(selectedName).trimmed();
    if (wanted.isEmpty())
        return ranked;

    // An object is selected exactly when its name matches, as matching ignores case.
    const Matcher selected(wanted);
    bool any = false;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (selected(PartsName{items[i].Schema, items[i].Name})) {
            ranked.Rank[size_t(i)] = 0;
            any = true;
        }
    if (!any)
        return ranked;

    NameSet linked;
    for (const TableInfo& table : schema.Tables) {
        const bool tableSelected = selected(PartsName{table.Schema, table.Name});
        for (const ForeignKeyInfo& key : table.ForeignKeys) {
            if (tableSelected)
                linked.insert(key.ReferencedFullName());
            if (selected(PartsName{key.ReferencedSchema, key.ReferencedTable}))
                linked.insert(table.FullName());
        }
    }
    static const QString dbo = QStringLiteral("dbo");
    for (const DependencyInfo& dependency : schema.Dependencies) {
        const PartsName referenced{dependency.ReferencedSchema ? QStringView(*dependency.ReferencedSchema) : QStringView(dbo),
                                   dependency.ReferencedName};
        if (selected(QStringView(dependency.Referencing)))
            linked.insert(referenced.Schema.toString() + u'.' + referenced.Name.toString());
        if (selected(referenced))
            linked.insert(dependency.Referencing);
    }

    if (!linked.empty())
        for (qsizetype i = 0; i < items.size(); ++i)
            if (ranked.Rank[size_t(i)] != 0 && Holds(linked, PartsName{items[i].Schema, items[i].Name}))
                ranked.Rank[size_t(i)] = 1;
    std::stable_sort(ranked.Order.begin(), ranked.Order.end(),
                     [&rank = ranked.Rank](qsizetype a, qsizetype b) { return rank[size_t(a)] < rank[size_t(b)]; });
    return ranked;
}

// The whole lines of a selected object's text that fit in room, then the cut mark.
std::optional<QString> CutToFit(const QString& text, qsizetype room)
{
    room -= CutMark.size();
    if (room <= 0)
        return std::nullopt;
    const qsizetype end = text.lastIndexOf(u'\n', std::min(room, text.size()) - 1);
    if (end < 0)
        return std::nullopt;
    return text.left(end + 1) + CutMark;
}

} // namespace

bool Matches(QStringView fullName, QStringView wanted)
{
    if (OIC::Equals(fullName, wanted))
        return true;
    if (fullName.size() > wanted.size() && fullName[fullName.size() - wanted.size() - 1] == u'.'
        && OIC::Equals(fullName.right(wanted.size()), wanted))
        return true;
    if (wanted.contains(u'[') || wanted.contains(u']')) {
        QString bare = wanted.toString();
        bare.remove(u'[');
        bare.remove(u']');
        return OIC::Equals(fullName, bare);
    }
    return false;
}

QList<std::pair<QString, QString>> Names(const DatabaseSchema& schema)
{
    QList<std::pair<QString, QString>> names;
    for (const TableInfo& table : schema.Tables)
        names.append({table.FullName(), QStringLiteral("table")});
    for (const ViewInfo& view : schema.Views)
        names.append({view.FullName(), QStringLiteral("view")});
    for (const RoutineInfo& routine : schema.Routines)
        names.append({routine.FullName(), routine.IsProcedure() ? QStringLiteral("procedure") : QStringLiteral("function")});
    for (const TriggerInfo& trigger : schema.Triggers)
        names.append({trigger.FullName(), QStringLiteral("trigger")});
    for (const UserTypeInfo& type : schema.UserTypes)
        names.append({type.FullName(), QStringLiteral("type")});
    for (const SequenceInfo& sequence : schema.Sequences)
        names.append({sequence.FullName(), QStringLiteral("sequence")});
    for (const SynonymInfo& synonym : schema.Synonyms)
        names.append({synonym.FullName(), QStringLiteral("synonym")});
    return names;
}

Core::OptionalText Find(const DatabaseSchema& schema, const QString& name)
{
    QStringView stripped = QStringView(name).trimmed();
    while (!stripped.isEmpty() && (stripped.front() == u'[' || stripped.front() == u']'))
        stripped = stripped.mid(1);
    while (!stripped.isEmpty() && (stripped.back() == u'[' || stripped.back() == u']'))
        stripped.chop(1);
    if (stripped.isEmpty())
        return std::nullopt;
    for (const auto& [fullName, kind] : Names(schema))
        if (Matches(fullName, stripped))
            return fullName;
    return std::nullopt;
}

QString Describe(const std::optional<Sql::Schema::PropertyValue>& value)
{
    // The description's text, whatever type the server holds it as; NULL says nothing.
    const Core::OptionalText description = value ? value->Text : std::nullopt;
    if (Core::IsNullOrWhiteSpace(description))
        return QString();
    // Quotes and line breaks escaped: a description cannot close its quotes or start a
    // line of its own.
    return QStringLiteral(": ") + AssistantPrompt::Quoted(description->trimmed());
}

QString Column(const ColumnInfo& column)
{
    QString text = OneLine(column.Name) + u' ' + OneLine(column.Type) + (column.Nullable ? QStringLiteral(" null") : QStringLiteral(" not null"));
    if (column.IsIdentity)
        text += u", identity";
    if (column.Computed) {
        text += u", computed as ";
        text += OneLine(*column.Computed);
    }
    if (column.Default) {
        text += u", default ";
        text += OneLine(*column.Default);
    }
    text += Describe(column.Description);
    return text;
}

QString Table(const TableInfo& table)
{
    QString text = OneLine(table.FullName()) + QStringLiteral(" (") + KindWord(table.Kind) + u')' + Describe(table.Description) + u'\n';
    AppendColumns(text, table.Columns);
    for (const IndexInfo& index : table.Indexes) {
        if (!index.IsPrimaryKey && !index.IsUnique)
            continue;
        QStringList keys;
        for (const IndexColumn& key : index.KeyColumns())
            keys.append(OneLine(key.Name));
        text += (index.IsPrimaryKey ? QStringLiteral("  PK ") : QStringLiteral("  unique ")) + OneLine(index.Name) + QStringLiteral(" (")
                + keys.join(QStringLiteral(", ")) + QStringLiteral(")\n");
    }
    for (const ForeignKeyInfo& key : table.ForeignKeys)
        text += QStringLiteral("  FK ") + OneLine(key.Name) + QStringLiteral(" (") + OneLine(key.Columns.List().join(QStringLiteral(", ")))
                + QStringLiteral(") -> ") + OneLine(key.ReferencedFullName()) + QStringLiteral(" (")
                + OneLine(key.ReferencedColumns.List().join(QStringLiteral(", "))) + QStringLiteral(")\n");
    for (const CheckConstraintInfo& check : table.CheckConstraints)
        text += QStringLiteral("  check ") + OneLine(check.Name) + QStringLiteral(": ") + OneLine(check.Definition) + u'\n';
    return text;
}

QString View(const ViewInfo& view)
{
    QString text = OneLine(view.FullName()) + QStringLiteral(" (view)") + Describe(view.Description) + u'\n';
    AppendColumns(text, view.Columns);
    return text;
}

QString Routine(const RoutineInfo& routine)
{
    QString text = OneLine(routine.FullName()) + (routine.IsProcedure() ? QStringLiteral(" (procedure)") : QStringLiteral(" (function)"));
    if (!routine.Parameters.isEmpty()) {
        QStringList parameters;
        for (const ParameterInfo& parameter : routine.Parameters)
            parameters.append(OneLine(parameter.Name) + u' ' + OneLine(parameter.Type) + (parameter.IsOutput ? QStringLiteral(" output") : QString()));
        text += QStringLiteral(": ") + parameters.join(QStringLiteral(", "));
    }
    if (!Core::IsNullOrEmpty(routine.ReturnType))
        text += QStringLiteral(" returns ") + OneLine(*routine.ReturnType);
    text += Describe(routine.Description) + u'\n';
    return text;
}

QList<QString> Order(const DatabaseSchema& schema, const Core::OptionalText& selected)
{
    const RankedItems ranked = Ranked(schema, selected);
    QList<QString> texts;
    texts.reserve(ranked.Items.size());
    for (qsizetype index : ranked.Order)
        texts.append(Text(schema, ranked.Items[index]));
    return texts;
}

QString Describe(const DatabaseSchema& schema, const Core::OptionalText& selected, qsizetype budget)
{
    const RankedItems ranked = Ranked(schema, selected);
    const QList<Item>& items = ranked.Items;
    const qsizetype limit = budget - 175;
    QString text;
    qsizetype written = 0;
    for (qsizetype index : ranked.Order) {
        const Item& item = items[index];
        const QString next = Text(schema, item);
        if (text.size() + next.size() > limit) {
            // The selected object first and too long alone: keep what fits of it.
            if (written == 0 && ranked.Rank[size_t(index)] == 0) {
                const qsizetype rest = items.size() - 1;
                const qsizetype room = budget - (rest > 0 ? LeftOutNote(rest).size() : 0);
                if (const std::optional<QString> cut = CutToFit(next, room)) {
                    text = *cut;
                    written = 1;
                }
            }
            break;
        }
        text += next;
        ++written;
    }
    if (written < items.size())
        text += LeftOutNote(items.size() - written);
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    text.truncate(end);
    return text;
}

} // namespace Tarnwick::Assistant::SchemaObjects
