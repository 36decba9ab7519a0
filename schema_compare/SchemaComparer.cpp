#include "schema_compare/SchemaComparer.h"

#include "core/ParallelFor.h"
#include "schema_compare/NameRules.h"
#include "sql/NamePatterns.h"
#include "sql/schema/ObjectScript.h"
#include "sql/schema/TableScript.h"

#include <QMap>
#include <QSet>
#include <algorithm>
#include <memory>
#include <vector>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

namespace {

const QString& PlaceholderView()
{
    static const QString text = QStringLiteral("-- The code is encrypted, so SQL Server does not show it.");
    return text;
}

const QString& PlaceholderModule()
{
    static const QString text =
        QStringLiteral("-- The code is encrypted or written in .NET, so SQL Server does not show it.");
    return text;
}

// Why a code object's code could not be compared; absent when both codes are there.
OptionalText CodeNote(const OptionalText& source, const OptionalText& target, const QString& word)
{
    if (source && target)
        return std::nullopt;
    const QString where = !source && !target ? QStringLiteral("in both databases")
        : !source                            ? QStringLiteral("in the source")
                                             : QStringLiteral("in the target");
    return QStringLiteral("The code is ") + word + u' ' + where + QStringLiteral(", so it could not be compared.");
}

// The per-kind pieces that Pair puts together. Modified and Code are absent for the
// kinds without a last-modified time or without code.
template <typename Object>
struct KindRules {
    QString (*Key)(const Object&);
    QList<SchemaChange> (SchemaComparer::*Compare)(const Object&, const Object&) const;
    std::function<QString(const Object&, bool fromSource)> Script;
    std::optional<QDateTime> (*Modified)(const Object&) = nullptr;
    OptionalText (*Code)(const Object&) = nullptr;
    QString NoteWord = QString();
};

template <typename Object>
QString FullNameOf(const Object& o)
{
    return o.FullName();
}
template <typename Object>
QString NameOf(const Object& o)
{
    return o.Name;
}
template <typename Object>
std::optional<QDateTime> ModifiedOf(const Object& o)
{
    return o.Modified;
}
template <typename Object>
OptionalText DefinitionOf(const Object& o)
{
    return o.Definition;
}

template <typename Object, typename Keep>
QList<const Object*> Select(const SharedList<Object>& list, Keep keep)
{
    QList<const Object*> out;
    out.reserve(list.size());
    for (const Object& o : list)
        if (keep(o))
            out.append(&o);
    return out;
}

// Makes items hold, in order, the items at the positions that order names, and
// nothing else, by moving them within the list: a large comparison's objects are
// not copied into a second list.
template <typename Item, typename Order, typename IndexOf>
void ArrangeInPlace(QList<Item>& items, const Order& order, const IndexOf& indexOf)
{
    const qsizetype count = qsizetype(order.size());
    // Close the gaps of the items left out, keeping the others' relative order.
    std::vector<qsizetype> newIndex(size_t(items.size()), -1);
    for (const auto& entry : order)
        newIndex[size_t(indexOf(entry))] = 0;
    qsizetype write = 0;
    for (qsizetype read = 0; read < items.size(); ++read) {
        if (newIndex[size_t(read)] < 0)
            continue;
        newIndex[size_t(read)] = write;
        if (write != read)
            items[write] = std::move(items[read]);
        ++write;
    }
    items.resize(count);
    // Then follow each cycle of the permutation: slot i takes the item from from[i].
    std::vector<qsizetype> from(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        from[size_t(i)] = newIndex[size_t(indexOf(order[size_t(i)]))];
    std::vector<bool> done(static_cast<size_t>(count), false);
    for (qsizetype i = 0; i < count; ++i) {
        if (done[size_t(i)] || from[size_t(i)] == i)
            continue;
        Item held = std::move(items[i]);
        qsizetype slot = i;
        while (true) {
            done[size_t(slot)] = true;
            const qsizetype next = from[size_t(slot)];
            if (next == i) {
                items[slot] = std::move(held);
                break;
            }
            items[slot] = std::move(items[next]);
            slot = next;
        }
    }
}

template <typename Object>
QList<const Object*> All(const SharedList<Object>& list)
{
    return Select(list, [](const Object&) { return true; });
}

} // namespace

SchemaComparer::SchemaComparer(DatabaseSchema source, DatabaseSchema target, SchemaCompareOptions options)
    : options_(std::move(options))
    , nameComparer_(NameRules::For(source, target).Comparer())
    , codeComparer_(options_.IgnoreCase)
{
    source_.Schema = std::move(source);
    target_.Schema = std::move(target);
    Prepare(source_, nameComparer_);
    Prepare(target_, nameComparer_);
}

void SchemaComparer::Prepare(Side& side, const TextComparer& names)
{
    // Grouped once here, so that no comparison walks the permission list again.
    for (const PermissionInfo& p : side.Schema.Permissions) {
        if (p.Class == u"OBJECT_OR_COLUMN" && p.Target)
            side.ObjectPermissions[names.Key(*p.Target)].append(PermissionText(p, true));
        else if (p.Class == u"SCHEMA" && p.Target)
            side.SchemaPermissions[names.Key(*p.Target)].append(PermissionText(p, true));
        else if (p.Class == u"DATABASE")
            side.DatabasePermissions[names.Key(p.Grantee)].append(PermissionText(p, false));
    }
    side.SchemaNames.reserve(side.Schema.Schemas.size());
    for (const SchemaInfo& s : side.Schema.Schemas)
        side.SchemaNames.append(s.Name);
}

QList<QString> SchemaComparer::PermissionsOf(const QHash<QString, QList<QString>>& groups, const QString& name) const
{
    if (groups.isEmpty())
        return {};
    return groups.value(nameComparer_.Key(name));
}

QString SchemaComparer::PermissionText(const PermissionInfo& p, bool nameGrantee)
{
    const bool withGrant = p.State == u"GRANT_WITH_GRANT_OPTION";
    QString text = withGrant ? QStringLiteral("GRANT") : p.State;
    text += u' ';
    text += p.Permission;
    if (p.Column)
        text += QStringLiteral(" (") + *p.Column + u')';
    if (nameGrantee)
        text += QStringLiteral(" TO ") + p.Grantee;
    if (withGrant)
        text += QStringLiteral(" WITH GRANT OPTION");
    return text;
}

QList<qsizetype> SchemaComparer::MatchNames(const QList<QString>& source, const QList<QString>& target) const
{
    QList<qsizetype> partnerOf(source.size(), -1);
    if (source.isEmpty() || target.isEmpty())
        return partnerOf;
    QList<bool> taken(target.size(), false);
    // Exact spellings pair first, then any name of the same key; each pass in source
    // order, each target in target order.
    if (source.size() * target.size() <= 1024) {
        // A table's dozen columns: direct comparison beats building a map.
        for (const bool exact : {true, false})
            for (qsizetype i = 0; i < source.size(); ++i) {
                if (partnerOf[i] >= 0)
                    continue;
                for (qsizetype j = 0; j < target.size(); ++j)
                    if (!taken[j] && (exact ? target[j] == source[i] : nameComparer_.Equals(source[i], target[j]))) {
                        partnerOf[i] = j;
                        taken[j] = true;
                        break;
                    }
            }
        return partnerOf;
    }
    // The objects of a kind: through a map whose keys are folded once.
    QHash<QString, QList<qsizetype>> byKey;
    byKey.reserve(target.size());
    for (qsizetype j = 0; j < target.size(); ++j)
        byKey[nameComparer_.Key(target[j])].append(j);
    QList<const QList<qsizetype>*> candidates(source.size(), nullptr);
    for (qsizetype i = 0; i < source.size(); ++i) {
        const auto it = byKey.constFind(nameComparer_.Key(source[i]));
        if (it != byKey.cend())
            candidates[i] = &*it;
    }
    for (const bool exact : {true, false})
        for (qsizetype i = 0; i < source.size(); ++i) {
            if (partnerOf[i] >= 0 || !candidates[i])
                continue;
            for (qsizetype j : *candidates[i])
                if (!taken[j] && (!exact || target[j] == source[i])) {
                    partnerOf[i] = j;
                    taken[j] = true;
                    break;
                }
        }
    return partnerOf;
}

template <typename Object, typename Rules>
SchemaComparer::FillObject SchemaComparer::Pair(qsizetype& count, SchemaObjectKind kind,
                                                const QList<const Object*>& source,
                                                const QList<const Object*>& target, const Rules& rules,
                                                const Core::CancellationToken& token) const
{
    // What the fill needs, worked out here once: the keys, each source's partner, and
    // the targets without one. The source objects come first in source order, then
    // the unmatched targets in target order.
    struct Layout {
        QList<const Object*> Source;
        QList<const Object*> Target;
        QList<QString> SourceKeys;
        QList<QString> TargetKeys;
        QList<qsizetype> PartnerOf;
        QList<qsizetype> Lone;
    };
    auto layout = std::make_shared<Layout>();
    layout->Source = source;
    layout->Target = target;
    layout->SourceKeys.reserve(source.size());
    for (const Object* s : source)
        layout->SourceKeys.append(rules.Key(*s));
    layout->TargetKeys.reserve(target.size());
    for (const Object* t : target)
        layout->TargetKeys.append(rules.Key(*t));
    // A large kind takes a while to pair: look for a stop before and after.
    Core::ThrowIfCancellationRequested(token);
    layout->PartnerOf = MatchNames(layout->SourceKeys, layout->TargetKeys);
    Core::ThrowIfCancellationRequested(token);
    QList<bool> matched(target.size(), false);
    for (qsizetype found : layout->PartnerOf)
        if (found >= 0)
            matched[found] = true;
    for (qsizetype i = 0; i < target.size(); ++i)
        if (!matched[i])
            layout->Lone.append(i);
    count = source.size() + layout->Lone.size();

    return [this, kind, rules, layout](ComparedObject& o, qsizetype n) {
        const Layout& l = *layout;
        o.Kind = kind;
        if (n >= l.Source.size()) {
            const qsizetype lone = l.Lone[n - l.Source.size()];
            const Object* t = l.Target[lone];
            o.Name = l.TargetKeys[lone];
            o.State = ObjectState::OnlyInTarget;
            o.TargetScript = rules.Script(*t, false);
            if (rules.Modified)
                o.TargetModified = rules.Modified(*t);
            return;
        }
        const Object* s = l.Source[n];
        const QString& key = l.SourceKeys[n];
        const qsizetype found = l.PartnerOf[n];
        o.Name = key;
        o.SourceScript = rules.Script(*s, true);
        if (rules.Modified)
            o.SourceModified = rules.Modified(*s);
        if (found < 0) {
            o.State = ObjectState::OnlyInSource;
            return;
        }
        const Object* t = l.Target[found];
        QList<SchemaChange> changes = (this->*rules.Compare)(*s, *t);
        if (!codeComparer_.Equals(key, l.TargetKeys[found]))
            changes.prepend(SchemaChange{QStringLiteral("Name"), key, l.TargetKeys[found]});
        o.State = changes.isEmpty() ? ObjectState::Same : ObjectState::Different;
        // An object without changes keeps the one shared empty list it was made with.
        if (!changes.isEmpty())
            o.Changes = SharedList<SchemaChange>(std::move(changes));
        o.TargetScript = rules.Script(*t, false);
        // Alike objects script alike: keep one copy of the text. A large comparison
        // holds every script of both databases, so this halves what it keeps.
        if (o.TargetScript == o.SourceScript)
            o.TargetScript = o.SourceScript;
        if (rules.Modified)
            o.TargetModified = rules.Modified(*t);
        if (rules.Code)
            o.Note = CodeNote(rules.Code(*s), rules.Code(*t), rules.NoteWord);
    };
}

SchemaComparison SchemaComparer::CompareAll() const
{
    return CompareAll(Core::CancellationToken());
}

SchemaComparison SchemaComparer::CompareAll(const Core::CancellationToken& token, int threads) const
{
    const DatabaseSchema& src = source_.Schema;
    const DatabaseSchema& tgt = target_.Schema;
    const auto sideSchema = [this](bool fromSource) -> const Side& { return fromSource ? source_ : target_; };

    QList<ComparedObject> all;
    all.reserve(src.Schemas.size() + tgt.Schemas.size() + src.Principals.size() + tgt.Principals.size()
                + src.UserTypes.size() + tgt.UserTypes.size() + src.Sequences.size() + tgt.Sequences.size()
                + src.Tables.size() + tgt.Tables.size() + src.Views.size() + tgt.Views.size() + src.Routines.size()
                + tgt.Routines.size() + src.Synonyms.size() + tgt.Synonyms.size() + src.Triggers.size()
                + tgt.Triggers.size());

    // The kinds are laid out one after the other in the order of their numbers. Each
    // kind is paired on its own (the kinds side by side), then every kind's span of
    // the list is filled in, all objects side by side.
    struct Span {
        qsizetype First = 0;
        qsizetype End = 0;
        FillObject Fill;
    };
    std::vector<Span> spans;
    spans.reserve(11);
    std::vector<std::function<void(Span&)>> pairings;
    pairings.reserve(11);
    const auto pair = [&](SchemaObjectKind kind, auto source, auto target, auto rules) {
        spans.emplace_back();
        pairings.push_back([this, kind, source = std::move(source), target = std::move(target),
                            rules = std::move(rules), &token](Span& span) {
            qsizetype count = 0;
            span.Fill = Pair(count, kind, source, target, rules, token);
            span.End = count;
        });
    };

    pair(SchemaObjectKind::Schema, All(src.Schemas), All(tgt.Schemas),
         KindRules<SchemaInfo>{&NameOf<SchemaInfo>, &SchemaComparer::CompareSchema,
                               [](const SchemaInfo& s, bool) { return ObjectScript::Schema(s); }});

    const auto principalRules = KindRules<PrincipalInfo>{
        &NameOf<PrincipalInfo>, &SchemaComparer::ComparePrincipal, [&](const PrincipalInfo& p, bool fromSource) {
            const Side& side = sideSchema(fromSource);
            return ObjectScript::Principal(p, side.Schema.Permissions, side.SchemaNames);
        }};
    const auto isUser = [](const PrincipalInfo& p) { return !p.IsRole(); };
    const auto isRole = [](const PrincipalInfo& p) { return p.IsRole(); };
    pair(SchemaObjectKind::User, Select(src.Principals, isUser), Select(tgt.Principals, isUser), principalRules);
    pair(SchemaObjectKind::Role, Select(src.Principals, isRole), Select(tgt.Principals, isRole), principalRules);

    pair(SchemaObjectKind::Type, All(src.UserTypes), All(tgt.UserTypes),
         KindRules<UserTypeInfo>{&FullNameOf<UserTypeInfo>, &SchemaComparer::CompareType,
                                 [&](const UserTypeInfo& t, bool fromSource) {
                                     return ObjectScript::Type(t, sideSchema(fromSource).Schema.Properties.Collation);
                                 }});
    pair(SchemaObjectKind::Sequence, All(src.Sequences), All(tgt.Sequences),
         KindRules<SequenceInfo>{&FullNameOf<SequenceInfo>, &SchemaComparer::CompareSequence,
                                 [](const SequenceInfo& s, bool) { return ObjectScript::Sequence(s); }});
    pair(SchemaObjectKind::Table, All(src.Tables), All(tgt.Tables),
         KindRules<TableInfo>{&FullNameOf<TableInfo>, &SchemaComparer::CompareTable,
                              [&](const TableInfo& t, bool fromSource) {
                                  // Written piece by piece, the text has spare room; a
                                  // comparison keeps tens of thousands of them.
                                  QString script = TableScript::Create(t, sideSchema(fromSource).Schema.Properties.Collation);
                                  script.squeeze();
                                  return script;
                              },
                              &ModifiedOf<TableInfo>});
    pair(SchemaObjectKind::View, All(src.Views), All(tgt.Views),
         KindRules<ViewInfo>{&FullNameOf<ViewInfo>, &SchemaComparer::CompareView,
                             [](const ViewInfo& v, bool) { return v.Definition.value_or(PlaceholderView()); },
                             &ModifiedOf<ViewInfo>, &DefinitionOf<ViewInfo>, QStringLiteral("encrypted")});

    const QString moduleWord = QStringLiteral("encrypted or written in .NET");
    const auto routineRules = KindRules<RoutineInfo>{
        &FullNameOf<RoutineInfo>, &SchemaComparer::CompareRoutine,
        [](const RoutineInfo& r, bool) { return r.Definition.value_or(PlaceholderModule()); }, &ModifiedOf<RoutineInfo>,
        &DefinitionOf<RoutineInfo>, moduleWord};
    const auto isProcedure = [](const RoutineInfo& r) { return r.IsProcedure(); };
    const auto isFunction = [](const RoutineInfo& r) { return !r.IsProcedure(); };
    pair(SchemaObjectKind::Function, Select(src.Routines, isFunction), Select(tgt.Routines, isFunction),
         routineRules);
    pair(SchemaObjectKind::Procedure, Select(src.Routines, isProcedure), Select(tgt.Routines, isProcedure),
         routineRules);

    pair(SchemaObjectKind::Synonym, All(src.Synonyms), All(tgt.Synonyms),
         KindRules<SynonymInfo>{&FullNameOf<SynonymInfo>, &SchemaComparer::CompareSynonym,
                                [](const SynonymInfo& s, bool) { return ObjectScript::Synonym(s); }});
    pair(SchemaObjectKind::Trigger, All(src.Triggers), All(tgt.Triggers),
         KindRules<TriggerInfo>{&FullNameOf<TriggerInfo>, &SchemaComparer::CompareTrigger,
                                [](const TriggerInfo& t, bool) { return t.Definition.value_or(PlaceholderModule()); },
                                &ModifiedOf<TriggerInfo>, &DefinitionOf<TriggerInfo>, moduleWord});

    Core::ParallelFor(qsizetype(pairings.size()), 1, threads, token, [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k)
            pairings[size_t(k)](spans[size_t(k)]);
    });
    for (Span& span : spans) {
        span.First = all.size();
        span.End += span.First;
        all.resize(span.End);
    }
    Core::ThrowIfCancellationRequested(token);

    // Every object is compared and scripted; the name filter applies to the results.
    // Each object is worked on by one thread and lands at the position the layout gave
    // it, so the result is the same however the work is spread.
    const auto keeps = Sql::NamePatterns::Keeps(options_.Include.List(), options_.Exclude.List());
    std::vector<QString> folded(size_t(all.size()));
    std::vector<char> kept(size_t(all.size()), 0);
    // A few dozen objects are a fraction of a millisecond of work: small enough for
    // a stop to be seen at once, large enough to keep the shared counter cold.
    constexpr qsizetype Grain = 32;
    ComparedObject* objects = all.data();
    Core::ParallelFor(all.size(), Grain, threads, token, [&](qsizetype begin, qsizetype end) {
        auto span = std::upper_bound(spans.begin(), spans.end(), begin,
                                     [](qsizetype i, const Span& s) { return i < s.End; });
        for (qsizetype i = begin; i < end; ++i) {
            while (i >= span->End)
                ++span;
            ComparedObject& o = objects[i];
            span->Fill(o, i - span->First);
            if (keeps(o.Name)) {
                kept[size_t(i)] = 1;
                folded[size_t(i)] = Core::OrdinalIgnoreCase::Key(o.Name);
            }
        }
    });

    // Sort by kind, then name ignoring case, then name. The kinds already stand in
    // their order, so each kind's span sorts on its own.
    std::vector<std::vector<qsizetype>> sorted(spans.size());
    Core::ParallelFor(qsizetype(spans.size()), 1, threads, token, [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            std::vector<qsizetype>& order = sorted[size_t(k)];
            for (qsizetype i = spans[size_t(k)].First; i < spans[size_t(k)].End; ++i)
                if (kept[size_t(i)])
                    order.push_back(i);
            std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
                if (const int c = Core::CompareOrdinal(folded[size_t(a)], folded[size_t(b)]))
                    return c < 0;
                return Core::CompareOrdinal(objects[a].Name, objects[b].Name) < 0;
            });
        }
    });
    std::vector<qsizetype> order;
    order.reserve(size_t(all.size()));
    for (const std::vector<qsizetype>& kind : sorted)
        order.insert(order.end(), kind.begin(), kind.end());
    ArrangeInPlace(all, order, [](qsizetype i) { return i; });
    return SchemaComparison{src.Server, src.Database, tgt.Server, tgt.Database,
                            SharedList<ComparedObject>(std::move(all))};
}

// ---- change rules --------------------------------------------------------

void SchemaComparer::AddValue(QList<SchemaChange>& changes, const QString& what, const OptionalText& source,
                              const OptionalText& target) const
{
    if (source != target)
        changes.append(SchemaChange{what, source, target});
}

void SchemaComparer::AddName(QList<SchemaChange>& changes, const QString& what, const OptionalText& source,
                             const OptionalText& target) const
{
    if (!codeComparer_.Equals(source, target))
        changes.append(SchemaChange{what, source, target});
}

void SchemaComparer::AddCode(QList<SchemaChange>& changes, const OptionalText& source, const OptionalText& target) const
{
    if (!CodeText::Same(source, target, options_))
        changes.append(SchemaChange{QStringLiteral("Code"), std::nullopt, std::nullopt});
}

void SchemaComparer::AddSets(QList<SchemaChange>& changes, const QString& what, const QList<QString>& source,
                             const QList<QString>& target) const
{
    if (source.isEmpty() && target.isEmpty())
        return;
    const auto keysOf = [this](const QList<QString>& items) {
        QSet<QString> keys;
        keys.reserve(items.size());
        for (const QString& item : items)
            keys.insert(codeComparer_.Key(item));
        return keys;
    };
    // The items of one side that the other lacks, each once, in ordinal order.
    const auto missing = [this](const QList<QString>& items, const QSet<QString>& other) {
        QList<QString> out;
        QSet<QString> seen;
        for (const QString& item : items) {
            const QString key = codeComparer_.Key(item);
            if (!other.contains(key) && !seen.contains(key)) {
                seen.insert(key);
                out.append(item);
            }
        }
        std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return Core::CompareOrdinal(a, b) < 0; });
        return out;
    };
    const QSet<QString> sourceKeys = keysOf(source);
    const QSet<QString> targetKeys = keysOf(target);
    for (const QString& item : missing(source, targetKeys))
        changes.append(SchemaChange{what, item, std::nullopt});
    for (const QString& item : missing(target, sourceKeys))
        changes.append(SchemaChange{what, std::nullopt, item});
}

void SchemaComparer::AddProperties(QList<SchemaChange>& changes, const OptionalText& prefix,
                                   const SharedList<ExtendedProperty>& source,
                                   const SharedList<ExtendedProperty>& target) const
{
    if (options_.IgnoreExtendedProperties || (source.isEmpty() && target.isEmpty()))
        return;
    // Ordinal names in ordinal order; of two same-named properties the first wins. A
    // value compares with its type: a date is not the text that spells it, and NULL is
    // not the empty text.
    const auto byName = [](const SharedList<ExtendedProperty>& list) {
        QMap<QString, const PropertyValue*> map;
        for (const ExtendedProperty& p : list)
            if (!map.contains(p.Name))
                map.insert(p.Name, &p.Value);
        return map;
    };
    const QMap<QString, const PropertyValue*> s = byName(source);
    const QMap<QString, const PropertyValue*> t = byName(target);
    QList<QString> names = s.keys();
    for (const QString& name : t.keys())
        if (!s.contains(name))
            names.append(name);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return Core::CompareOrdinal(a, b) < 0; });
    const auto valueOf = [](const QMap<QString, const PropertyValue*>& map, const QString& name) {
        const PropertyValue* value = map.value(name);
        return value ? std::optional<PropertyValue>(*value) : std::nullopt;
    };
    for (const QString& name : names)
        AddPropertyValue(changes,
                         prefix ? *prefix + QStringLiteral(" extended property ") + name
                                : QStringLiteral("Extended property ") + name,
                         valueOf(s, name), valueOf(t, name));
}

void SchemaComparer::AddPart(QList<SchemaChange>& changes, const QString& label, const OptionalText& sourceName,
                             const OptionalText& targetName, const OptionalText& sourceText,
                             const OptionalText& targetText) const
{
    if (!sourceName) {
        changes.append(SchemaChange{label + u' ' + Core::ValueOr(targetName), std::nullopt, targetText});
        return;
    }
    if (!targetName) {
        changes.append(SchemaChange{label + u' ' + *sourceName, sourceText, std::nullopt});
        return;
    }
    if (!(options_.IgnoreSystemNames && (SystemName::Matches(sourceName) || SystemName::Matches(targetName))))
        AddName(changes, label + u' ' + *sourceName + QStringLiteral(" name"), sourceName, targetName);
    if (!CodeText::Same(sourceText, targetText, options_))
        changes.append(SchemaChange{label + u' ' + *sourceName, sourceText, targetText});
}

void SchemaComparer::AddPropertyValue(QList<SchemaChange>& changes, const QString& what,
                                      const std::optional<PropertyValue>& source,
                                      const std::optional<PropertyValue>& target) const
{
    if (!options_.IgnoreExtendedProperties && source != target)
        changes.append(SchemaChange{what, Sql::Schema::Detail::ValueText(source), Sql::Schema::Detail::ValueText(target)});
}

void SchemaComparer::AddDescription(QList<SchemaChange>& changes, const std::optional<PropertyValue>& source,
                                    const std::optional<PropertyValue>& target) const
{
    AddPropertyValue(changes, QStringLiteral("Description"), source, target);
}

} // namespace Tarnwick::SchemaCompare
