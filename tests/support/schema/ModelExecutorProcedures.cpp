#include "support/schema/ModelExecutorHandlers.h"

namespace Tarnwick::Testing::ModelExecution {

namespace {

void Rename(Catalogue& m, const QList<std::pair<QString, QString>>& arguments);
void ExtendedProperty(Catalogue& m, const QString& procedure, const QList<std::pair<QString, QString>>& arguments,
                      const std::optional<VariantValue>& value);

} // namespace

// ---- procedures ----
namespace {

// sp_refreshview reads a view's columns from what it selects again; SQL Server refuses
// it for a view that does not exist or is schema-bound.
void RefreshView(Catalogue& m, const QList<std::pair<QString, QString>>& arguments)
{
    if (arguments.size() != 1)
        Fail(QStringLiteral("sp_refreshview takes the view's name."));
    Cursor name(arguments.front().second);
    const auto [schema, view] = name.TwoPartName();
    const int v = m.IndexOf(m.Views, schema, view);
    if (v < 0)
        Fail(QStringLiteral("sp_refreshview: ") + arguments.front().second + QStringLiteral(" is not a view."));
    if (m.Views[v].IsSchemaBound)
        Fail(QStringLiteral("sp_refreshview: view ") + m.Views[v].FullName() + QStringLiteral(" is schema-bound."));
    m.Shapes.insert(QStringLiteral("EXEC sp_refreshview"));
}

} // namespace

void Execute(Catalogue& m, Cursor& c)
{
    // EXEC @rc = ...: the procedure's return code goes to a variable of the batch.
    std::optional<QString> returnCode;
    if (const Token* t = c.Peek(); t && t->Kind == TokenKind::Word && t->Text.startsWith(u'@') && c.IsSymbol(u'=', 1)) {
        returnCode = t->Text;
        c.Skip();
        c.Skip();
    }
    const QStringList procedure = c.DottedName();
    if (procedure.size() > 2 || (procedure.size() == 2 && !Ci::Equals(procedure[0], u"sys")))
        Fail(QStringLiteral("EXEC of ") + procedure.join(u'.') + QStringLiteral(" is not a statement the planner writes."));
    const QString name = procedure.back();
    if (Ci::Equals(name, u"sp_set_session_context"))
        return SessionContext(m, c, true);
    // Every argument must be one constant: a named or positional Unicode literal
    // followed by a comma or the end of the statement, never an expression. @value is
    // a sql_variant: it may be NULL, or a sql_variant variable that carries its value's
    // type; a literal there is Unicode text of its own length.
    QList<std::pair<QString, QString>> arguments;
    std::optional<VariantValue> value;
    bool variables = false;
    while (!c.AtEnd() && !c.IsSymbol(u';')) {
        QString parameter;
        const Token* t = c.Peek();
        if (t && t->Kind == TokenKind::Word && t->Text.startsWith(u'@')) {
            parameter = t->Text.mid(1);
            c.Skip();
        }
        if (!parameter.isEmpty())
            c.ExpectSymbol(u'=');
        const Token* v = c.Peek();
        const bool isValue = Ci::Equals(parameter, u"value");
        if (!parameter.isEmpty() && v && v->Kind == TokenKind::Word && v->Text.startsWith(u'@')
            && !v->Text.startsWith(u"@@")) {
            if (!isValue)
                variables = true;
            value = VariantOf(m, v->Text);
            c.Skip();
            arguments.append({parameter, value->Text.value_or(QString())});
        } else if (isValue && c.Word(u"NULL")) {
            value = VariantValue();
            arguments.append({parameter, QString()});
        } else {
            const QString literal = c.Literal();
            // A Unicode constant longer than 4,000 characters is nvarchar(max), which no
            // sql_variant holds.
            if (isValue && literal.size() > 4'000)
                Fail(QStringLiteral("Operand type clash: nvarchar(max) is incompatible with sql_variant"));
            if (isValue)
                value = VariantValue(literal);
            arguments.append({parameter, literal});
        }
        if (!c.AtEnd() && !c.IsSymbol(u';') && !c.Symbol(u','))
            Fail(QStringLiteral("An argument of ") + name + QStringLiteral(" is not a constant."));
    }
    if (Ci::Equals(name, u"sp_refreshview"))
        return RefreshView(m, arguments);
    const bool rename = Ci::Equals(name, u"sp_rename");
    const bool property = Ci::Equals(name, u"sp_addextendedproperty") || Ci::Equals(name, u"sp_updateextendedproperty")
        || Ci::Equals(name, u"sp_dropextendedproperty");
    if (!rename && !property)
        Fail(QStringLiteral("EXEC of ") + name + QStringLiteral(" is not a statement the planner writes."));
    SessionState& s = m.Session;
    ++s.ProcedureCalls;
    try {
        if (s.RefuseCallIn > 0 && --s.RefuseCallIn == 0)
            Fail(QStringLiteral("The target changed after the script was made."));
        if (rename) {
            if (variables || value)
                Fail(QStringLiteral("sp_rename takes constants here."));
            Rename(m, arguments);
        } else {
            if (variables)
                Fail(QStringLiteral("Only @value takes a variable here."));
            ExtendedProperty(m, name, arguments, value);
        }
    } catch (const ModelExecutionError& error) {
        // The procedure reports its refusal with RAISERROR and returns 1. The batch
        // goes on; @@ERROR is 0 again after the procedure's RETURN.
        const ProcedureRefusal refusal(name + QStringLiteral(": ") + error.Message());
        if (!s.Active)
            throw refusal;
        s.Errors.append(refusal.Message());
        s.LastError = 0;
        if (returnCode)
            SetVariable(m, *returnCode, 1);
        return;
    }
    if (returnCode)
        SetVariable(m, *returnCode, 0);
}

namespace {

// Where an extended property lives: the description and the property list to
// change, or the description alone for the objects that only have one.
struct PropertyHome {
    std::optional<VariantValue>* Description = nullptr;
    SharedList<Sql::Schema::ExtendedProperty>* Properties = nullptr;
};

// A column's or parameter's description is changed in a copy of its list, which
// replaces the shared list once the change is made; so are a table's indexes, keys and
// constraints.
struct PendingLists {
    SharedList<ColumnInfo>* Columns = nullptr;
    QList<ColumnInfo> ColumnList;
    SharedList<ParameterInfo>* Parameters = nullptr;
    QList<ParameterInfo> ParameterList;
    SharedList<IndexInfo>* Indexes = nullptr;
    QList<IndexInfo> IndexList;
    SharedList<CheckConstraintInfo>* Checks = nullptr;
    QList<CheckConstraintInfo> CheckList;
    SharedList<ForeignKeyInfo>* ForeignKeys = nullptr;
    QList<ForeignKeyInfo> ForeignKeyList;
};

// An index (level 2 INDEX, class 7) or a constraint of a table (level 2 CONSTRAINT: a
// key, check, default or foreign key, each an object of its own), as SQL Server finds
// them: an index by its name among the table's indexes, a constraint by its name among
// the table's constraints.
PropertyHome PartHome(Catalogue& m, TableInfo& table, bool index, const QString& name, PendingLists& pending)
{
    // Only the list that holds the part is copied and put back.
    const auto in = [&](auto& shared, auto& copy, auto matches) -> decltype(&copy.front()) {
        for (qsizetype i = 0; i < shared.size(); ++i)
            if (matches(shared[i])) {
                copy = shared.List();
                return &copy[i];
            }
        return nullptr;
    };
    if (index) {
        if (IndexInfo* i = in(table.Indexes, pending.IndexList, [&](const IndexInfo& x) { return m.Eq(x.Name, name); })) {
            pending.Indexes = &table.Indexes;
            return {&i->Description, &i->ExtendedProperties};
        }
        Fail(QStringLiteral("The extended property's index ") + name + QStringLiteral(" does not exist."));
    }
    if (IndexInfo* key = in(table.Indexes, pending.IndexList, [&](const IndexInfo& x) {
            return (x.IsPrimaryKey || x.IsUniqueConstraint) && m.Eq(x.Name, name);
        })) {
        pending.Indexes = &table.Indexes;
        return {&key->ConstraintDescription, &key->ConstraintProperties};
    }
    if (CheckConstraintInfo* check =
            in(table.CheckConstraints, pending.CheckList, [&](const CheckConstraintInfo& x) { return m.Eq(x.Name, name); })) {
        pending.Checks = &table.CheckConstraints;
        return {&check->Description, &check->ExtendedProperties};
    }
    if (ForeignKeyInfo* key =
            in(table.ForeignKeys, pending.ForeignKeyList, [&](const ForeignKeyInfo& x) { return m.Eq(x.Name, name); })) {
        pending.ForeignKeys = &table.ForeignKeys;
        return {&key->Description, &key->ExtendedProperties};
    }
    if (ColumnInfo* column = in(table.Columns, pending.ColumnList, [&](const ColumnInfo& x) {
            return x.DefaultName && m.Eq(*x.DefaultName, name);
        })) {
        pending.Columns = &table.Columns;
        return {&column->DefaultDescription, &column->DefaultProperties};
    }
    Fail(QStringLiteral("The extended property's constraint ") + name + QStringLiteral(" does not exist."));
}

PropertyHome TriggerHome(Catalogue& m, const QString& schema, const QString& parent, const QString& name)
{
    const int t = m.TriggerIndex(schema, name);
    if (t < 0 || !m.Triggers[t].Parent || !m.EqName(schema, parent, *m.Triggers[t].Parent))
        Fail(QStringLiteral("The extended property's trigger ") + name + QStringLiteral(" does not exist."));
    return {&m.Triggers[t].Description, nullptr};
}

PropertyHome Home(Catalogue& m, const QHash<QString, QString>& a, PendingLists& pending)
{
    const auto arg = [&](const char* key) -> std::optional<QString> {
        const auto it = a.constFind(QString::fromLatin1(key));
        return it == a.cend() ? std::nullopt : std::optional(*it);
    };
    const auto type0 = arg("level0type"), name0 = arg("level0name");
    const auto type1 = arg("level1type"), name1 = arg("level1name");
    const auto type2 = arg("level2type"), name2 = arg("level2name");
    if (!type0 || !name0 || type1.has_value() != name1.has_value() || type2.has_value() != name2.has_value()
        || (type2 && !type1))
        Fail(QStringLiteral("An extended property's levels are incomplete."));
    const auto is = [](const std::optional<QString>& v, QStringView w) { return v && Ci::Equals(*v, w); };
    const auto missing = [&](const QString& what) -> PropertyHome {
        Fail(QStringLiteral("The extended property's ") + what + QStringLiteral(" does not exist."));
    };
    if (is(type0, u"USER")) {
        const int p = m.PrincipalIndex(*name0);
        if (p < 0 || type1)
            return missing(QStringLiteral("principal"));
        return {&m.Principals[p].Description, nullptr};
    }
    if (is(type0, u"TRIGGER")) {
        const int t = m.TriggerIndex(std::nullopt, *name0);
        if (t < 0 || type1)
            return missing(QStringLiteral("database trigger"));
        return {&m.Triggers[t].Description, nullptr};
    }
    if (!is(type0, u"SCHEMA"))
        return missing(QStringLiteral("level 0 type ") + *type0);
    const int s = m.SchemaIndex(*name0);
    if (s < 0)
        return missing(QStringLiteral("schema ") + *name0);
    if (!type1)
        return {&m.Schemas[s].Description, &m.Schemas[s].ExtendedProperties};
    const QString& schema = *name0;
    const auto columnHome = [&](SharedList<ColumnInfo>& columns) -> PropertyHome {
        // A home inside a shared list: edit a copy and put it back afterwards.
        pending.Columns = &columns;
        pending.ColumnList = columns.List();
        for (ColumnInfo& column : pending.ColumnList)
            if (m.Eq(column.Name, *name2))
                return {&column.Description, &column.ExtendedProperties};
        return missing(QStringLiteral("column ") + *name2);
    };
    if (is(type1, u"TABLE")) {
        const int t = m.IndexOf(m.Tables, schema, *name1);
        if (t < 0)
            return missing(QStringLiteral("table ") + *name1);
        if (!type2)
            return {&m.Tables[t].Description, &m.Tables[t].ExtendedProperties};
        if (is(type2, u"COLUMN"))
            return columnHome(m.Tables[t].Columns);
        if (is(type2, u"TRIGGER"))
            return TriggerHome(m, schema, *name1, *name2);
        if (is(type2, u"INDEX") || is(type2, u"CONSTRAINT"))
            return PartHome(m, m.Tables[t], is(type2, u"INDEX"), *name2, pending);
        return missing(QStringLiteral("level 2 type ") + *type2);
    }
    if (is(type1, u"VIEW")) {
        const int v = m.IndexOf(m.Views, schema, *name1);
        if (v < 0)
            return missing(QStringLiteral("view ") + *name1);
        if (!type2)
            return {&m.Views[v].Description, &m.Views[v].ExtendedProperties};
        if (is(type2, u"COLUMN"))
            return columnHome(m.Views[v].Columns);
        if (is(type2, u"TRIGGER"))
            return TriggerHome(m, schema, *name1, *name2);
        return missing(QStringLiteral("level 2 type ") + *type2);
    }
    if (is(type1, u"PROCEDURE") || is(type1, u"FUNCTION")) {
        const int r = m.IndexOf(m.Routines, schema, *name1);
        if (r < 0 || m.Routines[r].IsProcedure() != is(type1, u"PROCEDURE"))
            return missing(type1->toLower() + u' ' + *name1);
        if (!type2)
            return {&m.Routines[r].Description, &m.Routines[r].ExtendedProperties};
        if (is(type2, u"COLUMN"))
            return columnHome(m.Routines[r].Columns);
        if (is(type2, u"PARAMETER")) {
            pending.Parameters = &m.Routines[r].Parameters;
            pending.ParameterList = m.Routines[r].Parameters.List();
            for (ParameterInfo& parameter : pending.ParameterList)
                if (m.Eq(parameter.Name, *name2))
                    return {&parameter.Description, nullptr};
            return missing(QStringLiteral("parameter ") + *name2);
        }
        return missing(QStringLiteral("level 2 type ") + *type2);
    }
    if (type2)
        return missing(QStringLiteral("level 2 type ") + *type2);
    if (is(type1, u"TYPE")) {
        const int t = m.IndexOf(m.UserTypes, schema, *name1);
        if (t < 0)
            return missing(QStringLiteral("type ") + *name1);
        return {&m.UserTypes[t].Description, nullptr};
    }
    if (is(type1, u"SEQUENCE")) {
        const int t = m.IndexOf(m.Sequences, schema, *name1);
        if (t < 0)
            return missing(QStringLiteral("sequence ") + *name1);
        return {&m.Sequences[t].Description, nullptr};
    }
    if (is(type1, u"SYNONYM")) {
        const int t = m.IndexOf(m.Synonyms, schema, *name1);
        if (t < 0)
            return missing(QStringLiteral("synonym ") + *name1);
        return {&m.Synonyms[t].Description, nullptr};
    }
    return missing(QStringLiteral("level 1 type ") + *type1);
}

void Rename(Catalogue& m, const QList<std::pair<QString, QString>>& arguments)
{
    if (arguments.size() < 2 || arguments.size() > 3
        || std::any_of(arguments.begin(), arguments.end(), [](const auto& a) { return !a.first.isEmpty(); }))
        Fail(QStringLiteral("sp_rename takes two or three positional arguments here."));
    Cursor old(arguments[0].second);
    const QStringList parts = old.DottedName();
    if (!old.AtEnd())
        Fail(QStringLiteral("The name given to sp_rename is not a plain dotted name."));
    const QString newName = arguments[1].second;
    const bool column = arguments.size() == 3;
    if (column && !Ci::Equals(arguments[2].second, u"COLUMN"))
        Fail(QStringLiteral("sp_rename renames tables and columns only here."));
    if (parts.size() != (column ? 3 : 2))
        Fail(QStringLiteral("sp_rename is given ") + arguments[0].second + QStringLiteral(", which is not the name it expects."));
    TableInfo& t = m.Table({parts[0], parts[1]});
    const QString oldFull = t.FullName();
    if (!column)
        m.RequireNotBound(t.Schema, t.Name, QStringLiteral("rename"));
    if (column) {
        const ColumnInfo* existing = m.Column(t, parts[2]);
        if (!existing)
            Fail(QStringLiteral("Table ") + oldFull + QStringLiteral(" has no column ") + parts[2] + u'.');
        m.RequireColumnNotNamed(t, existing->Name);
        const QString oldName = existing->Name;
        if (const ColumnInfo* other = m.Column(t, newName); other && other != existing)
            Fail(QStringLiteral("Table ") + oldFull + QStringLiteral(" already has a column ") + newName + u'.');
        const auto rename = [&](QString& text) {
            if (m.Eq(text, oldName))
                text = newName;
        };
        Edit(t.Columns, [&](QList<ColumnInfo>& l) {
            for (ColumnInfo& x : l)
                rename(x.Name);
        });
        Edit(t.Indexes, [&](QList<IndexInfo>& l) {
            for (IndexInfo& index : l) {
                Edit(index.Columns, [&](QList<IndexColumn>& cols) {
                    for (IndexColumn& x : cols)
                        rename(x.Name);
                });
                if (index.PartitionColumn)
                    rename(*index.PartitionColumn);
            }
        });
        Edit(t.Statistics, [&](QList<StatisticsInfo>& l) {
            for (StatisticsInfo& st : l)
                Edit(st.Columns, [&](QList<QString>& cols) {
                    for (QString& x : cols)
                        rename(x);
                });
        });
        Edit(t.ForeignKeys, [&](QList<ForeignKeyInfo>& l) {
            for (ForeignKeyInfo& k : l)
                Edit(k.Columns, [&](QList<QString>& cols) {
                    for (QString& x : cols)
                        rename(x);
                });
        });
        for (TableInfo& other : m.Tables)
            Edit(other.ForeignKeys, [&](QList<ForeignKeyInfo>& l) {
                for (ForeignKeyInfo& k : l)
                    if (m.EqName(k.ReferencedSchema, k.ReferencedTable, oldFull))
                        Edit(k.ReferencedColumns, [&](QList<QString>& cols) {
                            for (QString& x : cols)
                                rename(x);
                        });
            });
        for (PermissionInfo& p : m.Permissions)
            if (p.Target && m.Eq(*p.Target, oldFull) && p.Column)
                rename(*p.Column);
        m.Shapes.insert(QStringLiteral("sp_rename COLUMN"));
        return;
    }
    if (const auto what = m.ObjectNamed(t.Schema, newName); what && !m.Eq(newName, t.Name))
        Fail(QStringLiteral("There is already a ") + *what + QStringLiteral(" named ") + newName + u'.');
    const QString schema = t.Schema;
    t.Name = newName;
    const QString newFull = schema + u'.' + newName;
    for (TableInfo& other : m.Tables)
        Edit(other.ForeignKeys, [&](QList<ForeignKeyInfo>& l) {
            for (ForeignKeyInfo& k : l)
                if (m.EqName(k.ReferencedSchema, k.ReferencedTable, oldFull))
                    k.ReferencedTable = newName;
        });
    for (TriggerInfo& trigger : m.Triggers)
        if (trigger.Parent && m.Eq(*trigger.Parent, oldFull))
            trigger.Parent = newFull;
    for (PermissionInfo& p : m.Permissions)
        if (p.Class == u"OBJECT_OR_COLUMN" && p.Target && m.Eq(*p.Target, oldFull))
            p.Target = newFull;
    for (DependencyInfo& d : m.Dependencies)
        if (d.ReferencedSchema && m.EqName(*d.ReferencedSchema, d.ReferencedName, oldFull))
            d.ReferencedName = newName;
    m.Shapes.insert(QStringLiteral("sp_rename"));
}

// How many bytes a value takes, as the extended-property procedures count it: two a
// character for Unicode text, one for other text (the databases' code pages are single
// bytes here), the bytes of binary; every other type is far below the limit.
qint64 ValueBytes(const VariantValue& value)
{
    if (value.IsNull())
        return 0;
    const QString type = value.TypeName().value_or(QStringLiteral("nvarchar"));
    if (type == u"nvarchar" || type == u"nchar")
        return 2 * value.Text->size();
    if (type == u"varchar" || type == u"char")
        return value.Text->size();
    if (type == u"varbinary" || type == u"binary")
        return (value.Text->size() - 2) / 2;
    return 16;
}

void ExtendedProperty(Catalogue& m, const QString& procedure, const QList<std::pair<QString, QString>>& arguments,
                      const std::optional<VariantValue>& value)
{
    QHash<QString, QString> a;
    for (const auto& [parameter, value] : arguments) {
        if (parameter.isEmpty())
            Fail(QStringLiteral("The extended-property procedures are called with named arguments here."));
        const QString key = parameter.toLower();
        if (a.contains(key))
            Fail(QStringLiteral("Argument @") + parameter + QStringLiteral(" is given twice."));
        a.insert(key, value);
    }
    const bool add = Ci::Equals(procedure, u"sp_addextendedproperty");
    const bool drop = Ci::Equals(procedure, u"sp_dropextendedproperty");
    if (!a.contains(QStringLiteral("name")) || value.has_value() == drop)
        Fail(procedure + QStringLiteral(" needs @name") + (drop ? QString() : QStringLiteral(" and @value")) + u'.');
    const QString name = a.value(QStringLiteral("name"));
    if (value && ValueBytes(*value) > 7'500)
        Fail(QStringLiteral("The size associated with an extended property cannot be more than 7,500 bytes."));
    PendingLists pending;
    PropertyHome home = Home(m, a, pending);

    const bool description = name == u"MS_Description";
    if (!description && !home.Properties)
        Fail(QStringLiteral("The model keeps only a description for this object, not property ") + name + u'.');
    bool exists = false;
    if (description) {
        exists = home.Description->has_value();
    } else {
        exists = std::any_of(home.Properties->begin(), home.Properties->end(),
                             [&](const Sql::Schema::ExtendedProperty& p) { return p.Name == name; });
    }
    if (add && exists)
        Fail(QStringLiteral("Property ") + name + QStringLiteral(" exists already."));
    if (!add && !exists)
        Fail(QStringLiteral("Property ") + name + QStringLiteral(" does not exist."));
    if (description) {
        if (drop)
            home.Description->reset();
        else
            *home.Description = *value;
    } else {
        Edit(*home.Properties, [&](QList<Sql::Schema::ExtendedProperty>& l) {
            l.removeIf([&](const Sql::Schema::ExtendedProperty& p) { return p.Name == name; });
            if (!drop)
                l.append(Sql::Schema::ExtendedProperty{name, *value});
        });
    }
    if (pending.Columns)
        *pending.Columns = SharedList<ColumnInfo>(pending.ColumnList);
    if (pending.Parameters)
        *pending.Parameters = SharedList<ParameterInfo>(pending.ParameterList);
    if (pending.Indexes)
        *pending.Indexes = SharedList<IndexInfo>(pending.IndexList);
    if (pending.Checks)
        *pending.Checks = SharedList<CheckConstraintInfo>(pending.CheckList);
    if (pending.ForeignKeys)
        *pending.ForeignKeys = SharedList<ForeignKeyInfo>(pending.ForeignKeyList);
    m.Shapes.insert(QStringLiteral("EXEC sys.") + procedure.toLower());
}

} // namespace

} // namespace Tarnwick::Testing::ModelExecution
