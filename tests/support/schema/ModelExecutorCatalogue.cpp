#include "support/schema/ModelExecutorCatalogue.h"

#include "schema_compare/NameRules.h"

#include <QRegularExpression>

namespace Tarnwick::Testing::ModelExecution {

namespace {

const QStringList FixedRoles = {
    QStringLiteral("public"),          QStringLiteral("db_owner"),          QStringLiteral("db_accessadmin"),
    QStringLiteral("db_securityadmin"), QStringLiteral("db_ddladmin"),       QStringLiteral("db_backupoperator"),
    QStringLiteral("db_datareader"),   QStringLiteral("db_datawriter"),     QStringLiteral("db_denydatareader"),
    QStringLiteral("db_denydatawriter"),
};

} // namespace

bool IsFixedRole(const QString& name)
{
    return std::any_of(FixedRoles.begin(), FixedRoles.end(), [&](const QString& r) { return Ci::Equals(r, name); });
}

bool IsCharacterType(const QString& type)
{
    static const QStringList types = {QStringLiteral("char"), QStringLiteral("varchar"), QStringLiteral("nchar"),
                                      QStringLiteral("nvarchar"), QStringLiteral("text"), QStringLiteral("ntext"),
                                      QStringLiteral("sysname")};
    const QString head = type.section(u'(', 0, 0).trimmed();
    return std::any_of(types.begin(), types.end(), [&](const QString& t) { return Ci::Equals(t, head); });
}

// Does a catalogue expression name the column in brackets?
bool Mentions(const OptionalText& text, const QString& column)
{
    if (!text)
        return false;
    QString bracketed = column;
    bracketed.replace(u']', QStringLiteral("]]"));
    return Ci::Key(*text).contains(Ci::Key(u'[' + bracketed + u']'));
}

QString KeyColumnsKey(const QStringList& columns)
{
    QStringList keys;
    for (const QString& c : columns)
        keys.append(Ci::Key(c));
    std::sort(keys.begin(), keys.end());
    return keys.join(u'\n');
}

QStringList KeyNames(const IndexInfo& index)
{
    QStringList names;
    for (const IndexColumn& c : index.KeyColumns())
        names.append(c.Name);
    return names;
}

// A definition without its first word (CREATE or ALTER): the key under which the
// catalogue finds the text that CREATE and ALTER both replay.
std::optional<QString> CodeKey(const QString& definition)
{
    const qsizetype at = CodeText::FirstWord(definition, 0);
    if (at < 0)
        return std::nullopt;
    qsizetype end = at;
    while (end < definition.size() && CodeText::IsWordCharacter(definition[end]))
        ++end;
    return definition.mid(end);
}

Catalogue::Catalogue(const DatabaseSchema& target, const QList<DatabaseSchema>& codeFrom)
    : Base(target)
{

    Schemas = target.Schemas.List();
    Tables = target.Tables.List();
    Views = target.Views.List();
    Routines = target.Routines.List();
    Triggers = target.Triggers.List();
    UserTypes = target.UserTypes.List();
    Sequences = target.Sequences.List();
    Synonyms = target.Synonyms.List();
    Principals = target.Principals.List();
    Permissions = target.Permissions.List();
    Dependencies = target.Dependencies.List();
    for (const TableInfo& table : target.Tables)
        for (const ColumnInfo& column : table.Columns)
            if (column.Type.contains(u'.') && column.BaseType == column.Type && !AssemblyTypes.contains(column.Type))
                AssemblyTypes.append(column.Type);
    const QString collation = target.Properties.Collation;
    CaseSensitive = SchemaCompare::NameRules::IsCaseSensitiveCollation(collation);
    Initial = Objects();
    // The list never grows after this, so the entries may point into it.
    Catalogues.reserve(codeFrom.size() + 1);
    for (const DatabaseSchema& schema : codeFrom)
        AddCatalogue(schema);
    AddCatalogue(target);
}

bool Catalogue::EqName(const QString& schema, const QString& name, const QString& fullName) const
{
    return Eq(schema + u'.' + name, fullName);
}

int Catalogue::SchemaIndex(const QString& name) const
{
    for (int i = 0; i < Schemas.size(); ++i)
        if (Eq(Schemas[i].Name, name))
            return i;
    return -1;
}

int Catalogue::PrincipalIndex(const QString& name) const
{
    for (int i = 0; i < Principals.size(); ++i)
        if (Eq(Principals[i].Name, name))
            return i;
    return -1;
}

bool Catalogue::PrincipalExists(const QString& name) const
{
    return PrincipalIndex(name) >= 0 || Eq(name, u"dbo") || IsFixedRole(name);
}

void Catalogue::RequireSchema(const QString& schema) const
{
    if (SchemaIndex(schema) < 0)
        Fail(QStringLiteral("Schema ") + schema + QStringLiteral(" does not exist."));
}

TableInfo& Catalogue::Table(const std::pair<QString, QString>& name)
{
    const int i = IndexOf(Tables, name.first, name.second);
    if (i < 0)
        Fail(QStringLiteral("Table ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
    return Tables[i];
}

std::optional<QString> Catalogue::ObjectNamed(const QString& schema, const QString& name) const
{
    if (IndexOf(Tables, schema, name) >= 0)
        return QStringLiteral("table");
    if (IndexOf(Views, schema, name) >= 0)
        return QStringLiteral("view");
    if (IndexOf(Routines, schema, name) >= 0)
        return QStringLiteral("routine");
    if (IndexOf(Sequences, schema, name) >= 0)
        return QStringLiteral("sequence");
    if (IndexOf(Synonyms, schema, name) >= 0)
        return QStringLiteral("synonym");
    for (const TriggerInfo& t : Triggers)
        if (t.Schema && Eq(*t.Schema, schema) && Eq(t.Name, name))
            return QStringLiteral("trigger");
    for (const TableInfo& t : Tables) {
        if (!Eq(t.Schema, schema))
            continue;
        for (const IndexInfo& i : t.Indexes)
            if ((i.IsPrimaryKey || i.IsUniqueConstraint) && Eq(i.Name, name))
                return QStringLiteral("key constraint");
        for (const ForeignKeyInfo& k : t.ForeignKeys)
            if (Eq(k.Name, name))
                return QStringLiteral("foreign key");
        for (const CheckConstraintInfo& c : t.CheckConstraints)
            if (Eq(c.Name, name))
                return QStringLiteral("check constraint");
        for (const EdgeConstraintInfo& c : t.EdgeConstraints)
            if (Eq(c.Name, name))
                return QStringLiteral("edge constraint");
        for (const ColumnInfo& c : t.Columns)
            if (c.DefaultName && Eq(*c.DefaultName, name))
                return QStringLiteral("default constraint");
    }
    return std::nullopt;
}

void Catalogue::RequireFreeName(const QString& schema, const QString& name) const
{
    if (const auto what = ObjectNamed(schema, name))
        Fail(QStringLiteral("There is already an object named ") + name + QStringLiteral(" in schema ") + schema
             + QStringLiteral(" (a ") + *what + QStringLiteral(")."));
}

bool Catalogue::ObjectExists(const QString& schema, const QString& name) const
{
    return IndexOf(Tables, schema, name) >= 0 || IndexOf(Views, schema, name) >= 0
        || IndexOf(Routines, schema, name) >= 0 || IndexOf(Sequences, schema, name) >= 0
        || IndexOf(Synonyms, schema, name) >= 0 || IndexOf(UserTypes, schema, name) >= 0;
}

QStringList Catalogue::BoundTo(const QString& schema, const QString& name) const
{
    QStringList bound;
    const auto check = [&](const QString& fullName, bool schemaBound) {
        if (!schemaBound || Eq(fullName, schema + u'.' + name))
            return;
        for (const DependencyInfo& d : Dependencies)
            if (Eq(d.Referencing, fullName) && !d.IsExternal() && d.ReferencedSchema
                && Eq(*d.ReferencedSchema, schema) && Eq(d.ReferencedName, name)) {
                bound.append(fullName);
                return;
            }
    };
    for (const ViewInfo& v : Views)
        check(v.FullName(), v.IsSchemaBound);
    for (const RoutineInfo& r : Routines)
        check(r.FullName(), r.IsSchemaBound);
    return bound;
}

void Catalogue::RequireNotBound(const QString& schema, const QString& name, const QString& what) const
{
    const QStringList bound = BoundTo(schema, name);
    if (!bound.isEmpty())
        Fail(QStringLiteral("Cannot ") + what + u' ' + schema + u'.' + name
             + QStringLiteral(", since schema-bound ") + bound.join(QStringLiteral(", "))
             + QStringLiteral(" references it."));
}

bool Catalogue::SameBaseType(const QString& a, const QString& b) const
{
    const auto base = [&](const QString& type) {
        QString resolved = type;
        if (type.contains(u'.')) {
            for (const UserTypeInfo& u : UserTypes)
                if (!u.IsTableType && Eq(u.FullName(), type) && u.BaseType)
                    resolved = *u.BaseType;
        }
        return resolved.remove(u' ').toLower();
    };
    const QString x = base(a);
    const QString y = base(b);
    const QString nameX = x.section(u'(', 0, 0);
    if (nameX != y.section(u'(', 0, 0))
        return false;
    return (nameX != u"decimal" && nameX != u"numeric") || x == y;
}

QList<Catalogue::TableUse> Catalogue::TableUses(const TableInfo& t)
{
    static const QString part = QStringLiteral("(?:\\[((?:[^\\]]|\\]\\])+)\\]|([A-Za-z_#@][\\w#@$]*))");
    static const QRegularExpression call(part + QStringLiteral("\\s*\\.\\s*") + part + QStringLiteral("\\s*\\("));
    static const QRegularExpression next(QStringLiteral("NEXT\\s+VALUE\\s+FOR\\s+") + part + QStringLiteral("\\s*\\.\\s*") + part,
                                         QRegularExpression::CaseInsensitiveOption);
    QList<TableUse> uses;
    const auto scan = [&](const std::optional<QString>& expression, const QString& where) {
        if (!expression)
            return;
        const auto unquote = [](const QRegularExpressionMatch& m, int first) {
            return m.hasCaptured(first) ? m.captured(first).replace(QStringLiteral("]]"), QStringLiteral("]"))
                                        : m.captured(first + 1);
        };
        for (auto it = call.globalMatch(*expression); it.hasNext();) {
            const auto m = it.next();
            uses.append(TableUse{false, unquote(m, 1), unquote(m, 3), where});
        }
        for (auto it = next.globalMatch(*expression); it.hasNext();) {
            const auto m = it.next();
            uses.append(TableUse{true, unquote(m, 1), unquote(m, 3), where});
        }
    };
    for (const ColumnInfo& column : t.Columns) {
        scan(column.Computed, QStringLiteral("computed column ") + column.Name + QStringLiteral(" of ") + t.FullName());
        scan(column.Default, QStringLiteral("the default of ") + t.FullName() + u'.' + column.Name);
    }
    for (const CheckConstraintInfo& check : t.CheckConstraints)
        scan(check.Definition, QStringLiteral("check ") + check.Name + QStringLiteral(" of ") + t.FullName());
    return uses;
}

void Catalogue::RequireTableUsesExist(const TableInfo& t) const
{
    for (const TableUse& use : TableUses(t)) {
        const int i = use.Sequence ? IndexOf(Sequences, use.Schema, use.Name) : IndexOf(Routines, use.Schema, use.Name);
        if (i < 0 || (!use.Sequence && Routines[i].IsProcedure()))
            Fail(use.Where + QStringLiteral(" uses ") + use.Schema + u'.' + use.Name + QStringLiteral(", which does not exist."));
    }
}

void Catalogue::RequireNotUsedByTables(const QString& schema, const QString& name, bool sequence, const QString& what) const
{
    for (const TableInfo& t : Tables)
        for (const TableUse& use : TableUses(t))
            if (use.Sequence == sequence && Eq(use.Schema, schema) && Eq(use.Name, name))
                Fail(QStringLiteral("Cannot ") + what + u' ' + schema + u'.' + name + QStringLiteral(", since ") + use.Where
                     + QStringLiteral(" uses it."));
}

void Catalogue::RequireColumnNotNamed(const TableInfo& t, const QString& column) const
{
    const QRegularExpression named(QStringLiteral("(?<![\\w#@$])\\[?") + QRegularExpression::escape(column)
                                       + QStringLiteral("\\]?(?![\\w#@$])"),
                                   QRegularExpression::CaseInsensitiveOption);
    for (const CheckConstraintInfo& check : t.CheckConstraints)
        if (named.match(check.Definition).hasMatch())
            Fail(QStringLiteral("Cannot rename column ") + column + QStringLiteral(" of ") + t.FullName() + QStringLiteral(", since check ")
                 + check.Name + QStringLiteral(" names it."));
    for (const QString& module : BoundTo(t.Schema, t.Name)) {
        const int v = IndexOf(Views, module.section(u'.', 0, 0), module.section(u'.', 1));
        const int r = IndexOf(Routines, module.section(u'.', 0, 0), module.section(u'.', 1));
        const std::optional<QString> definition = v >= 0 ? Views[v].Definition : r >= 0 ? Routines[r].Definition : std::nullopt;
        if (!definition || named.match(*definition).hasMatch())
            Fail(QStringLiteral("Cannot rename column ") + column + QStringLiteral(" of ") + t.FullName()
                 + QStringLiteral(", since schema-bound ") + module + QStringLiteral(" references it."));
    }
}

void Catalogue::RemoveDependenciesOf(const QString& fullName)
{
    Dependencies.removeIf([&](const DependencyInfo& d) { return Eq(d.Referencing, fullName); });
}

void Catalogue::RemoveObjectPermissions(const QString& fullName)
{
    Permissions.removeIf([&](const PermissionInfo& p) {
        return p.Class == u"OBJECT_OR_COLUMN" && p.Target && Eq(*p.Target, fullName);
    });
}

QString Catalogue::SystemDefaultName(const QString& column)
{
    return QStringLiteral("DF__") + column.left(5) + QStringLiteral("__") + QString::number(0x1A2B3C00 + ++systemNames_, 16).toUpper();
}

void Catalogue::ResolveType(ColumnInfo& column, bool tableTypeAllowed)
{
    QString base = column.Type;
    if (column.Type.contains(u'.') || column.Type.startsWith(u'[')) {
        Cursor c(column.Type);
        const QStringList parts = c.DottedName();
        if (parts.size() != 2)
            Fail(QStringLiteral("Type ") + column.Type + QStringLiteral(" is not a schema and a name."));
        const int i = IndexOf(UserTypes, parts[0], parts[1]);
        if (i < 0) {
            const QString fullName = parts[0] + u'.' + parts[1];
            if (!std::any_of(AssemblyTypes.begin(), AssemblyTypes.end(),
                             [&](const QString& t) { return Eq(t, fullName); }))
                Fail(QStringLiteral("Type ") + column.Type + QStringLiteral(" does not exist."));
            // The catalogue shows a .NET type as its own base.
            column.BaseType = fullName;
            return;
        }
        if (UserTypes[i].IsTableType && !tableTypeAllowed)
            Fail(QStringLiteral("A column can not be of table type ") + column.Type + u'.');
        base = UserTypes[i].BaseType.value_or(QString());
    }
    column.BaseType = base;
    if (!column.Computed && !column.Collation && IsCharacterType(base))
        column.Collation = Base.Properties.Collation;
}

const ColumnInfo* Catalogue::Column(const TableInfo& table, const QString& name) const
{
    for (const ColumnInfo& c : table.Columns)
        if (Eq(c.Name, name))
            return &c;
    return nullptr;
}

void Catalogue::RequireColumns(const TableInfo& table, const QList<IndexColumn>& columns) const
{
    for (const IndexColumn& c : columns)
        if (!c.Name.startsWith(u'$') && !Column(table, c.Name))
            Fail(QStringLiteral("Table ") + table.FullName() + QStringLiteral(" has no column ") + c.Name + u'.');
}

void Catalogue::AddIndex(TableInfo& table, const IndexInfo& index)
{
    RequireColumns(table, index.Columns.List());
    for (const IndexInfo& other : table.Indexes) {
        if (Eq(other.Name, index.Name))
            Fail(QStringLiteral("Table ") + table.FullName() + QStringLiteral(" already has an index named ") + index.Name + u'.');
        if (other.IsClustered() && index.IsClustered())
            Fail(QStringLiteral("Table ") + table.FullName() + QStringLiteral(" already has the clustered index ") + other.Name
                 + QStringLiteral(", so ") + index.Name + QStringLiteral(" can not be clustered."));
        if (other.IsPrimaryKey && index.IsPrimaryKey)
            Fail(QStringLiteral("Table ") + table.FullName() + QStringLiteral(" already has a primary key."));
    }
    if (index.IsPrimaryKey)
        for (const IndexColumn& k : index.KeyColumns())
            if (const ColumnInfo* column = Column(table, k.Name); column && column->Nullable)
                Fail(QStringLiteral("Primary key ") + index.Name + QStringLiteral(" is on the nullable column ") + k.Name + u'.');
    Edit(table.Indexes, [&](QList<IndexInfo>& l) {
        if (index.IsPrimaryKey)
            l.prepend(index);
        else
            l.append(index);
    });
}

QStringList Catalogue::KeysPointingTo(const TableInfo& table, const IndexInfo& key) const
{
    QStringList names;
    const QString columns = KeyColumnsKey(KeyNames(key));
    for (const TableInfo& t : Tables)
        for (const ForeignKeyInfo& f : t.ForeignKeys)
            if (Eq(f.ReferencedSchema, table.Schema) && Eq(f.ReferencedTable, table.Name)
                && KeyColumnsKey(f.ReferencedColumns.List()) == columns)
                names.append(t.FullName() + u'.' + f.Name);
    return names;
}

QStringList Catalogue::DependentsOf(const TableInfo& table, const ColumnInfo& column) const
{
    QStringList found;
    for (const IndexInfo& i : table.Indexes) {
        const bool uses = std::any_of(i.Columns.begin(), i.Columns.end(),
                                      [&](const IndexColumn& c) { return Eq(c.Name, column.Name); });
        if (uses || Mentions(i.Filter, column.Name))
            found.append(QStringLiteral("index ") + i.Name);
    }
    for (const StatisticsInfo& st : table.Statistics)
        if (std::any_of(st.Columns.begin(), st.Columns.end(), [&](const QString& c) { return Eq(c, column.Name); })
            || Mentions(st.Filter, column.Name))
            found.append(QStringLiteral("statistics ") + st.Name);
    if (column.DefaultName)
        found.append(QStringLiteral("default ") + *column.DefaultName);
    for (const CheckConstraintInfo& c : table.CheckConstraints)
        if ((c.Column && Eq(*c.Column, column.Name)) || Mentions(c.Definition, column.Name))
            found.append(QStringLiteral("check ") + c.Name);
    for (const ForeignKeyInfo& f : table.ForeignKeys)
        if (std::any_of(f.Columns.begin(), f.Columns.end(), [&](const QString& c) { return Eq(c, column.Name); }))
            found.append(QStringLiteral("foreign key ") + f.Name);
    for (const TableInfo& t : Tables)
        for (const ForeignKeyInfo& f : t.ForeignKeys)
            if (Eq(f.ReferencedSchema, table.Schema) && Eq(f.ReferencedTable, table.Name)
                && std::any_of(f.ReferencedColumns.begin(), f.ReferencedColumns.end(),
                               [&](const QString& c) { return Eq(c, column.Name); }))
                found.append(QStringLiteral("foreign key ") + f.Name + QStringLiteral(" of ") + t.FullName());
    for (const ColumnInfo& other : table.Columns)
        if (!Eq(other.Name, column.Name) && Mentions(other.Computed, column.Name))
            found.append(QStringLiteral("computed column ") + other.Name);
    for (const QString& module : BoundTo(table.Schema, table.Name))
        found.append(QStringLiteral("schema-bound ") + module);
    return found;
}

void Catalogue::RequireNoDependents(const TableInfo& table, const ColumnInfo& column, const QString& what) const
{
    const QStringList dependents = DependentsOf(table, column);
    if (!dependents.isEmpty())
        Fail(QStringLiteral("Cannot ") + what + QStringLiteral(" column ") + column.Name + QStringLiteral(" of ")
             + table.FullName() + QStringLiteral(", since ") + dependents.join(QStringLiteral(", "))
             + QStringLiteral(" depends on it."));
}

TableInfo* Catalogue::HistoryOf(const TableInfo& t)
{
    if (t.TemporalType != u"SYSTEM_VERSIONED_TEMPORAL_TABLE" || !t.HistoryTable)
        return nullptr;
    const qsizetype dot = t.HistoryTable->indexOf(u'.');
    const int h = IndexOf(Tables, t.HistoryTable->left(dot), t.HistoryTable->mid(dot + 1));
    return h >= 0 ? &Tables[h] : nullptr;
}

void Catalogue::RequireNotHistory(const TableInfo& t) const
{
    for (const TableInfo& other : Tables)
        if (other.TemporalType == u"SYSTEM_VERSIONED_TEMPORAL_TABLE" && other.HistoryTable
            && EqName(t.Schema, t.Name, *other.HistoryTable))
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" holds the history of ") + other.FullName()
                 + QStringLiteral(", so its columns can not change on their own."));
}

ColumnInfo Catalogue::PlainColumn(ColumnInfo column)
{
    column.IsIdentity = false;
    column.IdentitySeed.reset();
    column.IdentityIncrement.reset();
    column.Default.reset();
    column.DefaultName.reset();
    column.GeneratedAlways.reset();
    column.IsRowGuid = false;
    return column;
}

int Catalogue::TriggerIndex(const std::optional<QString>& schema, const QString& name) const
{
    for (int i = 0; i < Triggers.size(); ++i)
        if (Triggers[i].Schema.has_value() == schema.has_value() && (!schema || Eq(*Triggers[i].Schema, *schema))
            && Eq(Triggers[i].Name, name))
            return i;
    return -1;
}

const PrincipalInfo* Catalogue::Known(const QString& name) const
{
    for (const DatabaseSchema& schema : Catalogues)
        for (const PrincipalInfo& p : schema.Principals)
            if (Eq(p.Name, name))
                return &p;
    return nullptr;
}

QString Catalogue::ObjectFullName(const std::pair<QString, QString>& name) const
{
    const auto find = [&](const auto& items) -> std::optional<QString> {
        const int i = IndexOf(items, name.first, name.second);
        return i >= 0 ? std::optional(items[i].FullName()) : std::nullopt;
    };
    for (const auto& found : {find(Tables), find(Views), find(Routines), find(Sequences), find(Synonyms)})
        if (found)
            return *found;
    Fail(QStringLiteral("A permission names the missing object ") + name.first + u'.' + name.second + u'.');
}

void Catalogue::AddCatalogue(const DatabaseSchema& schema)
{
    Catalogues.append(schema);
    const DatabaseSchema* from = &Catalogues.last();
    const auto add = [&](CodeEntry entry) {
        const std::optional<QString> key = CodeKey(entry.Definition);
        if (!key)
            return;
        if (!CodeByKey.contains(*key))
            CodeByKey.insert(*key, int(Code.size()));
        Code.append(std::move(entry));
    };
    for (const ViewInfo& v : from->Views)
        if (v.Definition)
            add(CodeEntry{CodeEntry::What::View, from, v, std::nullopt, std::nullopt, *v.Definition});
    for (const RoutineInfo& r : from->Routines)
        if (r.Definition)
            add(CodeEntry{CodeEntry::What::Routine, from, std::nullopt, r, std::nullopt, *r.Definition});
    for (const TriggerInfo& t : from->Triggers)
        if (t.Definition)
            add(CodeEntry{CodeEntry::What::Trigger, from, std::nullopt, std::nullopt, t, *t.Definition});
}

DatabaseSchema Catalogue::Result() const
{
    return Result(Objects());
}

DatabaseSchema Catalogue::Result(const CatalogueObjects& objects) const
{
    DatabaseSchema result = Base;
    result.Schemas = SharedList<SchemaInfo>(objects.Schemas);
    result.Tables = SharedList<TableInfo>(objects.Tables);
    result.Views = SharedList<ViewInfo>(objects.Views);
    result.Routines = SharedList<RoutineInfo>(objects.Routines);
    result.Triggers = SharedList<TriggerInfo>(objects.Triggers);
    result.UserTypes = SharedList<UserTypeInfo>(objects.UserTypes);
    result.Sequences = SharedList<SequenceInfo>(objects.Sequences);
    result.Synonyms = SharedList<SynonymInfo>(objects.Synonyms);
    result.Principals = SharedList<PrincipalInfo>(objects.Principals);
    result.Permissions = SharedList<PermissionInfo>(objects.Permissions);
    result.Dependencies = SharedList<DependencyInfo>(objects.Dependencies);
    return result;
}

} // namespace Tarnwick::Testing::ModelExecution
