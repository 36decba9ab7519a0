#include "schema_compare/SchemaDeployer.h"

#include "schema_compare/CodeText.h"
#include "schema_compare/SchemaComparer.h"

#include "core/Text.h"
#include "sql/schema/ObjectScript.h"
#include "sql/schema/TableScript.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

namespace {

constexpr qint64 MinorsPerObject = qint64(1) << 20;

const QString SeparatorLineReason = QStringLiteral(
    "\" is left out, since a line of its script reads GO, which a script runner takes for the end of a batch: change it by hand.");

bool IsCode(SchemaObjectKind kind)
{
    return kind == SchemaObjectKind::View || kind == SchemaObjectKind::Function || kind == SchemaObjectKind::Procedure;
}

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

SchemaDeployer::SchemaDeployer(const DatabaseSchema& source, const DatabaseSchema& target,
                               const SchemaCompareOptions& options, const QList<DeployObject>& chosen)
    : source_(source)
    , target_(target)
    , options_(options)
    , comparer_(std::make_unique<SchemaComparer>(source, target, options))
{
    names_ = NameRules(comparer_->NameComparer().IgnoresCase());
    comparison_ = comparer_->CompareAll();

    for (const ComparedObject& object : comparison_.Objects) {
        if (object.State == ObjectState::Same)
            continue;
        const bool isChosen = std::any_of(chosen.begin(), chosen.end(), [&](const DeployObject& pick) {
            return pick.Kind == object.Kind && NameEquals(pick.Name, object.Name);
        });
        if (isChosen) {
            chosenObjects_.append(object);
            chosenStates_.insert(QString::number(int(object.Kind)) + u'|' + NameKey(object.Name), object.State);
        }
    }

    QSet<QString> seenSchemas;
    for (const SchemaInfo& schema : source_.Schemas) {
        schemaNames_.append(schema.Name);
        seenSchemas.insert(schema.Name);
    }
    for (const SchemaInfo& schema : target_.Schemas) {
        if (!seenSchemas.contains(schema.Name))
            schemaNames_.append(schema.Name);
    }

    for (const ComparedObject& object : chosenObjects_) {
        const bool principal = object.Kind == SchemaObjectKind::User || object.Kind == SchemaObjectKind::Role;
        if (principal && object.State == ObjectState::OnlyInSource)
            createdPrincipals_.insert(NameKey(object.Name));
        if (principal && object.State == ObjectState::OnlyInTarget)
            droppedPrincipals_.insert(NameKey(object.Name));
        if (object.Kind == SchemaObjectKind::Table && object.State == ObjectState::OnlyInTarget)
            droppedTables_.insert(NameKey(object.Name));
    }

    for (const DeployObject& pick : chosen) {
        const bool known = std::any_of(comparison_.Objects.begin(), comparison_.Objects.end(),
                                       [&](const ComparedObject& object) {
                                           return object.Kind == pick.Kind && NameEquals(object.Name, pick.Name);
                                       });
        if (!known)
            Warn(QStringLiteral("There is no ") + KindText(pick.Kind) + QStringLiteral(" called ") + pick.Name
                 + QStringLiteral(" in either database, so it is left out."));
    }
}

SchemaDeployer::~SchemaDeployer() = default;

// ---- names -------------------------------------------------------------------

bool SchemaDeployer::NameEquals(QStringView a, QStringView b) const
{
    return names_.Equals(a, b);
}

QString SchemaDeployer::NameKey(QStringView name) const
{
    return names_.Key(name);
}

bool SchemaDeployer::CodeEquals(QStringView a, QStringView b) const
{
    return options_.IgnoreCase ? Core::OrdinalIgnoreCase::Equals(a, b) : a == b;
}

QString SchemaDeployer::UpperKey(QStringView text)
{
    return Core::OrdinalIgnoreCase::Key(text);
}

const QStringList& SchemaDeployer::FixedRoles()
{
    static const QStringList roles = {
        QStringLiteral("public"),          QStringLiteral("db_owner"),          QStringLiteral("db_accessadmin"),
        QStringLiteral("db_securityadmin"), QStringLiteral("db_ddladmin"),       QStringLiteral("db_backupoperator"),
        QStringLiteral("db_datareader"),   QStringLiteral("db_datawriter"),     QStringLiteral("db_denydatareader"),
        QStringLiteral("db_denydatawriter"),
    };
    return roles;
}

bool SchemaDeployer::IsFixedRole(QStringView name)
{
    const QStringList& roles = FixedRoles();
    return std::any_of(roles.begin(), roles.end(),
                       [&](const QString& role) { return Core::OrdinalIgnoreCase::Equals(role, name); });
}

QString SchemaDeployer::KindText(SchemaObjectKind kind)
{
    return KindName(kind).toLower();
}

QString SchemaDeployer::KindName(SchemaObjectKind kind)
{
    return ToString(kind);
}

// ---- recording ---------------------------------------------------------------

// Steps and warnings carry a stamp: the object being planned, then the order within
// it. Triggers are planned after the code, yet their steps and warnings keep the
// places of their objects this way.
void SchemaDeployer::NextObject()
{
    ++major_;
    minor_ = 0;
}

DeployStep SchemaDeployer::Step(const QString& comment, const QStringList& batches) const
{
    return DeployStep{comment, SharedList<QString>(batches)};
}

bool SchemaDeployer::HoldsSeparatorLine(const QStringList& batches)
{
    static const QRegularExpression separator(QStringLiteral("^\\s*GO(\\s+\\d+)?\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return std::any_of(batches.begin(), batches.end(), [](const QString& batch) {
        return separator.match(batch).hasMatch();
    });
}

void SchemaDeployer::Add(DeployPhase phase, const QString& comment, const QStringList& batches)
{
    if (HoldsSeparatorLine(batches)) {
        Warn(QStringLiteral("Step \"") + comment + SeparatorLineReason);
        return;
    }
    phases_[std::size_t(phase)].append(Planned{major_ * MinorsPerObject + minor_++, Step(comment, batches)});
}

void SchemaDeployer::Warn(const QString& text)
{
    warnings_.append({major_ * MinorsPerObject + minor_++, text});
}

// ---- build -------------------------------------------------------------------

DeployPlan SchemaDeployer::Build()
{
    for (const ComparedObject& object : chosenObjects_) {
        if (IsCode(object.Kind))
            continue;
        NextObject();
        Deploy(object);
    }

    RebuildBoundCode();

    for (const ComparedObject& object : chosenObjects_) {
        if (!IsCode(object.Kind))
            continue;
        NextObject();
        DeployCode(object);
    }

    const qint64 afterCode = major_;
    for (const DeferredTrigger& trigger : deferredTriggers_) {
        major_ = trigger.Major;
        minor_ = 0;
        DeployTrigger(trigger.Object, trigger.Source ? &*trigger.Source : nullptr,
                      trigger.Target ? &*trigger.Target : nullptr);
    }
    major_ = afterCode;
    KeepTriggersOfRemadeViews();

    NextObject();
    WarnAboutMissingUses();
    PlaceCodeThatTablesUse();

    const QList<DeployStep> steps = Assemble();

    std::stable_sort(warnings_.begin(), warnings_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList warnings;
    QSet<QString> seen;
    for (const auto& warning : warnings_) {
        if (!seen.contains(warning.second)) {
            seen.insert(warning.second);
            warnings.append(warning.second);
        }
    }

    const SharedList<DeployStep> stepList(steps);
    return DeployPlan{stepList, SharedList<QString>(warnings), int(chosenObjects_.size()),
                      DeployPlan::FingerprintOf(stepList)};
}

void SchemaDeployer::Deploy(const ComparedObject& object)
{
    const QString& name = object.Name;
    const auto byName = [](const auto& item) -> const QString& { return item.Name; };
    const auto byFullName = [](const auto& item) { return item.FullName(); };
    switch (object.Kind) {
    case SchemaObjectKind::Schema:
        DeploySchema(object, Find(source_.Schemas, byName, name), Find(target_.Schemas, byName, name));
        break;
    case SchemaObjectKind::User:
    case SchemaObjectKind::Role:
        DeployPrincipal(object, Find(source_.Principals, byName, name), Find(target_.Principals, byName, name));
        break;
    case SchemaObjectKind::Type:
        DeployType(object, Find(source_.UserTypes, byFullName, name), Find(target_.UserTypes, byFullName, name));
        break;
    case SchemaObjectKind::Sequence:
        DeploySequence(object, Find(source_.Sequences, byFullName, name), Find(target_.Sequences, byFullName, name));
        break;
    case SchemaObjectKind::Table:
        DeployTable(object, Find(source_.Tables, byFullName, name), Find(target_.Tables, byFullName, name));
        break;
    case SchemaObjectKind::Synonym:
        DeploySynonym(object, Find(source_.Synonyms, byFullName, name), Find(target_.Synonyms, byFullName, name));
        break;
    case SchemaObjectKind::Trigger: {
        // Planned after the code, in this place of the plan: a trigger on a view that
        // is dropped and made again must be made again too.
        const TriggerInfo* source = Find(source_.Triggers, byFullName, name);
        const TriggerInfo* target = Find(target_.Triggers, byFullName, name);
        deferredTriggers_.append(DeferredTrigger{object, source ? std::optional(*source) : std::nullopt,
                                                 target ? std::optional(*target) : std::nullopt, major_});
        break;
    }
    case SchemaObjectKind::View:
    case SchemaObjectKind::Function:
    case SchemaObjectKind::Procedure:
        break;
    }
}

// ---- assembly ----------------------------------------------------------------

QList<DeployStep> SchemaDeployer::Assemble() const
{
    QList<DeployStep> steps;
    const auto phase = [&](const Phase& planned) {
        Phase ordered = planned;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const Planned& a, const Planned& b) { return a.Stamp < b.Stamp; });
        for (const Planned& item : ordered)
            steps.append(item.Step);
    };
    const auto code = [&](const OrderedMap<CodeWork>& map, bool drop, bool forTables) {
        const QSet<QString>& tableCode = drop ? tableCodeDrops_ : tableCodeCreates_;
        for (const CodeWork& work : Sorted(map.Values(), drop)) {
            if (tableCode.contains(NameKey(work.Name)) == forTables)
                steps.append(work.Step);
        }
    };
    const auto constraints = [&](const OrderedMap<DeployStep>& map) { steps.append(map.Values()); };

    for (const DeployPhase part : PhaseOrder) {
        switch (part) {
        case DeployPhase::CodeDrops:
            code(codeDrops_, true, false);
            break;
        case DeployPhase::TableCodeDrops:
            code(codeDrops_, true, true);
            break;
        case DeployPhase::TableCodeCreates:
            code(codeCreates_, false, true);
            break;
        case DeployPhase::CodeCreates:
            code(codeCreates_, false, false);
            break;
        case DeployPhase::ConstraintDrops:
            constraints(constraintDrops_);
            break;
        case DeployPhase::ConstraintAdds:
            constraints(constraintAdds_);
            break;
        default:
            phase(phases_[std::size_t(part)]);
            break;
        }
    }
    return steps;
}

QList<SchemaDeployer::CodeWork> SchemaDeployer::Sorted(const QList<CodeWork>& works, bool drop) const
{
    QList<OrderItem> items;
    items.reserve(works.size());
    for (const CodeWork& work : works)
        items.append(OrderItem{work.Kind, work.Name, Graph(*work.From).LocalUsesOf(work.Name)});
    QList<CodeWork> result;
    result.reserve(works.size());
    for (const qsizetype i : UsedFirst(items, names_))
        result.append(works[i]);
    if (drop)
        std::reverse(result.begin(), result.end());
    return result;
}

// ---- batches -----------------------------------------------------------------

SchemaDeployer::BatchSplit SchemaDeployer::Batches(const QString& script)
{
    BatchSplit split;
    QString text = script;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Only the separator lines that the scripting writes: a "GO" line inside a string
    // literal, a quoted name or a comment belongs to its batch.
    QSet<qsizetype> separatorWords;
    qsizetype at = 0;
    for (const CodeText::Token& token : CodeText::Read(text)) {
        if (token.Kind == CodeText::TokenKind::Word && token.Text == u"GO")
            separatorWords.insert(at);
        at += token.Text.size();
    }
    QStringList parts;
    qsizetype from = 0;
    for (qsizetype found = text.indexOf(QStringLiteral("\nGO\n")); found >= 0;
         found = text.indexOf(QStringLiteral("\nGO\n"), found + 1)) {
        if (!separatorWords.contains(found + 1) || found < from)
            continue;
        parts.append(text.mid(from, found - from));
        from = found + 4;
    }
    parts.append(text.mid(from));
    for (QString part : parts) {
        while (part.startsWith(u'\n'))
            part.remove(0, 1);
        while (part.endsWith(u'\n'))
            part.chop(1);
        if (Core::IsNullOrWhiteSpace(QStringView(part)))
            continue;

        const QStringList lines = part.split(u'\n');
        const bool note = std::all_of(lines.begin(), lines.end(), [](const QString& line) {
            const QString trimmed = line.trimmed();
            return trimmed.isEmpty() || QStringView(line).trimmed().startsWith(u"--");
        });
        if (note) {
            for (const QString& line : lines) {
                QString rest = line.trimmed();
                if (rest.isEmpty())
                    continue;
                while (rest.startsWith(u'-'))
                    rest.remove(0, 1);
                split.Notes.append(rest.trimmed());
            }
            continue;
        }

        // The last separator of a script may lack its line feed.
        if (part.endsWith(QStringLiteral("\nGO"))) {
            part.chop(3);
            while (part.endsWith(u'\n'))
                part.chop(1);
        }
        split.Batches.append(part);
    }
    return split;
}

// ---- permissions and memberships --------------------------------------------

void SchemaDeployer::Permissions(const QString& display, const QList<PermissionInfo>& source,
                                 const QList<PermissionInfo>& target)
{
    if (options_.IgnorePermissions)
        return;

    struct Statement {
        QString Text;
        PermissionInfo Permission;
    };
    const auto group = [&](const QList<PermissionInfo>& permissions) {
        QList<Statement> statements;
        for (const PermissionInfo& permission : permissions) {
            const QString text = ObjectScript::Grant(permission, schemaNames_);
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
        if (droppedPrincipals_.contains(NameKey(statement.Permission.Grantee)))
            continue;
        revokes.append(ObjectScript::Revoke(statement.Permission, schemaNames_));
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

QList<PermissionInfo> SchemaDeployer::ObjectPermissions(const DatabaseSchema& schema, const QString& fullName) const
{
    auto groups = objectPermissions_.find(&schema);
    if (groups == objectPermissions_.end()) {
        QHash<QString, QList<PermissionInfo>> byTarget;
        for (const PermissionInfo& permission : schema.Permissions) {
            if (permission.Class == u"OBJECT_OR_COLUMN" && permission.Target)
                byTarget[NameKey(*permission.Target)].append(permission);
        }
        groups = objectPermissions_.insert(&schema, byTarget);
    }
    return groups->value(NameKey(fullName));
}

const DependencyGraph& SchemaDeployer::Graph(const DatabaseSchema& schema) const
{
    std::optional<DependencyGraph>& graph = &schema == &source_ ? sourceGraph_ : targetGraph_;
    if (!graph)
        graph.emplace(schema, names_);
    return *graph;
}

const QList<DependencyInfo>& SchemaDeployer::UsesOf(const DatabaseSchema& schema, const QString& fullName) const
{
    return Graph(schema).UsesOf(fullName);
}

bool SchemaDeployer::IsChosen(SchemaObjectKind kind, const QString& name, std::optional<ObjectState> state) const
{
    const auto it = chosenStates_.constFind(QString::number(int(kind)) + u'|' + NameKey(name));
    return it != chosenStates_.cend() && (!state || *it == *state);
}

bool SchemaDeployer::WillExist(const QString& principal) const
{
    if (IsFixedRole(principal) || createdPrincipals_.contains(NameKey(principal)))
        return true;
    if (droppedPrincipals_.contains(NameKey(principal)))
        return false;
    return Find(target_.Principals, [](const PrincipalInfo& p) -> const QString& { return p.Name; }, principal)
        != nullptr;
}

void SchemaDeployer::Membership(const QString& role, const QString& member, bool add)
{
    if (options_.IgnoreRoleMembers)
        return;
    const std::pair<QString, QString> key{UpperKey(role), UpperKey(member)};
    if (membershipKeys_.contains(key))
        return;
    membershipKeys_.insert(key);

    if (!add && (droppedPrincipals_.contains(NameKey(role)) || droppedPrincipals_.contains(NameKey(member))))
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

QMap<QString, QString> Values(const OptionalText& description, const SharedList<ExtendedProperty>& properties)
{
    QMap<QString, QString> values;
    for (const ExtendedProperty& property : properties) {
        if (!values.contains(property.Name))
            values.insert(property.Name, property.Value);
    }
    if (description)
        values.insert(QStringLiteral("MS_Description"), *description);
    return values;
}

} // namespace

QString SchemaDeployer::Literal(const QString& text)
{
    // A procedure argument must be one literal, never an expression, so line breaks
    // stay inside it as they are.
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("N'") + doubled + u'\'';
}

void SchemaDeployer::Properties(const QString& display, const PropertyLocation& location,
                                const OptionalText& sourceDescription,
                                const SharedList<ExtendedProperty>& sourceProperties,
                                const OptionalText& targetDescription,
                                const SharedList<ExtendedProperty>& targetProperties)
{
    if (options_.IgnoreExtendedProperties)
        return;
    const QMap<QString, QString> source = Values(sourceDescription, sourceProperties);
    const QMap<QString, QString> target = Values(targetDescription, targetProperties);

    QString levels;
    const auto level = [&](int n, const OptionalText& type, const OptionalText& name) {
        if (!type || !name)
            return;
        const QString number = QString::number(n);
        levels += QStringLiteral(", @level") + number + QStringLiteral("type = ") + Literal(*type) + QStringLiteral(", @level")
            + number + QStringLiteral("name = ") + Literal(*name);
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
        const bool inSource = source.contains(name);
        const bool inTarget = target.contains(name);
        if (inSource && inTarget && source.value(name) == target.value(name))
            continue;
        const QString procedure = inSource && inTarget ? QStringLiteral("sp_updateextendedproperty")
            : inSource                                 ? QStringLiteral("sp_addextendedproperty")
                                                       : QStringLiteral("sp_dropextendedproperty");
        lines.append(QStringLiteral("EXEC sys.") + procedure + QStringLiteral(" @name = ") + Literal(name)
                     + (inSource ? QStringLiteral(", @value = ") + Literal(source.value(name)) : QString()) + levels
                     + u';');
    }
    if (!lines.isEmpty())
        Add(DeployPhase::PropertyChanges, QStringLiteral("Set the extended properties of ") + display, {lines.join(u'\n')});
}

PropertyLocation SchemaDeployer::ObjectLocation(const QString& type, const QString& schema, const QString& name)
{
    return PropertyLocation{schema + u'.' + name, QStringLiteral("SCHEMA"), schema, type, name, std::nullopt, std::nullopt};
}

PropertyLocation SchemaDeployer::PartLocation(const PropertyLocation& location, const QString& type, const QString& name)
{
    PropertyLocation part = location;
    part.Display = location.Display + u' ' + name;
    part.Level2Type = type;
    part.Level2Name = name;
    return part;
}

void SchemaDeployer::ColumnProperties(const QString& display, const PropertyLocation& location,
                                      const SharedList<ColumnInfo>& sourceColumns,
                                      const SharedList<ColumnInfo>& targetColumns)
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

// ---- code texts --------------------------------------------------------------

OptionalText SchemaDeployer::AlterDefinition(const QString& definition)
{
    const qsizetype i = CodeText::FirstWord(definition, 0);
    if (i < 0 || i + 6 > definition.size())
        return std::nullopt;
    if (!Core::OrdinalIgnoreCase::Equals(QStringView(definition).mid(i, 6), u"CREATE"))
        return std::nullopt;
    if (i + 6 < definition.size()) {
        const QChar next = definition.at(i + 6);
        if (!next.isSpace() && next != u'/' && next != u'-')
            return std::nullopt;
    }
    const qsizetype j = CodeText::FirstWord(definition, i + 6);
    if (j >= 0 && j + 2 < definition.size()
        && Core::OrdinalIgnoreCase::Equals(QStringView(definition).mid(j, 2), u"OR") && definition.at(j + 2).isSpace())
        return definition;
    return definition.left(i) + QStringLiteral("ALTER") + definition.mid(i + 6);
}

OptionalText SchemaDeployer::OtherHeaderName(const QString& definition, const OptionalText& schema,
                                             const QString& name) const
{
    // CREATE [OR ALTER] <kind> <name>: find the name parts the header gives.
    const QList<CodeText::Token> tokens = CodeText::Read(definition);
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
        ++at;
        skipSpace();
        if (at < tokens.size() && tokens[at].Kind == CodeText::TokenKind::Symbol && tokens[at].Text == u".") {
            ++at;
            continue;
        }
        break;
    }
    if (parts.size() > 2)
        return std::nullopt;
    const bool sameName = NameEquals(parts.back(), name);
    const bool sameSchema = parts.size() < 2 || !schema || NameEquals(parts.front(), *schema);
    if (sameName && sameSchema)
        return std::nullopt;
    return parts.join(u'.');
}

QString SchemaDeployer::ParentName(const QString& parentFullName) const
{
    QString schema;
    for (const QString& candidate : schemaNames_) {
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

bool SchemaDeployer::SameSql(const OptionalText& a, const OptionalText& b) const
{
    return CodeText::Same(a, b, options_);
}

} // namespace Tarnwick::SchemaCompare
