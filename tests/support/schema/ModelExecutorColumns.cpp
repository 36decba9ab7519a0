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
        m.AddIndex(table, index);
        m.Shapes.insert(QStringLiteral("key constraint"));
    } else if (c.Word(u"CHECK")) {
        CheckConstraintInfo check;
        check.Name = name;
        check.Definition = c.Group();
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
