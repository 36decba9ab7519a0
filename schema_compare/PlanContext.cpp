#include "schema_compare/PlanContext.h"

#include "schema_compare/CodeText.h"
#include "schema_compare/SchemaComparer.h"

#include "core/Text.h"
#include "sql/schema/ObjectScript.h"
#include "sql/schema/TableScript.h"

#include <QMap>
#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

namespace {

constexpr qint64 MinorsPerObject = qint64(1) << 20;

const QString SeparatorLineReason = QStringLiteral(
    "\" is left out, since a line of its script reads GO, which a script runner takes for the end of a batch: change it by hand.");

// One name part of a module header, without its brackets or quotes.
QString Unquote(const CodeText::Token& token)
{
    const QString& text = token.Text;
    if (token.Kind == CodeText::TokenKind::Quoted && text.size() >= 2) {
        const QChar open = text.front();
        const QChar close = open == u'[' ? QChar(u']') : open;
        QString inner = text.mid(1, text.endsWith(close) ? text.size() - 2 : text.size() - 1);
        inner.replace(QString(2, close), QString(close));
        return inner;
    }
    return text;
}

} // namespace

// ---- construction ------------------------------------------------------------

PlanContext::PlanContext(const DatabaseSchema& source, const DatabaseSchema& target, const SchemaCompareOptions& options,
                         const QList<DeployObject>& chosen)
    : Source(source)
    , Target(target)
    , Options(options)
    , comparer_(std::make_unique<SchemaComparer>(source, target, options))
{
    Names = NameRules(comparer_->NameComparer().IgnoresCase());
    Comparison = comparer_->CompareAll();

    // Picks and objects meet by kind and name key, as NameEquals pairs them.
    const auto keyOf = [this](SchemaObjectKind kind, const QString& name) {
        return QString::number(int(kind)) + u'|' + NameKey(name);
    };
    QSet<QString> picked;
    for (const DeployObject& pick : chosen)
        picked.insert(keyOf(pick.Kind, pick.Name));
    for (const ComparedObject& object : Comparison.Objects) {
        if (object.State == ObjectState::Same)
            continue;
        const QString key = keyOf(object.Kind, object.Name);
        if (picked.contains(key)) {
            ChosenObjects.append(object);
            chosenStates_.insert(key, object.State);
        }
    }

    QSet<QString> seenSchemas;
    for (const SchemaInfo& schema : Source.Schemas) {
        SchemaNames.append(schema.Name);
        seenSchemas.insert(schema.Name);
    }
    for (const SchemaInfo& schema : Target.Schemas) {
        if (!seenSchemas.contains(schema.Name))
            SchemaNames.append(schema.Name);
    }

    for (const ComparedObject& object : ChosenObjects) {
        const bool principal = object.Kind == SchemaObjectKind::User || object.Kind == SchemaObjectKind::Role;
        if (principal && object.State == ObjectState::OnlyInSource)
            CreatedPrincipals.insert(NameKey(object.Name));
        if (principal && object.State == ObjectState::OnlyInTarget)
            DroppedPrincipals.insert(NameKey(object.Name));
        if (object.Kind == SchemaObjectKind::Table && object.State == ObjectState::OnlyInTarget)
            DroppedTables.insert(NameKey(object.Name));
    }

    // A pick that no differing object took names an object that is the same, or none.
    std::optional<QSet<QString>> same;
    for (const DeployObject& pick : chosen) {
        const QString key = keyOf(pick.Kind, pick.Name);
        if (chosenStates_.contains(key))
            continue;
        if (!same) {
            same.emplace();
            for (const ComparedObject& object : Comparison.Objects)
                if (object.State == ObjectState::Same)
                    same->insert(keyOf(object.Kind, object.Name));
        }
        if (!same->contains(key))
            Warn(QStringLiteral("There is no ") + SchemaDeployer::KindText(pick.Kind) + QStringLiteral(" called ") + pick.Name
                 + QStringLiteral(" in either database, so it is left out."));
    }
}

PlanContext::~PlanContext() = default;

// ---- names -------------------------------------------------------------------

bool PlanContext::NameEquals(QStringView a, QStringView b) const
{
    return Names.Equals(a, b);
}

QString PlanContext::NameKey(QStringView name) const
{
    return Names.Key(name);
}

bool PlanContext::CodeEquals(QStringView a, QStringView b) const
{
    return Options.IgnoreCase ? Core::OrdinalIgnoreCase::Equals(a, b) : a == b;
}

bool PlanContext::HasChange(const ComparedObject& object, QStringView what)
{
    return std::any_of(object.Changes.begin(), object.Changes.end(),
                       [&](const SchemaChange& change) { return change.What == what; });
}

QString PlanContext::UpperKey(QStringView text)
{
    return Core::OrdinalIgnoreCase::Key(text);
}

bool PlanContext::SameSql(const OptionalText& a, const OptionalText& b) const
{
    return CodeText::Same(a, b, Options);
}

QString PlanContext::ParentName(const QString& parentFullName) const
{
    QString schema;
    for (const QString& candidate : SchemaNames) {
        if (candidate.size() + 1 < parentFullName.size() && parentFullName.startsWith(candidate + u'.')
            && candidate.size() > schema.size())
            schema = candidate;
    }
    if (schema.isEmpty()) {
        const qsizetype dot = parentFullName.indexOf(u'.');
        schema = dot < 0 ? parentFullName : parentFullName.left(dot);
    }
    return TableScript::QuoteName(schema, parentFullName.mid(schema.size() + 1));
}

OptionalText PlanContext::OtherHeaderName(const QString& definition, const OptionalText& schema, const QString& name) const
{
    // CREATE [OR ALTER] <kind> <name>: find the name parts the header gives. A name of
    // more than two parts is none, so no more than nine tokens count (CREATE OR ALTER
    // <kind> a . b . c), however long the rest of the definition is.
    const QList<CodeText::Token> tokens = CodeText::ReadHead(definition, 9);
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < tokens.size()
               && (tokens[at].Kind == CodeText::TokenKind::Space || tokens[at].Kind == CodeText::TokenKind::Comment))
            ++at;
    };
    const auto word = [&](QStringView text) {
        skipSpace();
        if (at < tokens.size() && tokens[at].Kind == CodeText::TokenKind::Word
            && Core::OrdinalIgnoreCase::Equals(tokens[at].Text, text)) {
            ++at;
            return true;
        }
        return false;
    };
    if (!word(u"CREATE"))
        return std::nullopt;
    if (word(u"OR") && !word(u"ALTER"))
        return std::nullopt;
    skipSpace();
    if (at >= tokens.size() || tokens[at].Kind != CodeText::TokenKind::Word)
        return std::nullopt;
    ++at; // VIEW, FUNCTION, PROC, PROCEDURE or TRIGGER

    QStringList parts;
    for (;;) {
        skipSpace();
        if (at >= tokens.size()
            || (tokens[at].Kind != CodeText::TokenKind::Word && tokens[at].Kind != CodeText::TokenKind::Quoted))
            return std::nullopt;
        parts.append(Unquote(tokens[at]));
        if (parts.size() > 2)
            return std::nullopt;
        ++at;
        skipSpace();
        if (at < tokens.size() && tokens[at].Kind == CodeText::TokenKind::Symbol && tokens[at].Text == u".") {
            ++at;
            continue;
        }
        break;
    }
    const bool sameName = NameEquals(parts.back(), name);
    const bool sameSchema = parts.size() < 2 || !schema || NameEquals(parts.front(), *schema);
    if (sameName && sameSchema)
        return std::nullopt;
    return parts.join(u'.');
}

// ---- recording ---------------------------------------------------------------

void PlanContext::NextObject()
{
    ++major_;
    minor_ = 0;
}

void PlanContext::ResumeObject(qint64 object)
{
    major_ = object;
    minor_ = 0;
}

DeployStep PlanContext::Step(const QString& comment, const QStringList& batches) const
{
    return DeployStep{comment, SharedList<QString>(batches)};
}

void PlanContext::Add(DeployPhase phase, const QString& comment, const QStringList& batches)
{
    if (SchemaDeployer::HoldsSeparatorLine(batches)) {
        Warn(QStringLiteral("Step \"") + comment + SeparatorLineReason);
        return;
    }
    phases_[std::size_t(phase)].append(Planned{major_ * MinorsPerObject + minor_++, Step(comment, batches)});
}

void PlanContext::AddGuarded(DeployPhase phase, const QString& comment, const std::optional<RowGuard>& guard,
                             const QStringList& batches)
{
    if (!guard)
        return Add(phase, comment, batches);
    Add(phase, comment, QStringList{guard->Batch()} + batches);
}

void PlanContext::Warn(const QString& text)
{
    warnings_.append({major_ * MinorsPerObject + minor_++, text});
}

QStringList PlanContext::Warnings() const
{
    QList<std::pair<qint64, QString>> ordered = warnings_;
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList warnings;
    QSet<QString> seen;
    for (const auto& warning : ordered) {
        if (!seen.contains(warning.second)) {
            seen.insert(warning.second);
            warnings.append(warning.second);
        }
    }
    return warnings;
}

QList<DeployStep> PlanContext::Assemble() const
{
    QList<DeployStep> steps;
    const auto phase = [&](const Phase& planned) {
        Phase ordered = planned;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const Planned& a, const Planned& b) { return a.Stamp < b.Stamp; });
        for (const Planned& item : ordered)
            steps.append(item.Step);
    };
    QList<AfterCode> waiting = afterCode_;
    const auto code = [&](const OrderedMap<CodeWork>& map, bool drop, bool forTables) {
        const QSet<QString>& tableCode = drop ? TableCodeDrops : TableCodeCreates;
        for (const CodeWork& work : Sorted(map.Values(), drop)) {
            if (tableCode.contains(NameKey(work.Name)) != forTables)
                continue;
            steps.append(work.Step);
            if (drop)
                continue;
            for (AfterCode& after : waiting)
                after.Waits.remove(NameKey(work.Name));
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (!it->Waits.isEmpty()) {
                    ++it;
                    continue;
                }
                steps.append(it->Step);
                it = waiting.erase(it);
            }
        }
    };
    const auto constraints = [&](const OrderedMap<DeployStep>& map) { steps.append(map.Values()); };

    for (const DeployPhase part : PhaseOrder) {
        switch (part) {
        case DeployPhase::CodeDrops:
            code(CodeDrops, true, false);
            break;
        case DeployPhase::TableCodeDrops:
            code(CodeDrops, true, true);
            break;
        case DeployPhase::TableCodeCreates:
            code(CodeCreates, false, true);
            break;
        case DeployPhase::CodeCreates:
            code(CodeCreates, false, false);
            // Nothing is left waiting: the steps wait only for code that is made.
            for (const AfterCode& after : waiting)
                steps.append(after.Step);
            waiting.clear();
            break;
        case DeployPhase::ConstraintDrops:
            constraints(ConstraintDrops);
            break;
        case DeployPhase::ConstraintAdds:
            constraints(ConstraintAdds);
            break;
        default:
            phase(phases_[std::size_t(part)]);
            break;
        }
    }
    return steps;
}

void PlanContext::AddAfterCode(const QStringList& codeNames, const QString& comment, const QStringList& batches)
{
    QSet<QString> waits;
    for (const QString& name : codeNames)
        waits.insert(NameKey(name));
    afterCode_.append(AfterCode{waits, Step(comment, batches)});
}

QString PlanContext::PartKey(const QString& tableKey, QStringView kind, const QString& nameKey)
{
    return tableKey + QChar(0x0001) + kind.toString() + QChar(0x0001) + nameKey;
}

QList<PlanContext::CodeWork> PlanContext::Sorted(const QList<CodeWork>& works, bool drop) const
{
    QList<OrderItem> items;
    items.reserve(works.size());
    for (const CodeWork& work : works)
        items.append(OrderItem{work.Kind, work.Name, Graph(*work.From).LocalUsesOf(work.Name)});
    QList<CodeWork> result;
    result.reserve(works.size());
    for (const qsizetype i : UsedFirst(items, Names))
        result.append(works[i]);
    if (drop)
        std::reverse(result.begin(), result.end());
    return result;
}

// ---- permissions and memberships --------------------------------------------

const QString PlanContext::Dbo = QStringLiteral("dbo");
const QString PlanContext::ObjectClass = QStringLiteral("OBJECT_OR_COLUMN");

QList<PermissionInfo> PlanContext::SecurablePermissions(const DatabaseSchema& schema, const QString& permissionClass,
                                                        const QString& name) const
{
    // Grouped once per database: database permissions by grantee, the others by what
    // they are granted on.
    auto groups = securablePermissions_.find(&schema);
    if (groups == securablePermissions_.end()) {
        QHash<QString, QList<PermissionInfo>> bySecurable;
        for (const PermissionInfo& permission : schema.Permissions) {
            if (permission.Class == u"DATABASE")
                bySecurable[permission.Class + QChar(0x0001) + NameKey(permission.Grantee)].append(permission);
            else if (permission.Target)
                bySecurable[permission.Class + QChar(0x0001) + NameKey(*permission.Target)].append(permission);
        }
        groups = securablePermissions_.insert(&schema, bySecurable);
    }
    return groups->value(permissionClass + QChar(0x0001) + NameKey(name));
}

void PlanContext::Permissions(const QString& display, const QList<PermissionInfo>& source,
                              const QList<PermissionInfo>& target)
{
    if (Options.IgnorePermissions)
        return;

    struct Statement {
        QString Text;
        PermissionInfo Permission;
    };
    const auto group = [&](const QList<PermissionInfo>& permissions) {
        QList<Statement> statements;
        for (const PermissionInfo& permission : permissions) {
            const QString text = ObjectScript::Grant(permission, SchemaNames);
            const bool known = std::any_of(statements.begin(), statements.end(),
                                           [&](const Statement& s) { return CodeEquals(s.Text, text); });
            if (!known)
                statements.append(Statement{text, permission});
        }
        return statements;
    };
    const QList<Statement> sourceStatements = group(source);
    const QList<Statement> targetStatements = group(target);
    const auto contains = [&](const QList<Statement>& statements, const QString& text) {
        return std::any_of(statements.begin(), statements.end(),
                           [&](const Statement& s) { return CodeEquals(s.Text, text); });
    };

    QStringList revokes;
    for (const Statement& statement : targetStatements) {
        if (contains(sourceStatements, statement.Text))
            continue;
        if (DroppedPrincipals.contains(NameKey(statement.Permission.Grantee)))
            continue;
        revokes.append(ObjectScript::Revoke(statement.Permission, SchemaNames));
    }
    QStringList grants;
    for (const Statement& statement : sourceStatements) {
        if (contains(targetStatements, statement.Text))
            continue;
        if (WillExist(statement.Permission.Grantee))
            grants.append(statement.Text);
        else
            Warn(display + QStringLiteral(": ") + statement.Text
                 + QStringLiteral(" is left out, since the target has no user or role called ")
                 + statement.Permission.Grantee + u'.');
    }
    if (!revokes.isEmpty())
        Add(DeployPhase::Revokes, QStringLiteral("Revoke permissions on ") + display, {revokes.join(u'\n')});
    if (!grants.isEmpty())
        Add(DeployPhase::Grants, QStringLiteral("Grant permissions on ") + display, {grants.join(u'\n')});
}

void PlanContext::Permissions(const QString& display, const QString& permissionClass, const QString& sourceName,
                              const OptionalText& targetName)
{
    Permissions(display, SecurablePermissions(Source, permissionClass, sourceName),
                targetName ? SecurablePermissions(Target, permissionClass, *targetName) : QList<PermissionInfo>());
}

bool PlanContext::WillExist(const QString& principal) const
{
    if (SchemaDeployer::IsFixedRole(principal) || CreatedPrincipals.contains(NameKey(principal)))
        return true;
    if (DroppedPrincipals.contains(NameKey(principal)))
        return false;
    return Find(Target.Principals, [](const PrincipalInfo& p) -> const QString& { return p.Name; }, principal) != nullptr;
}

void PlanContext::Membership(const QString& role, const QString& member, bool add)
{
    if (Options.IgnoreRoleMembers)
        return;
    const std::pair<QString, QString> key{UpperKey(role), UpperKey(member)};
    if (membershipKeys_.contains(key))
        return;
    membershipKeys_.insert(key);

    if (!add && (DroppedPrincipals.contains(NameKey(role)) || DroppedPrincipals.contains(NameKey(member))))
        return;
    if (add) {
        const bool roleExists = WillExist(role);
        if (!roleExists || !WillExist(member)) {
            Warn(member + QStringLiteral(" is not added to ") + role + QStringLiteral(", since the target will not have ")
                 + (roleExists ? member : role) + u'.');
            return;
        }
    }
    Add(DeployPhase::MembershipChanges,
        (add ? QStringLiteral("Add ") : QStringLiteral("Remove ")) + member
            + (add ? QStringLiteral(" to ") : QStringLiteral(" from ")) + role,
        {QStringLiteral("ALTER ROLE ") + TableScript::Quote(role) + (add ? QStringLiteral(" ADD") : QStringLiteral(" DROP"))
         + QStringLiteral(" MEMBER ") + TableScript::Quote(member) + u';'});
}

// ---- extended properties -----------------------------------------------------

namespace {

QMap<QString, PropertyValue> Values(const std::optional<PropertyValue>& description,
                                   const SharedList<ExtendedProperty>& properties)
{
    QMap<QString, PropertyValue> values;
    for (const ExtendedProperty& property : properties) {
        if (!values.contains(property.Name))
            values.insert(property.Name, property.Value);
    }
    if (description)
        values.insert(QStringLiteral("MS_Description"), *description);
    return values;
}

// The variable a typed property value goes to the procedure in: a procedure's argument
// is a constant or a variable, and only NULL and Unicode text have a constant of their own.
const QString ValueVariable = QStringLiteral("@value");

// How a property's value is given to the extended-property procedures, so that the
// server holds it as the source does: NULL as NULL, Unicode text as its N'...'
// constant, and any other value converted to its own type, length, precision and scale
// into the batch's sql_variant variable first (the line that sets it, then the
// argument). Binary comes from its hexadecimal digits (style 1), every other type from
// its text. A type that is not one a value can have is never written.
struct ValueArgument {
    std::optional<QString> Set;
    QString Argument;
};

ValueArgument ScriptValue(const PropertyValue& value)
{
    if (value.IsNull())
        return {std::nullopt, QStringLiteral("NULL")};
    const QString literal = SchemaDeployer::Literal(*value.Text);
    if (!value.Type || !PropertyValue::IsValueType(*value.Type))
        return {std::nullopt, literal};
    const std::optional<QString> name = value.TypeName();
    const QString typed = name == u"binary" || name == u"varbinary"
        ? QStringLiteral("CONVERT(") + *value.Type + QStringLiteral(", ") + literal + QStringLiteral(", 1)")
        : QStringLiteral("CAST(") + literal + QStringLiteral(" AS ") + *value.Type + u')';
    return {QStringLiteral("SET ") + ValueVariable + QStringLiteral(" = ") + typed + u';', ValueVariable};
}

} // namespace

QString PlanContext::PropertyDeclarations(const QStringList& calls)
{
    const QString setsValue = QStringLiteral("SET ") + ValueVariable + QStringLiteral(" = ");
    const bool typed = std::any_of(calls.cbegin(), calls.cend(), [&](const QString& call) { return call.startsWith(setsValue); });
    return SchemaDeployer::ReturnCodeDeclaration()
        + (typed ? QStringLiteral("\nDECLARE ") + ValueVariable + QStringLiteral(" sql_variant;") : QString());
}

void PlanContext::Properties(const QString& display, const PropertyLocation& location,
                             const std::optional<PropertyValue>& sourceDescription,
                             const SharedList<ExtendedProperty>& sourceProperties,
                             const std::optional<PropertyValue>& targetDescription,
                             const SharedList<ExtendedProperty>& targetProperties)
{
    if (Options.IgnoreExtendedProperties)
        return;
    QStringList lines = PropertyCalls(display, location, sourceDescription, sourceProperties, targetDescription, targetProperties);
    if (!lines.isEmpty()) {
        lines.prepend(PropertyDeclarations(lines));
        Add(DeployPhase::PropertyChanges, QStringLiteral("Set the extended properties of ") + display, {lines.join(u'\n')});
    }
}

QStringList PlanContext::PropertyCalls(const QString& display, const PropertyLocation& location,
                                       const std::optional<PropertyValue>& sourceDescription,
                                       const SharedList<ExtendedProperty>& sourceProperties,
                                       const std::optional<PropertyValue>& targetDescription,
                                       const SharedList<ExtendedProperty>& targetProperties)
{
    const QMap<QString, PropertyValue> source = Values(sourceDescription, sourceProperties);
    const QMap<QString, PropertyValue> target = Values(targetDescription, targetProperties);

    QString levels;
    const auto level = [&](int n, const OptionalText& type, const OptionalText& name) {
        if (!type || !name)
            return;
        const QString number = QString::number(n);
        levels += QStringLiteral(", @level") + number + QStringLiteral("type = ") + SchemaDeployer::Literal(*type)
            + QStringLiteral(", @level") + number + QStringLiteral("name = ") + SchemaDeployer::Literal(*name);
    };
    level(0, location.Level0Type, location.Level0Name);
    level(1, location.Level1Type, location.Level1Name);
    level(2, location.Level2Type, location.Level2Name);

    QSet<QString> names;
    for (auto it = source.cbegin(); it != source.cend(); ++it)
        names.insert(it.key());
    for (auto it = target.cbegin(); it != target.cend(); ++it)
        names.insert(it.key());
    QStringList ordered(names.begin(), names.end());
    std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) { return Core::CompareOrdinal(a, b) < 0; });

    QStringList lines;
    for (const QString& name : ordered) {
        const auto inSource = source.constFind(name);
        const auto inTarget = target.constFind(name);
        const bool both = inSource != source.cend() && inTarget != target.cend();
        // The same value of the same type, NULL alike, needs nothing.
        if (both && *inSource == *inTarget)
            continue;
        const bool add = inSource != source.cend();
        const QString procedure = both ? QStringLiteral("sp_updateextendedproperty")
            : add                       ? QStringLiteral("sp_addextendedproperty")
                                        : QStringLiteral("sp_dropextendedproperty");
        const QString done = both ? QStringLiteral("changed") : add ? QStringLiteral("added") : QStringLiteral("dropped");
        QString value;
        if (add) {
            const ValueArgument argument = ScriptValue(*inSource);
            if (argument.Set)
                lines.append(*argument.Set);
            value = QStringLiteral(", @value = ") + argument.Argument;
        }
        lines.append(SchemaDeployer::CheckedCall(
            QStringLiteral("sys.") + procedure + QStringLiteral(" @name = ") + SchemaDeployer::Literal(name) + value + levels,
            QStringLiteral("Extended property ") + name + QStringLiteral(" of ") + display + QStringLiteral(" could not be ") + done
                + QStringLiteral(".")));
    }
    return lines;
}

// ---- where indexes are made ---------------------------------------------------

IndexInfo PlanContext::InTarget(const QString& display, const TableInfo* targetTable, IndexInfo index)
{
    const auto isFileGroup = [&](const QString& name) {
        return std::any_of(Target.Properties.Files.begin(), Target.Properties.Files.end(), [&](const DatabaseFile& file) {
            return file.FileGroup && Core::OrdinalIgnoreCase::Equals(*file.FileGroup, name);
        });
    };
    const auto known = [&](const QString& name) {
        if (isFileGroup(name))
            return true;
        for (const TableInfo& t : Target.Tables) {
            if (t.FileGroup && Core::OrdinalIgnoreCase::Equals(*t.FileGroup, name))
                return true;
            for (const IndexInfo& i : t.Indexes)
                if (i.DataSpace && Core::OrdinalIgnoreCase::Equals(*i.DataSpace, name))
                    return true;
        }
        return false;
    };
    if (index.DataSpace && !known(*index.DataSpace)) {
        Warn(display + QStringLiteral(": index ") + index.Name + QStringLiteral(" is made where the target puts new indexes, since the target has no filegroup or partition scheme ")
             + *index.DataSpace + u'.');
        index.DataSpace.reset();
        index.PartitionColumn.reset();
    }
    const QList<QString>& words = index.Compression.List();
    const bool mixed = std::any_of(words.cbegin(), words.cend(), [&](const QString& w) { return w != words.front(); });
    const bool partitioned = index.DataSpace ? index.PartitionColumn.has_value()
                                             : targetTable && targetTable->FileGroup && !isFileGroup(*targetTable->FileGroup);
    // A table the plan makes is not partitioned: its script leaves such compression out.
    if (mixed && !partitioned && targetTable) {
        Warn(display + QStringLiteral(": the compression of each partition of index ") + index.Name
             + QStringLiteral(" is left out, since the index is not partitioned in the target."));
        index.Compression = {};
    }
    return index;
}

PropertyLocation PlanContext::ObjectLocation(const QString& type, const QString& schema, const QString& name)
{
    return PropertyLocation{schema + u'.' + name, QStringLiteral("SCHEMA"), schema, type, name, std::nullopt, std::nullopt};
}

PropertyLocation PlanContext::PartLocation(const PropertyLocation& location, const QString& type, const QString& name)
{
    PropertyLocation part = location;
    part.Display = location.Display + u' ' + name;
    part.Level2Type = type;
    part.Level2Name = name;
    return part;
}

void PlanContext::ColumnProperties(const QString& display, const PropertyLocation& location,
                                   const SharedList<ColumnInfo>& sourceColumns, const SharedList<ColumnInfo>& targetColumns)
{
    for (const ColumnInfo& column : sourceColumns) {
        const ColumnInfo* other = Find(targetColumns, [](const ColumnInfo& c) -> const QString& { return c.Name; },
                                       column.Name);
        if (!other && !targetColumns.isEmpty())
            continue;
        Properties(display + QStringLiteral(" column ") + column.Name, PartLocation(location, QStringLiteral("COLUMN"), column.Name),
                   column.Description, column.ExtendedProperties, other ? other->Description : std::nullopt,
                   other ? other->ExtendedProperties : SharedList<ExtendedProperty>());
    }
}

} // namespace Tarnwick::SchemaCompare
