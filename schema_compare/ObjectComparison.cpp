// How schemas, principals, types, sequences, synonyms and code objects are compared.
// Code objects are compared chiefly by their code: what the code already states
// (parameters, a view's columns, a trigger's events) is not compared again.
#include "schema_compare/SchemaComparer.h"

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

namespace {

QString OnOff(bool value)
{
    return value ? QStringLiteral("ON") : QStringLiteral("OFF");
}

} // namespace

QList<SchemaChange> SchemaComparer::CompareSchema(const SchemaInfo& s, const SchemaInfo& t) const
{
    QList<SchemaChange> changes;
    AddName(changes, QStringLiteral("Owner"), s.Owner, t.Owner);
    AddDescription(changes, s.Description, t.Description);
    AddProperties(changes, std::nullopt, s.ExtendedProperties, t.ExtendedProperties);
    if (!options_.IgnorePermissions)
        AddSets(changes, QStringLiteral("Permission"), PermissionsOf(source_.SchemaPermissions, s.Name),
                PermissionsOf(target_.SchemaPermissions, t.Name));
    return changes;
}

QList<SchemaChange> SchemaComparer::ComparePrincipal(const PrincipalInfo& s, const PrincipalInfo& t) const
{
    QList<SchemaChange> changes;
    // Every database has its dbo user, mapped to whichever login owns the database;
    // that mapping says nothing about the schema.
    if (!Core::OrdinalIgnoreCase::Equals(s.Name, u"dbo")) {
        AddValue(changes, QStringLiteral("Type"), PrincipalTypeText(s.Type), PrincipalTypeText(t.Type));
        AddValue(changes, QStringLiteral("Authentication"), s.AuthenticationType, t.AuthenticationType);
        AddName(changes, QStringLiteral("Login"), s.Login, t.Login);
    }
    AddName(changes, QStringLiteral("Default schema"), s.DefaultSchema, t.DefaultSchema);
    // A membership is reported once, on its member; a role's Members are not compared.
    if (!options_.IgnoreRoleMembers)
        AddSets(changes, QStringLiteral("Member of"), s.MemberOf.List(), t.MemberOf.List());
    if (!options_.IgnorePermissions)
        AddSets(changes, QStringLiteral("Permission"), PermissionsOf(source_.DatabasePermissions, s.Name),
                PermissionsOf(target_.DatabasePermissions, t.Name));
    AddDescription(changes, s.Description, t.Description);
    return changes;
}

OptionalText SchemaComparer::PrincipalTypeText(const OptionalText& type)
{
    if (!type)
        return std::nullopt;
    static const QHash<QString, QString> words{
        {QStringLiteral("SQL_USER"), QStringLiteral("SQL user")},
        {QStringLiteral("WINDOWS_USER"), QStringLiteral("Windows user")},
        {QStringLiteral("WINDOWS_GROUP"), QStringLiteral("Windows group")},
        {QStringLiteral("EXTERNAL_USER"), QStringLiteral("Entra user")},
        {QStringLiteral("EXTERNAL_GROUP"), QStringLiteral("Entra group")},
        {QStringLiteral("DATABASE_ROLE"), QStringLiteral("Database role")},
        {QStringLiteral("APPLICATION_ROLE"), QStringLiteral("Application role")},
        {QStringLiteral("CERTIFICATE_MAPPED_USER"), QStringLiteral("User mapped to a certificate")},
        {QStringLiteral("ASYMMETRIC_KEY_MAPPED_USER"), QStringLiteral("User mapped to an asymmetric key")},
    };
    return words.value(*type, *type);
}

QList<SchemaChange> SchemaComparer::CompareType(const UserTypeInfo& s, const UserTypeInfo& t) const
{
    QList<SchemaChange> changes;
    if (s.IsTableType != t.IsTableType) {
        changes.append(SchemaChange{QStringLiteral("Kind"), TypeKindText(s), TypeKindText(t)});
    } else if (s.IsTableType) {
        // A table type's column order is part of its shape, whatever the options say.
        AddColumns(changes, s.Columns, t.Columns, true);
    } else {
        const auto text = [](const UserTypeInfo& u) {
            return Core::ValueOr(u.BaseType) + (u.Nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
        };
        const QString sourceText = text(s);
        const QString targetText = text(t);
        if (!CodeText::Same(sourceText, targetText, options_))
            changes.append(SchemaChange{QStringLiteral("Base type"), sourceText, targetText});
    }
    AddDescription(changes, s.Description, t.Description);
    return changes;
}

QString SchemaComparer::TypeKindText(const UserTypeInfo& type)
{
    return type.IsTableType ? QStringLiteral("Table type") : QStringLiteral("Alias type");
}

QList<SchemaChange> SchemaComparer::CompareSequence(const SequenceInfo& s, const SequenceInfo& t) const
{
    QList<SchemaChange> changes;
    if (!CodeText::Same(s.Type, t.Type, options_))
        changes.append(SchemaChange{QStringLiteral("Type"), s.Type, t.Type});
    AddValue(changes, QStringLiteral("Start"), s.Start, t.Start);
    AddValue(changes, QStringLiteral("Increment"), s.Increment, t.Increment);
    AddValue(changes, QStringLiteral("Minimum"), s.Minimum, t.Minimum);
    AddValue(changes, QStringLiteral("Maximum"), s.Maximum, t.Maximum);
    AddValue(changes, QStringLiteral("Cycles"), s.IsCycling ? QStringLiteral("Yes") : QStringLiteral("No"),
             t.IsCycling ? QStringLiteral("Yes") : QStringLiteral("No"));
    AddValue(changes, QStringLiteral("Cache"), s.Cache.value_or(QStringLiteral("Default")),
             t.Cache.value_or(QStringLiteral("Default")));
    AddDescription(changes, s.Description, t.Description);
    if (!options_.IgnorePermissions)
        AddSets(changes, QStringLiteral("Permission"), PermissionsOf(source_.ObjectPermissions, s.FullName()),
                PermissionsOf(target_.ObjectPermissions, t.FullName()));
    return changes;
}

QList<SchemaChange> SchemaComparer::CompareSynonym(const SynonymInfo& s, const SynonymInfo& t) const
{
    QList<SchemaChange> changes;
    if (!CodeText::Same(SynonymTarget(s.Target), SynonymTarget(t.Target), options_))
        changes.append(SchemaChange{QStringLiteral("Points to"), s.Target, t.Target});
    AddDescription(changes, s.Description, t.Description);
    if (!options_.IgnorePermissions)
        AddSets(changes, QStringLiteral("Permission"), PermissionsOf(source_.ObjectPermissions, s.FullName()),
                PermissionsOf(target_.ObjectPermissions, t.FullName()));
    return changes;
}

QString SchemaComparer::SynonymTarget(const QString& target) const
{
    if (!options_.IgnoreSynonymDatabase)
        return target;
    const QList<QString> parts = NameParts(target);
    return parts.size() <= 2 ? parts.join(u'.') : parts.mid(parts.size() - 2).join(u'.');
}

QList<QString> SchemaComparer::NameParts(const QString& text)
{
    QList<QString> parts;
    qsizetype start = 0;
    QChar closing; // the delimiter that ends the run we are in, if any
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!closing.isNull()) {
            if (c == closing) {
                // A doubled delimiter is an escaped one and keeps the run open.
                if (i + 1 < text.size() && text[i + 1] == closing)
                    ++i;
                else
                    closing = QChar();
            }
        } else if (c == u'[') {
            closing = u']';
        } else if (c == u'"') {
            closing = u'"';
        } else if (c == u'.') {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.mid(start));
    return parts;
}

QList<SchemaChange> SchemaComparer::CompareView(const ViewInfo& s, const ViewInfo& t) const
{
    QList<SchemaChange> changes;
    AddCode(changes, s.Definition, t.Definition);
    AddValue(changes, QStringLiteral("ANSI_NULLS"), OnOff(s.UsesAnsiNulls), OnOff(t.UsesAnsiNulls));
    AddValue(changes, QStringLiteral("QUOTED_IDENTIFIER"), OnOff(s.UsesQuotedIdentifier), OnOff(t.UsesQuotedIdentifier));
    AddDescription(changes, s.Description, t.Description);
    AddProperties(changes, std::nullopt, s.ExtendedProperties, t.ExtendedProperties);
    AddColumnProperties(changes, s.Columns, t.Columns);
    if (!options_.IgnorePermissions)
        AddSets(changes, QStringLiteral("Permission"), PermissionsOf(source_.ObjectPermissions, s.FullName()),
                PermissionsOf(target_.ObjectPermissions, t.FullName()));
    return changes;
}

QList<SchemaChange> SchemaComparer::CompareRoutine(const RoutineInfo& s, const RoutineInfo& t) const
{
    QList<SchemaChange> changes;
    AddCode(changes, s.Definition, t.Definition);
    AddValue(changes, QStringLiteral("ANSI_NULLS"), OnOff(s.UsesAnsiNulls), OnOff(t.UsesAnsiNulls));
    AddValue(changes, QStringLiteral("QUOTED_IDENTIFIER"), OnOff(s.UsesQuotedIdentifier), OnOff(t.UsesQuotedIdentifier));
    AddDescription(changes, s.Description, t.Description);
    AddProperties(changes, std::nullopt, s.ExtendedProperties, t.ExtendedProperties);
    // Parameters present on one side only show in the code; only descriptions of the
    // ones on both sides are compared here.
    if (!options_.IgnoreExtendedProperties)
        for (const ParameterInfo& sp : s.Parameters)
            for (const ParameterInfo& tp : t.Parameters)
                if (nameComparer_.Equals(sp.Name, tp.Name)) {
                    AddPropertyValue(changes, QStringLiteral("Parameter ") + sp.Name + QStringLiteral(" description"),
                                     sp.Description, tp.Description);
                    break;
                }
    AddColumnProperties(changes, s.Columns, t.Columns);
    if (!options_.IgnorePermissions)
        AddSets(changes, QStringLiteral("Permission"), PermissionsOf(source_.ObjectPermissions, s.FullName()),
                PermissionsOf(target_.ObjectPermissions, t.FullName()));
    return changes;
}

QList<SchemaChange> SchemaComparer::CompareTrigger(const TriggerInfo& s, const TriggerInfo& t) const
{
    QList<SchemaChange> changes;
    AddCode(changes, s.Definition, t.Definition);
    AddValue(changes, QStringLiteral("State"), s.IsDisabled ? QStringLiteral("Disabled") : QStringLiteral("Enabled"),
             t.IsDisabled ? QStringLiteral("Disabled") : QStringLiteral("Enabled"));
    AddDescription(changes, s.Description, t.Description);
    return changes;
}

void SchemaComparer::AddColumnProperties(QList<SchemaChange>& changes, const SharedList<ColumnInfo>& source,
                                         const SharedList<ColumnInfo>& target) const
{
    if (options_.IgnoreExtendedProperties || source.isEmpty() || target.isEmpty())
        return;
    for (const ColumnInfo& s : source)
        for (const ColumnInfo& t : target)
            if (nameComparer_.Equals(s.Name, t.Name)) {
                const QString what = QStringLiteral("Column ") + s.Name;
                AddPropertyValue(changes, what + QStringLiteral(" description"), s.Description, t.Description);
                AddProperties(changes, what, s.ExtendedProperties, t.ExtendedProperties);
                break;
            }
}

} // namespace Tarnwick::SchemaCompare
