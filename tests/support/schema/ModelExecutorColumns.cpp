#include "support/schema/ModelExecutorHandlers.h"

namespace Tarnwick::Testing::ModelExecution {

// ---- columns, keys and constraints as the scripts write them -------------------
ColumnInfo ReadColumn(Catalogue& m, Cursor& c)
{
    ColumnInfo column;
    column.Name = c.Name();
    if (c.Word(u"AS")) {
        column.Computed = c.Group();
        column.Nullable = true;
        if (c.Word(u"PERSISTED")) {
            column.IsPersisted = true;
            if (c.Word(u"NOT")) {
                c.Expect(u"NULL");
                column.Nullable = false;
            }
        }
        // SQL Server works the type out from the expression; the model takes it from
        // a database that has the same column.
        for (const DatabaseSchema& schema : m.Catalogues)
            for (const TableInfo& table : schema.Tables)
                for (const ColumnInfo& known : table.Columns)
                    if (known.Computed == column.Computed && m.Eq(known.Name, column.Name)) {
                        column.Type = known.Type;
                        column.BaseType = known.BaseType;
                    }
        return column;
    }
    column.Type = c.TypeText();
    bool nullSeen = false;
    while (!c.AtEnd() && !c.IsSymbol(u',') && !c.IsSymbol(u')') && !c.IsSymbol(u';')) {
        if (c.Word(u"COLLATE")) {
            column.Collation = c.Name();
        } else if (c.Word(u"SPARSE")) {
            column.IsSparse = true;
        } else if (c.Word(u"MASKED")) {
            c.Expect(u"WITH");
            c.ExpectSymbol(u'(');
            c.Expect(u"FUNCTION");
            c.ExpectSymbol(u'=');
            column.MaskingFunction = c.PlainString();
            c.ExpectSymbol(u')');
        } else if (c.Word(u"ENCRYPTED")) {
            ColumnEncryption encryption;
            c.Expect(u"WITH");
            c.ExpectSymbol(u'(');
            c.Expect(u"COLUMN_ENCRYPTION_KEY");
            c.ExpectSymbol(u'=');
            encryption.KeyName = c.Name();
            c.ExpectSymbol(u',');
            c.Expect(u"ENCRYPTION_TYPE");
            c.ExpectSymbol(u'=');
            encryption.Type = c.Name();
            c.ExpectSymbol(u',');
            c.Expect(u"ALGORITHM");
            c.ExpectSymbol(u'=');
            encryption.Algorithm = c.PlainString();
            c.ExpectSymbol(u')');
            column.Encryption = encryption;
        } else if (c.Word(u"IDENTITY")) {
            c.ExpectSymbol(u'(');
            column.IsIdentity = true;
            column.IdentitySeed = c.Number();
            c.ExpectSymbol(u',');
            column.IdentityIncrement = c.Number();
            c.ExpectSymbol(u')');
        } else if (c.Word(u"ROWGUIDCOL")) {
            column.IsRowGuid = true;
        } else if (c.Word(u"GENERATED")) {
            c.Expect(u"ALWAYS");
            c.Expect(u"AS");
            const QString what = c.Name();
            const QString edge = c.Name();
            if (!Ci::Equals(edge, u"START") && !Ci::Equals(edge, u"END"))
                Fail(QStringLiteral("GENERATED ALWAYS must end in START or END."));
            column.GeneratedAlways = QStringLiteral("AS_") + what.toUpper() + u'_' + edge.toUpper();
        } else if (c.Word(u"NULL")) {
            nullSeen = true;
            column.Nullable = true;
        } else if (c.Word(u"NOT")) {
            c.Expect(u"NULL");
            nullSeen = true;
            column.Nullable = false;
        } else if (c.Word(u"CONSTRAINT")) {
            column.DefaultName = c.Name();
            c.Expect(u"DEFAULT");
            column.Default = c.Group();
        } else if (c.Word(u"DEFAULT")) {
            column.Default = c.Group();
        } else {
            c.Unexpected(QStringLiteral("a column clause"));
        }
    }
    if (!nullSeen)
        Fail(QStringLiteral("Column ") + column.Name + QStringLiteral(" does not say whether it allows null."));
    if (column.Default && !column.DefaultName)
        column.DefaultName = m.SystemDefaultName(column.Name);
    m.ResolveType(column);
    return column;
}

QList<IndexColumn> ReadIndexColumns(Catalogue& m, Cursor& c, bool included)
{
    QList<IndexColumn> columns;
    c.ExpectSymbol(u'(');
    do {
        IndexColumn column{c.Name(), false, included};
        if (c.Word(u"DESC"))
            column.IsDescending = true;
        else
            c.Word(u"ASC");
        columns.append(column);
    } while (c.Symbol(u','));
    c.ExpectSymbol(u')');
    return columns;
}

// After "CONSTRAINT [name]": a key, check or edge constraint.
void ReadConstraint(Catalogue& m, Cursor& c, const QString& name, TableInfo& table, bool noCheck)
{
    m.RequireFreeName(table.Schema, name);
    if (c.IsWord(u"PRIMARY") || c.IsWord(u"UNIQUE")) {
        IndexInfo index;
        index.Name = name;
        index.IsUnique = true;
        if (c.Word(u"PRIMARY")) {
            c.Expect(u"KEY");
            index.IsPrimaryKey = true;
        } else {
            c.Expect(u"UNIQUE");
            index.IsUniqueConstraint = true;
        }
        if (c.Word(u"CLUSTERED"))
            index.Type = QStringLiteral("CLUSTERED");
        else if (c.Word(u"NONCLUSTERED"))
            index.Type = QStringLiteral("NONCLUSTERED");
        else
            c.Unexpected(QStringLiteral("CLUSTERED or NONCLUSTERED"));
        index.Columns = SharedList<IndexColumn>(ReadIndexColumns(m, c, false));
        if (noCheck)
            Fail(QStringLiteral("WITH NOCHECK does not apply to a key."));
        ReadIndexStorage(m, c, table, index);
        m.AddIndex(table, index);
        m.Shapes.insert(QStringLiteral("key constraint"));
    } else if (c.Word(u"CHECK")) {
        CheckConstraintInfo check;
        check.Name = name;
        check.Definition = c.Group();
        // Added WITH NOCHECK, the check is on but the rows there were are not checked.
        check.IsNotTrusted = noCheck;
        Edit(table.CheckConstraints, [&](QList<CheckConstraintInfo>& l) { l.append(check); });
        m.Shapes.insert(QStringLiteral("check constraint"));
    } else if (c.Word(u"CONNECTION")) {
        EdgeConstraintInfo edge;
        edge.Name = name;
        QList<EdgeConnection> connections;
        c.ExpectSymbol(u'(');
        do {
            const auto from = c.TwoPartName();
            c.Expect(u"TO");
            const auto to = c.TwoPartName();
            for (const auto& end : {from, to})
                if (m.IndexOf(m.Tables, end.first, end.second) < 0)
                    Fail(QStringLiteral("Edge constraint ") + name + QStringLiteral(" connects the missing table ")
                         + end.first + u'.' + end.second + u'.');
            connections.append(EdgeConnection{from.first, from.second, to.first, to.second});
        } while (c.Symbol(u','));
        c.ExpectSymbol(u')');
        edge.Connections = SharedList<EdgeConnection>(connections);
        edge.OnDelete = c.Word(u"ON") ? (c.Expect(u"DELETE"), ReadAction(c)) : QStringLiteral("NO_ACTION");
        if (table.Kind != TableKind::Edge)
            Fail(QStringLiteral("Edge constraint ") + name + QStringLiteral(" is on a table that is not an edge table."));
        Edit(table.EdgeConstraints, [&](QList<EdgeConstraintInfo>& l) { l.append(edge); });
        m.Shapes.insert(QStringLiteral("edge constraint"));
    } else {
        c.Unexpected(QStringLiteral("PRIMARY KEY, UNIQUE, CHECK or CONNECTION"));
    }
}

namespace {

bool OnOff(Cursor& c)
{
    c.ExpectSymbol(u'=');
    if (c.Word(u"ON"))
        return true;
    c.Expect(u"OFF");
    return false;
}

// The partition numbers of ON PARTITIONS (n, ...), each at most 15,000.
QList<int> Partitions(Cursor& c)
{
    QList<int> numbers;
    c.ExpectSymbol(u'(');
    do {
        bool ok = false;
        const int n = c.Number().toInt(&ok);
        if (!ok || n < 1 || n > 15'000)
            Fail(QStringLiteral("A partition number is out of range."));
        numbers.append(n);
    } while (c.Symbol(u','));
    c.ExpectSymbol(u')');
    return numbers;
}

// How many partitions the index has: SQL Server knows it from the partition scheme,
// which the model does not hold, so it takes it from a database that has the index.
int PartitionCount(const Catalogue& m, const TableInfo& table, const IndexInfo& index)
{
    for (const DatabaseSchema& schema : m.Catalogues)
        for (const TableInfo& t : schema.Tables)
            if (m.Eq(t.Schema, table.Schema) && m.Eq(t.Name, table.Name))
                for (const IndexInfo& i : t.Indexes)
                    if (m.Eq(i.Name, index.Name) && !i.Compression.isEmpty())
                        return int(i.Compression.size());
    return 1;
}

// The filegroups are the target database's own; a deploy does not make any.
bool IsFileGroup(const Catalogue& m, const QString& name)
{
    return std::any_of(m.Base.Properties.Files.begin(), m.Base.Properties.Files.end(),
                       [&](const DatabaseFile& file) { return file.FileGroup && m.Eq(*file.FileGroup, name); });
}

// A filegroup of the database, or a partition scheme its tables or indexes are on.
bool KnownDataSpace(const Catalogue& m, const QString& name)
{
    const auto onIt = [&](const auto& tables) {
        for (const TableInfo& t : tables) {
            if (t.FileGroup && m.Eq(*t.FileGroup, name))
                return true;
            for (const IndexInfo& i : t.Indexes)
                if (i.DataSpace && m.Eq(*i.DataSpace, name))
                    return true;
        }
        return false;
    };
    return IsFileGroup(m, name) || onIt(m.Base.Tables) || onIt(m.Tables);
}

} // namespace

void ReadIndexStorage(Catalogue& m, Cursor& c, TableInfo& table, IndexInfo& index)
{
    const bool rowstore = index.Type == u"CLUSTERED" || index.Type == u"NONCLUSTERED";
    QList<std::pair<QString, QList<int>>> compression;
    if (c.Word(u"WITH")) {
        c.ExpectSymbol(u'(');
        do {
            if (c.Word(u"PAD_INDEX")) {
                index.IsPadded = OnOff(c);
            } else if (c.Word(u"FILLFACTOR")) {
                c.ExpectSymbol(u'=');
                bool ok = false;
                index.FillFactor = c.Number().toInt(&ok);
                if (!ok || index.FillFactor < 1 || index.FillFactor > 100)
                    Fail(QStringLiteral("Valid values for the fillfactor are 1 through 100."));
            } else if (c.Word(u"IGNORE_DUP_KEY")) {
                index.IgnoreDupKey = OnOff(c);
                if (index.IgnoreDupKey && !index.IsUnique)
                    Fail(QStringLiteral("IGNORE_DUP_KEY applies to a unique index only: ") + index.Name + u'.');
            } else if (c.Word(u"ALLOW_ROW_LOCKS")) {
                index.AllowRowLocks = OnOff(c);
            } else if (c.Word(u"ALLOW_PAGE_LOCKS")) {
                index.AllowPageLocks = OnOff(c);
            } else if (c.Word(u"DATA_COMPRESSION")) {
                c.ExpectSymbol(u'=');
                const QString word = c.Name().toUpper();
                const bool fits = rowstore ? (word == u"NONE" || word == u"ROW" || word == u"PAGE")
                                           : (word == u"COLUMNSTORE" || word == u"COLUMNSTORE_ARCHIVE");
                if (!fits)
                    Fail(QStringLiteral("Index ") + index.Name + QStringLiteral(" can not be compressed as ") + word + u'.');
                QList<int> partitions;
                if (c.Word(u"ON")) {
                    c.Expect(u"PARTITIONS");
                    partitions = Partitions(c);
                }
                compression.append({word, partitions});
            } else {
                c.Unexpected(QStringLiteral("an index option the scripts write"));
            }
        } while (c.Symbol(u','));
        c.ExpectSymbol(u')');
        const bool rowstoreOptions = index.IsPadded || index.FillFactor != 0 || index.IgnoreDupKey
            || !index.AllowRowLocks || !index.AllowPageLocks;
        if (!rowstore && rowstoreOptions)
            Fail(QStringLiteral("Index ") + index.Name + QStringLiteral(" is not a rowstore index, so it takes only DATA_COMPRESSION."));
    }
    if (c.Word(u"ON")) {
        const QString space = c.Name();
        std::optional<QString> column;
        if (c.IsSymbol(u'(')) {
            c.ExpectSymbol(u'(');
            column = c.Name();
            c.ExpectSymbol(u')');
            if (!m.Column(table, *column))
                Fail(QStringLiteral("Partitioning column ") + *column + QStringLiteral(" is not a column of ")
                     + table.FullName() + u'.');
        }
        if (!KnownDataSpace(m, space))
            Fail(QStringLiteral("Invalid filegroup or partition scheme ") + space + QStringLiteral(" specified."));
        if (IsFileGroup(m, space) == column.has_value())
            Fail(QStringLiteral("Data space ") + space
                 + (column ? QStringLiteral(" is a filegroup, which takes no partitioning column.")
                           : QStringLiteral(" is a partition scheme, which needs a partitioning column.")));
        // A clustered index is where its table is: it moves the table there.
        if (index.IsClustered()) {
            table.FileGroup = space;
        } else if (!table.FileGroup || !m.Eq(*table.FileGroup, space)) {
            index.DataSpace = space;
            index.PartitionColumn = column;
        }
    }
    if (compression.isEmpty())
        return;
    // An index is partitioned on a partition scheme of its own or, living with its
    // table, on the table's; only a partitioned one is compressed partition by partition.
    const bool partitioned = index.DataSpace ? index.PartitionColumn.has_value()
                                             : table.FileGroup && !IsFileGroup(m, *table.FileGroup);
    int count = partitioned ? PartitionCount(m, table, index) : 1;
    for (const auto& [word, partitions] : compression) {
        if (!partitions.isEmpty() && !partitioned)
            Fail(QStringLiteral("Index ") + index.Name
                 + QStringLiteral(" is not partitioned, so its compression takes no ON PARTITIONS."));
        for (const int n : partitions)
            count = std::max(count, n);
    }
    QList<QString> words(count, rowstore ? QStringLiteral("NONE") : QStringLiteral("COLUMNSTORE"));
    for (const auto& [word, partitions] : compression) {
        if (partitions.isEmpty())
            words.fill(word);
        for (const int n : partitions)
            words[n - 1] = word;
    }
    const bool defaultOnly = std::all_of(words.cbegin(), words.cend(), [](const QString& w) {
        return w == u"NONE" || w == u"COLUMNSTORE";
    });
    index.Compression = defaultOnly ? SharedList<QString>() : SharedList<QString>(words);
}

QString ReadAction(Cursor& c)
{
    if (c.Word(u"CASCADE"))
        return QStringLiteral("CASCADE");
    if (c.Word(u"SET")) {
        if (c.Word(u"NULL"))
            return QStringLiteral("SET_NULL");
        c.Expect(u"DEFAULT");
        return QStringLiteral("SET_DEFAULT");
    }
    c.Expect(u"NO");
    c.Expect(u"ACTION");
    return QStringLiteral("NO_ACTION");
}

} // namespace Tarnwick::Testing::ModelExecution
