#include "support/schema/ModelExecutorHandlers.h"

#include "support/schema/ModelExecutorConversions.h"

namespace Tarnwick::Testing::ModelExecution {

namespace {

void MakeVersioned(Catalogue& m, TableInfo& t, const std::optional<std::pair<QString, QString>>& period,
                   const std::optional<std::pair<QString, QString>>& history);
void RequireClusteredEnabled(const TableInfo& t, const QString& what);
void SetEnabled(Catalogue& m, TableInfo& t, const QString& name, bool enabled, bool withCheck);
void AddForeignKey(Catalogue& m, Cursor& c, TableInfo& t, const QString& name, bool noCheck);
void AddDefault(Catalogue& m, Cursor& c, TableInfo& t, const std::optional<QString>& name);
void AddColumn(Catalogue& m, Cursor& c, TableInfo& t);
void DropConstraint(Catalogue& m, TableInfo& t, const QString& name);
void DropColumn(Catalogue& m, TableInfo& t, const QString& name);
void AlterColumn(Catalogue& m, Cursor& c, TableInfo& t, const QString& name);

} // namespace

// ---- tables ----
void CreateTable(Catalogue& m, Cursor& c)
{
    const auto name = c.TwoPartName();
    m.RequireSchema(name.first);
    m.RequireFreeName(name.first, name.second);
    TableInfo table;
    table.Schema = name.first;
    table.Name = name.second;
    m.Tables.append(table);
    TableInfo& t = m.Tables.last();
    QList<ColumnInfo> columns;
    std::optional<std::pair<QString, QString>> period;
    bool hasBody = false;
    if (c.Symbol(u'(')) {
        hasBody = true;
        do {
            if (c.Word(u"CONSTRAINT")) {
                t.Columns = SharedList<ColumnInfo>(columns);
                ReadConstraint(m, c, c.Name(), t, false);
            } else if (c.Word(u"PERIOD")) {
                c.Expect(u"FOR");
                c.Expect(u"SYSTEM_TIME");
                c.ExpectSymbol(u'(');
                const QString start = c.Name();
                c.ExpectSymbol(u',');
                const QString end = c.Name();
                c.ExpectSymbol(u')');
                period = {start, end};
            } else {
                const ColumnInfo column = ReadColumn(m, c);
                if (m.Column(t, column.Name) || std::any_of(columns.begin(), columns.end(), [&](const ColumnInfo& x) {
                        return m.Eq(x.Name, column.Name);
                    }))
                    Fail(QStringLiteral("Column ") + column.Name + QStringLiteral(" is named twice."));
                if (column.DefaultName)
                    m.RequireFreeName(t.Schema, *column.DefaultName);
                columns.append(column);
                t.Columns = SharedList<ColumnInfo>(columns);
            }
        } while (c.Symbol(u','));
        c.ExpectSymbol(u')');
    }
    t.Columns = SharedList<ColumnInfo>(columns);
    if (c.Word(u"AS")) {
        if (c.Word(u"NODE"))
            t.Kind = TableKind::Node;
        else if (c.Word(u"EDGE"))
            t.Kind = TableKind::Edge;
        else
            c.Unexpected(QStringLiteral("NODE or EDGE"));
    } else if (!hasBody) {
        Fail(QStringLiteral("A table needs columns unless it is a graph table."));
    }
    if (std::count_if(columns.begin(), columns.end(), [](const ColumnInfo& x) { return x.IsIdentity; }) > 1)
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has more than one identity column."));
    if (c.Word(u"WITH")) {
        c.ExpectSymbol(u'(');
        c.Expect(u"SYSTEM_VERSIONING");
        c.ExpectSymbol(u'=');
        c.Expect(u"ON");
        std::optional<std::pair<QString, QString>> history;
        if (c.Symbol(u'(')) {
            c.Expect(u"HISTORY_TABLE");
            c.ExpectSymbol(u'=');
            history = c.TwoPartName();
            c.ExpectSymbol(u')');
        }
        c.ExpectSymbol(u')');
        MakeVersioned(m, t, period, history);
        m.Shapes.insert(QStringLiteral("CREATE TABLE WITH SYSTEM_VERSIONING"));
    } else {
        for (const ColumnInfo& column : columns)
            if (column.GeneratedAlways)
                Fail(QStringLiteral("Column ") + column.Name + QStringLiteral(" is generated always in a table that is not versioned."));
        m.Shapes.insert(QStringLiteral("CREATE TABLE"));
    }
}

void CreateIndex(Catalogue& m, Cursor& c)
{
    IndexInfo index;
    index.IsUnique = c.Word(u"UNIQUE");
    QStringList type;
    if (c.Word(u"CLUSTERED"))
        type.append(QStringLiteral("CLUSTERED"));
    else if (c.Word(u"NONCLUSTERED"))
        type.append(QStringLiteral("NONCLUSTERED"));
    else
        c.Unexpected(QStringLiteral("a kind of object to create"));
    const bool columnstore = c.Word(u"COLUMNSTORE");
    if (columnstore)
        type.append(QStringLiteral("COLUMNSTORE"));
    c.Expect(u"INDEX");
    index.Type = type.join(u' ');
    index.Name = c.Name();
    c.Expect(u"ON");
    TableInfo& table = m.Table(c.TwoPartName());
    QList<IndexColumn> columns;
    if (!(columnstore && type.front() == u"CLUSTERED"))
        columns = ReadIndexColumns(m, c, columnstore);
    else
        // A clustered columnstore index holds every column of the table, and SQL Server
        // lists each as one of its columns.
        for (const ColumnInfo& column : table.Columns)
            columns.append(IndexColumn{column.Name, false, true});
    if (columnstore)
        for (IndexColumn& column : columns)
            column.IsIncluded = true;
    if (c.Word(u"INCLUDE"))
        columns.append(ReadIndexColumns(m, c, true));
    if (c.Word(u"WHERE"))
        index.Filter = c.Group();
    index.Columns = SharedList<IndexColumn>(columns);
    RequireClusteredEnabled(table, QStringLiteral("create index ") + index.Name);
    ReadIndexStorage(m, c, table, index);
    m.AddIndex(table, index);
    m.Shapes.insert(columnstore ? QStringLiteral("CREATE COLUMNSTORE INDEX") : QStringLiteral("CREATE INDEX"));
    if (index.IsPadded || index.FillFactor || index.IgnoreDupKey || !index.AllowRowLocks || !index.AllowPageLocks
        || !index.Compression.isEmpty())
        m.Shapes.insert(QStringLiteral("CREATE INDEX WITH options"));
    if (index.DataSpace)
        m.Shapes.insert(QStringLiteral("CREATE INDEX ON data space"));
}

void AlterIndex(Catalogue& m, Cursor& c)
{
    const QString name = c.Name();
    c.Expect(u"ON");
    TableInfo& t = m.Table(c.TwoPartName());
    const bool disable = c.Word(u"DISABLE");
    if (!disable)
        c.Expect(u"REBUILD");
    bool found = false;
    bool clustered = false;
    Edit(t.Indexes, [&](QList<IndexInfo>& l) {
        for (IndexInfo& i : l)
            if (m.Eq(i.Name, name)) {
                found = true;
                clustered = i.IsClustered();
                i.IsDisabled = disable;
            }
        // A disabled clustered index takes the table's other indexes with it.
        if (disable && clustered)
            for (IndexInfo& i : l)
                i.IsDisabled = true;
    });
    if (!found)
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no index ") + name + u'.');
    // ... and the foreign keys that point to the table, which no longer check anything.
    if (disable && clustered) {
        const QString fullName = t.FullName();
        for (TableInfo& other : m.Tables)
            Edit(other.ForeignKeys, [&](QList<ForeignKeyInfo>& l) {
                for (ForeignKeyInfo& k : l)
                    if (m.EqName(k.ReferencedSchema, k.ReferencedTable, fullName)) {
                        k.IsDisabled = true;
                        k.IsNotTrusted = true;
                    }
            });
    }
    m.Shapes.insert(disable ? QStringLiteral("ALTER INDEX DISABLE") : QStringLiteral("ALTER INDEX REBUILD"));
}

void CreateStatistics(Catalogue& m, Cursor& c)
{
    StatisticsInfo statistics;
    statistics.Name = c.Name();
    c.Expect(u"ON");
    TableInfo& t = m.Table(c.TwoPartName());
    QStringList columns;
    for (const IndexColumn& column : ReadIndexColumns(m, c, false)) {
        if (column.IsDescending)
            c.Unexpected(QStringLiteral("a column without a sort order"));
        if (!m.Column(t, column.Name))
            Fail(QStringLiteral("Statistics ") + statistics.Name + QStringLiteral(" are on the missing column ") + column.Name + u'.');
        columns.append(column.Name);
    }
    statistics.Columns = SharedList<QString>(columns);
    if (c.Word(u"WHERE"))
        statistics.Filter = c.Group();
    if (c.Word(u"WITH")) {
        c.Expect(u"NORECOMPUTE");
        statistics.NoRecompute = true;
    }
    // Statistics share their names with the table's indexes.
    const auto named = [&](const auto& list) {
        return std::any_of(list.begin(), list.end(), [&](const auto& other) { return m.Eq(other.Name, statistics.Name); });
    };
    if (named(t.Statistics) || named(t.Indexes))
        Fail(QStringLiteral("There are already statistics on table ") + t.FullName() + QStringLiteral(" named ")
             + statistics.Name + u'.');
    RequireClusteredEnabled(t, QStringLiteral("create statistics ") + statistics.Name);
    Edit(t.Statistics, [&](QList<StatisticsInfo>& l) {
        l.append(statistics);
        std::sort(l.begin(), l.end(), [](const StatisticsInfo& a, const StatisticsInfo& b) {
            return Core::CompareOrdinal(a.Name, b.Name) < 0;
        });
    });
    m.Shapes.insert(QStringLiteral("CREATE STATISTICS"));
}

void AlterTable(Catalogue& m, Cursor& c)
{
    TableInfo& t = m.Table(c.TwoPartName());
    bool noCheck = false;
    bool withCheck = false;
    if (c.Word(u"WITH")) {
        // WITH CHECK, which new constraints have anyway, or WITH NOCHECK.
        if (!c.Word(u"CHECK")) {
            c.Expect(u"NOCHECK");
            noCheck = true;
        } else {
            withCheck = true;
        }
        if (!c.IsWord(u"ADD") && !c.IsWord(u"CHECK"))
            c.Unexpected(QStringLiteral("ADD or CHECK CONSTRAINT"));
    }
    if (c.Word(u"CHECK")) {
        c.Expect(u"CONSTRAINT");
        SetEnabled(m, t, c.Name(), true, withCheck);
        m.Shapes.insert(withCheck ? QStringLiteral("ALTER TABLE WITH CHECK CHECK CONSTRAINT")
                                  : QStringLiteral("ALTER TABLE CHECK CONSTRAINT"));
        return;
    }
    if (c.Word(u"ADD")) {
        if (c.Word(u"CONSTRAINT")) {
            const QString name = c.Name();
            if (c.IsWord(u"FOREIGN"))
                return AddForeignKey(m, c, t, name, noCheck);
            if (c.Word(u"DEFAULT"))
                return AddDefault(m, c, t, name);
            ReadConstraint(m, c, name, t, noCheck);
            return;
        }
        if (c.Word(u"DEFAULT"))
            return AddDefault(m, c, t, std::nullopt);
        if (noCheck)
            c.Unexpected(QStringLiteral("CONSTRAINT"));
        return AddColumn(m, c, t);
    }
    if (c.Word(u"NOCHECK")) {
        c.Expect(u"CONSTRAINT");
        SetEnabled(m, t, c.Name(), false, false);
        m.Shapes.insert(QStringLiteral("ALTER TABLE NOCHECK CONSTRAINT"));
        return;
    }
    if (c.Word(u"DROP")) {
        if (c.Word(u"CONSTRAINT"))
            return DropConstraint(m, t, c.Name());
        c.Expect(u"COLUMN");
        return DropColumn(m, t, c.Name());
    }
    if (c.Word(u"ALTER")) {
        c.Expect(u"COLUMN");
        return AlterColumn(m, c, t, c.Name());
    }
    if (c.Word(u"SET")) {
        c.ExpectSymbol(u'(');
        c.Expect(u"SYSTEM_VERSIONING");
        c.ExpectSymbol(u'=');
        c.Expect(u"OFF");
        c.ExpectSymbol(u')');
        if (t.TemporalType != u"SYSTEM_VERSIONED_TEMPORAL_TABLE")
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" is not system-versioned."));
        // The history table stays as an ordinary table.
        if (t.HistoryTable) {
            const qsizetype dot = t.HistoryTable->indexOf(u'.');
            const int h = m.IndexOf(m.Tables, t.HistoryTable->left(dot), t.HistoryTable->mid(dot + 1));
            if (h >= 0)
                m.Tables[h].TemporalType.reset();
        }
        // The same reference again: the edit above may have moved the list.
        TableInfo& same = m.Table({t.Schema, t.Name});
        same.TemporalType.reset();
        same.HistoryTable.reset();
        m.Shapes.insert(QStringLiteral("ALTER TABLE SET SYSTEM_VERSIONING OFF"));
        return;
    }
    c.Unexpected(QStringLiteral("ADD, DROP, ALTER COLUMN, NOCHECK or SET"));
}

namespace {

// ALTER TABLE [WITH CHECK] CHECK CONSTRAINT and NOCHECK CONSTRAINT, on a foreign key,
// check or edge constraint of that name. A disabled key or check is not trusted; one
// enabled again is checked against the rows there are only WITH CHECK, else it stays
// untrusted.
void SetEnabled(Catalogue& m, TableInfo& t, const QString& name, bool enabled, bool withCheck)
{
    bool found = false;
    const auto set = [&](auto& list) {
        Edit(list, [&](auto& l) {
            for (auto& k : l)
                if (m.Eq(k.Name, name)) {
                    k.IsDisabled = !enabled;
                    if constexpr (requires { k.IsNotTrusted; }) {
                        if (!enabled || withCheck)
                            k.IsNotTrusted = !enabled;
                    }
                    found = true;
                }
        });
    };
    set(t.ForeignKeys);
    set(t.CheckConstraints);
    set(t.EdgeConstraints);
    if (!found)
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no constraint ") + name
             + (enabled ? QStringLiteral(" to enable.") : QStringLiteral(" to disable.")));
}

void RequireClusteredEnabled(const TableInfo& t, const QString& what)
{
    for (const IndexInfo& index : t.Indexes)
        if (index.IsClustered() && index.IsDisabled)
            Fail(QStringLiteral("Cannot ") + what + QStringLiteral(" on table ") + t.FullName()
                 + QStringLiteral(", since its clustered index ") + index.Name + QStringLiteral(" is disabled."));
}

void MakeVersioned(Catalogue& m, TableInfo& t, const std::optional<std::pair<QString, QString>>& period,
                   const std::optional<std::pair<QString, QString>>& history)
{
    if (!period)
        Fail(QStringLiteral("A system-versioned table needs a PERIOD FOR SYSTEM_TIME."));
    const ColumnInfo* start = m.Column(t, period->first);
    const ColumnInfo* end = m.Column(t, period->second);
    if (!start || !end || start->GeneratedAlways != u"AS_ROW_START" || end->GeneratedAlways != u"AS_ROW_END")
        Fail(QStringLiteral("The period of ") + t.FullName() + QStringLiteral(" needs a row start and a row end column."));
    if (!t.PrimaryKey())
        Fail(QStringLiteral("A system-versioned table needs a primary key."));
    t.TemporalType = QStringLiteral("SYSTEM_VERSIONED_TEMPORAL_TABLE");
    const auto historyName = history.value_or(std::pair{t.Schema, QStringLiteral("MSSQL_TemporalHistoryFor_") + t.Name});
    t.HistoryTable = historyName.first + u'.' + historyName.second;
    if (m.IndexOf(m.Tables, historyName.first, historyName.second) >= 0)
        Fail(QStringLiteral("The history table ") + *t.HistoryTable + QStringLiteral(" exists already."));
    m.RequireSchema(historyName.first);
    // SQL Server makes the history table with the same columns, plain.
    TableInfo h;
    h.Schema = historyName.first;
    h.Name = historyName.second;
    h.TemporalType = QStringLiteral("HISTORY_TABLE");
    QList<ColumnInfo> columns;
    for (const ColumnInfo& column : t.Columns)
        columns.append(m.PlainColumn(column));
    h.Columns = SharedList<ColumnInfo>(columns);
    m.RequireFreeName(h.Schema, h.Name);
    m.Tables.append(h);
}

void AddForeignKey(Catalogue& m, Cursor& c, TableInfo& t, const QString& name, bool noCheck)
{
    c.Expect(u"FOREIGN");
    c.Expect(u"KEY");
    ForeignKeyInfo key;
    key.Name = name;
    QStringList columns;
    for (const IndexColumn& column : ReadIndexColumns(m, c, false))
        columns.append(column.Name);
    c.Expect(u"REFERENCES");
    const auto referenced = c.TwoPartName();
    QStringList referencedColumns;
    for (const IndexColumn& column : ReadIndexColumns(m, c, false))
        referencedColumns.append(column.Name);
    key.OnDelete = QStringLiteral("NO_ACTION");
    key.OnUpdate = QStringLiteral("NO_ACTION");
    while (c.Word(u"ON")) {
        if (c.Word(u"DELETE"))
            key.OnDelete = ReadAction(c);
        else if (c.Word(u"UPDATE"))
            key.OnUpdate = ReadAction(c);
        else
            c.Unexpected(QStringLiteral("DELETE or UPDATE"));
    }
    key.Columns = SharedList<QString>(columns);
    key.ReferencedSchema = referenced.first;
    key.ReferencedTable = referenced.second;
    key.ReferencedColumns = SharedList<QString>(referencedColumns);
    key.IsNotTrusted = noCheck;

    m.RequireFreeName(t.Schema, name);
    for (const QString& column : columns)
        if (!m.Column(t, column))
            Fail(QStringLiteral("Foreign key ") + name + QStringLiteral(" is on the missing column ") + column + u'.');
    if (columns.size() != referencedColumns.size())
        Fail(QStringLiteral("Foreign key ") + name + QStringLiteral(" has as many columns as it references."));
    const int r = m.IndexOf(m.Tables, referenced.first, referenced.second);
    if (r < 0)
        Fail(QStringLiteral("Foreign key ") + name + QStringLiteral(" references the missing table ") + referenced.first + u'.'
             + referenced.second + u'.');
    const TableInfo& target = m.Tables[r];
    const QString wanted = KeyColumnsKey(referencedColumns);
    const bool hasKey = std::any_of(target.Indexes.begin(), target.Indexes.end(), [&](const IndexInfo& i) {
        return i.IsUnique && !i.Filter && KeyColumnsKey(KeyNames(i)) == wanted;
    });
    if (!hasKey)
        Fail(QStringLiteral("Foreign key ") + name + QStringLiteral(" references columns of ") + target.FullName()
             + QStringLiteral(" that no primary key or unique index covers."));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnInfo* from = m.Column(t, columns[i]);
        const ColumnInfo* to = m.Column(target, referencedColumns[i]);
        if (to && !m.SameBaseType(from->Type, to->Type))
            Fail(QStringLiteral("Column ") + to->Name + QStringLiteral(" of ") + target.FullName()
                 + QStringLiteral(" is not the same data type as referencing column ") + from->Name
                 + QStringLiteral(" in foreign key ") + name + u'.');
    }
    TableInfo& same = m.Table({t.Schema, t.Name});
    Edit(same.ForeignKeys, [&](QList<ForeignKeyInfo>& l) { l.append(key); });
    m.Shapes.insert(noCheck ? QStringLiteral("ALTER TABLE WITH NOCHECK ADD FOREIGN KEY")
                          : QStringLiteral("ALTER TABLE ADD FOREIGN KEY"));
}

void AddDefault(Catalogue& m, Cursor& c, TableInfo& t, const std::optional<QString>& name)
{
    const QString expression = c.Group();
    c.Expect(u"FOR");
    const QString columnName = c.Name();
    if (name)
        m.RequireFreeName(t.Schema, *name);
    const QString given = name ? *name : m.SystemDefaultName(columnName);
    bool found = false;
    Edit(t.Columns, [&](QList<ColumnInfo>& l) {
        for (ColumnInfo& column : l) {
            if (!m.Eq(column.Name, columnName))
                continue;
            found = true;
            if (column.Default)
                Fail(QStringLiteral("Column ") + columnName + QStringLiteral(" already has a default."));
            if (column.Computed || column.IsIdentity)
                Fail(QStringLiteral("Column ") + columnName + QStringLiteral(" can not have a default."));
            column.Default = expression;
            column.DefaultName = given;
        }
    });
    if (!found)
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no column ") + columnName + u'.');
    m.Shapes.insert(name ? QStringLiteral("ALTER TABLE ADD CONSTRAINT DEFAULT") : QStringLiteral("ALTER TABLE ADD DEFAULT"));
}

void AddColumn(Catalogue& m, Cursor& c, TableInfo& t)
{
    const ColumnInfo column = ReadColumn(m, c);
    if (m.Column(t, column.Name))
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" already has a column ") + column.Name + u'.');
    if (column.DefaultName)
        m.RequireFreeName(t.Schema, *column.DefaultName);
    // The ledger takes only nullable columns (Msg 37359).
    if (t.LedgerType && !column.Nullable)
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" is a ledger table, so column ") + column.Name
             + QStringLiteral(" can not be added as NOT NULL."));
    const qint64 rows = t.Space ? t.Space->Rows : 0;
    if (!column.Nullable && !column.Default && !column.IsIdentity && !column.Computed && !column.GeneratedAlways && rows > 0)
        Fail(QStringLiteral("Column ") + column.Name + QStringLiteral(" is added as NOT NULL without a default to ")
             + t.FullName() + QStringLiteral(", which holds rows."));
    if (column.IsIdentity && std::any_of(t.Columns.begin(), t.Columns.end(), [](const ColumnInfo& x) { return x.IsIdentity; }))
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" already has an identity column."));
    if (column.IsRowGuid && std::any_of(t.Columns.begin(), t.Columns.end(), [](const ColumnInfo& x) { return x.IsRowGuid; }))
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" already has a ROWGUIDCOL column."));
    m.RequireNotHistory(t);
    if (t.TemporalType == u"SYSTEM_VERSIONED_TEMPORAL_TABLE" && (column.Computed || column.IsIdentity || column.IsRowGuid))
        Fail(QStringLiteral("Table ") + t.FullName()
             + QStringLiteral(" is system-versioned, so a computed, identity or ROWGUIDCOL column can not be added to it."));
    Edit(t.Columns, [&](QList<ColumnInfo>& l) { l.append(column); });
    if (TableInfo* history = m.HistoryOf(t))
        Edit(history->Columns, [&](QList<ColumnInfo>& l) { l.append(m.PlainColumn(column)); });
    m.Shapes.insert(column.Computed ? QStringLiteral("ALTER TABLE ADD computed column") : QStringLiteral("ALTER TABLE ADD column"));
}

void DropConstraint(Catalogue& m, TableInfo& t, const QString& name)
{
    for (const IndexInfo& i : t.Indexes) {
        if (!(i.IsPrimaryKey || i.IsUniqueConstraint) || !m.Eq(i.Name, name))
            continue;
        const QStringList pointing = m.KeysPointingTo(t, i);
        if (!pointing.isEmpty())
            Fail(QStringLiteral("Cannot drop key ") + name + QStringLiteral(", since foreign key ")
                 + pointing.join(QStringLiteral(", ")) + QStringLiteral(" references it."));
        Edit(t.Indexes, [&](QList<IndexInfo>& l) { l.removeIf([&](const IndexInfo& x) { return m.Eq(x.Name, name); }); });
        m.Shapes.insert(QStringLiteral("ALTER TABLE DROP CONSTRAINT key"));
        return;
    }
    const auto drop = [&](auto& list, const QString& shape) {
        bool found = false;
        Edit(list, [&](auto& l) {
            found = l.removeIf([&](const auto& x) { return m.Eq(x.Name, name); }) > 0;
        });
        if (found)
            m.Shapes.insert(QStringLiteral("ALTER TABLE DROP CONSTRAINT ") + shape);
        return found;
    };
    if (drop(t.ForeignKeys, QStringLiteral("foreign key")) || drop(t.CheckConstraints, QStringLiteral("check"))
        || drop(t.EdgeConstraints, QStringLiteral("edge")))
        return;
    bool found = false;
    Edit(t.Columns, [&](QList<ColumnInfo>& l) {
        for (ColumnInfo& column : l)
            if (column.DefaultName && m.Eq(*column.DefaultName, name)) {
                column.Default.reset();
                column.DefaultName.reset();
                found = true;
            }
    });
    if (!found)
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no constraint ") + name + u'.');
    m.Shapes.insert(QStringLiteral("ALTER TABLE DROP CONSTRAINT default"));
}

void DropColumn(Catalogue& m, TableInfo& t, const QString& name)
{
    const ColumnInfo* column = m.Column(t, name);
    if (!column)
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no column ") + name + u'.');
    m.RequireNoDependents(t, *column, QStringLiteral("drop"));
    // Graph tables keep their hidden columns, so they may lose every user column.
    if (t.Columns.size() == 1 && t.Kind != TableKind::Node && t.Kind != TableKind::Edge)
        Fail(QStringLiteral("Column ") + name + QStringLiteral(" is the only column of ") + t.FullName() + u'.');
    m.RequireNotHistory(t);
    const QString fullName = t.FullName();
    Edit(t.Columns, [&](QList<ColumnInfo>& l) { l.removeIf([&](const ColumnInfo& x) { return m.Eq(x.Name, name); }); });
    if (TableInfo* history = m.HistoryOf(t))
        Edit(history->Columns, [&](QList<ColumnInfo>& l) { l.removeIf([&](const ColumnInfo& x) { return m.Eq(x.Name, name); }); });
    m.Permissions.removeIf([&](const PermissionInfo& p) {
        return p.Class == u"OBJECT_OR_COLUMN" && p.Target && m.Eq(*p.Target, fullName) && p.Column && m.Eq(*p.Column, name);
    });
    m.Shapes.insert(QStringLiteral("ALTER TABLE DROP COLUMN"));
}

void AlterColumn(Catalogue& m, Cursor& c, TableInfo& t, const QString& name)
{
    const ColumnInfo* existing = m.Column(t, name);
    if (!existing)
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no column ") + name + u'.');
    const ColumnInfo before = *existing;
    const auto change = [&](const std::function<void(ColumnInfo&)>& f) {
        Edit(t.Columns, [&](QList<ColumnInfo>& l) {
            for (ColumnInfo& column : l)
                if (m.Eq(column.Name, name))
                    f(column);
        });
    };
    if (c.Word(u"ADD")) {
        if (c.Word(u"ROWGUIDCOL")) {
            if (std::any_of(t.Columns.begin(), t.Columns.end(), [](const ColumnInfo& x) { return x.IsRowGuid; }))
                Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" already has a ROWGUIDCOL column."));
            change([](ColumnInfo& x) { x.IsRowGuid = true; });
            m.Shapes.insert(QStringLiteral("ALTER TABLE ALTER COLUMN ADD ROWGUIDCOL"));
            return;
        }
        c.Expect(u"MASKED");
        c.Expect(u"WITH");
        c.ExpectSymbol(u'(');
        c.Expect(u"FUNCTION");
        c.ExpectSymbol(u'=');
        const QString function = c.PlainString();
        c.ExpectSymbol(u')');
        change([&](ColumnInfo& x) { x.MaskingFunction = function; });
        m.Shapes.insert(QStringLiteral("ALTER TABLE ALTER COLUMN ADD MASKED"));
        return;
    }
    if (c.Word(u"DROP")) {
        if (c.Word(u"ROWGUIDCOL")) {
            if (!before.IsRowGuid)
                Fail(QStringLiteral("Column ") + name + QStringLiteral(" is not the ROWGUIDCOL column."));
            change([](ColumnInfo& x) { x.IsRowGuid = false; });
            m.Shapes.insert(QStringLiteral("ALTER TABLE ALTER COLUMN DROP ROWGUIDCOL"));
            return;
        }
        c.Expect(u"MASKED");
        if (!before.MaskingFunction)
            Fail(QStringLiteral("Column ") + name + QStringLiteral(" is not masked."));
        change([](ColumnInfo& x) { x.MaskingFunction.reset(); });
        m.Shapes.insert(QStringLiteral("ALTER TABLE ALTER COLUMN DROP MASKED"));
        return;
    }
    ColumnInfo altered = before;
    altered.Type = c.TypeText();
    altered.Collation.reset();
    altered.IsSparse = false;
    if (c.Word(u"COLLATE"))
        altered.Collation = c.Name();
    if (c.Word(u"SPARSE"))
        altered.IsSparse = true;
    if (c.Word(u"NULL")) {
        altered.Nullable = true;
    } else {
        c.Expect(u"NOT");
        c.Expect(u"NULL");
        altered.Nullable = false;
    }
    if (before.Computed)
        Fail(QStringLiteral("Column ") + name + QStringLiteral(" is computed and can not be altered."));
    m.RequireNoDependents(t, before, QStringLiteral("alter"));
    m.RequireNotHistory(t);
    m.ResolveType(altered);
    const QString fromType = before.BaseType.value_or(before.Type);
    const QString toType = altered.BaseType.value_or(altered.Type);
    // A ledger table's column keeps its stored format: only a variable-length type's
    // length may change.
    if (t.LedgerType) {
        const auto head = [](const QString& type) { return type.section(u'(', 0, 0).trimmed().toLower(); };
        const bool variable = head(fromType) == u"varchar" || head(fromType) == u"nvarchar" || head(fromType) == u"varbinary";
        if (head(fromType) != head(toType) || (!variable && QString(fromType).remove(u' ').toLower() != QString(toType).remove(u' ').toLower()))
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" is a ledger table, so column ") + name
                 + QStringLiteral(" can not change from ") + fromType + QStringLiteral(" to ") + toType + u'.');
    }
    if (const std::optional<QString> refusal = AlterColumnRefusal(fromType, toType))
        Fail(QStringLiteral("Cannot alter column ") + name + QStringLiteral(" of ") + t.FullName() + QStringLiteral(" from ")
             + fromType + QStringLiteral(" to ") + toType + QStringLiteral(": ") + *refusal + u'.');
    change([&](ColumnInfo& x) { x = altered; });
    if (TableInfo* history = m.HistoryOf(t))
        Edit(history->Columns, [&](QList<ColumnInfo>& l) {
            for (ColumnInfo& x : l)
                if (m.Eq(x.Name, name)) {
                    x.Type = altered.Type;
                    x.BaseType = altered.BaseType;
                    x.Collation = altered.Collation;
                    x.IsSparse = altered.IsSparse;
                    x.Nullable = altered.Nullable;
                }
        });
    m.Shapes.insert(QStringLiteral("ALTER TABLE ALTER COLUMN"));
}

} // namespace

} // namespace Tarnwick::Testing::ModelExecution
