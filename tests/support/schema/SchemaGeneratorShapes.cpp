#include "support/schema/SchemaGeneratorDraw.h"

namespace Tarnwick::Testing::Generator {

namespace {

QString Q(const QString& name)
{
    return u'[' + name + u']';
}

// Each shape has objects of its own, so that a shape that is off leaves the rest of
// the universe as it was. Whether a shape is there is drawn from the stream both sides
// share; its objects then vary side by side.
class ShapeDraw {
public:
    ShapeDraw(Drawn& side, const GeneratorShares& shares)
        : s_(side)
        , shares_(shares)
    {
    }

    void Run()
    {
        if (On(QStringLiteral("bound chains"), shares_.BoundChains))
            BoundChains();
        if (On(QStringLiteral("table functions"), shares_.TableFunctions))
            TableFunctions();
        if (On(QStringLiteral("types in table types"), shares_.TypesInTableTypes))
            TypesInTableTypes();
        if (On(QStringLiteral("synonym code"), shares_.SynonymCode))
            SynonymCode();
        if (On(QStringLiteral("case renames"), shares_.CaseRenames))
            CaseRenames();
        if (On(QStringLiteral("versioned columns"), shares_.VersionedColumns))
            VersionedColumns();
        if (On(QStringLiteral("lossy changes"), shares_.LossyChanges))
            LossyChanges();
    }

private:
    bool On(const QString& shape, double share) const { return s_.D(QStringLiteral("shape ") + shape).Chance(share, 0); }
    Dice D(const QString& key) const { return s_.D(key); }

    ViewInfo View(const QString& name, const QString& definition, bool bound, const QList<ColumnInfo>& columns)
    {
        ViewInfo view = SchemaBuilder::View(QStringLiteral("dbo"), name, definition).SchemaBound(bound);
        view.Columns = SharedList<ColumnInfo>(columns);
        return view;
    }
    RoutineInfo Function(const QString& name, const QString& definition, const QString& returns, bool bound,
                         const QList<ParameterInfo>& parameters = {})
    {
        RoutineInfo f = SchemaBuilder::Function(QStringLiteral("dbo"), name, definition).SchemaBound(bound).Returns(returns);
        f.Parameters = SharedList<ParameterInfo>(parameters);
        return f;
    }
    static TableSpace Rows(qint64 rows) { return SchemaBuilder::Space(rows, 72, 40, 32); }

    // Schema-bound views over a view and a function that change underneath them, and a
    // schema-bound function over the same view.
    void BoundChains()
    {
        TableInfo stock = SchemaBuilder::Table(QStringLiteral("dbo"), QStringLiteral("Stock"))
                              .Columns({s_.Col(QStringLiteral("Id"), QStringLiteral("int")), s_.Col(QStringLiteral("Qty"), QStringLiteral("int"))})
                              .Indexes({SchemaBuilder::PrimaryKey(QStringLiteral("PK_Stock"), {QStringLiteral("Id")})});
        s_.tables_.append(stock);

        bool level = false;
        if (Dice d = D(QStringLiteral("function dbo.StockLevel")); d.Chance(0.9)) {
            const QString factor = d.From<QString>({QStringLiteral("1"), QStringLiteral("2")}, 0.5);
            s_.routines_.append(Function(QStringLiteral("StockLevel"),
                                         QStringLiteral("CREATE FUNCTION [dbo].[StockLevel](@Qty int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN @Qty * ")
                                             + factor + QStringLiteral(" END"),
                                         QStringLiteral("int"), true, {SchemaBuilder::Parameter(QStringLiteral("@Qty"))}));
            level = true;
        }
        bool base = false;
        if (Dice d = D(QStringLiteral("view dbo.StockBase")); d.Chance(0.9)) {
            const QString floor = d.From<QString>({QStringLiteral("0"), QStringLiteral("10")}, 0.5);
            s_.views_.append(View(QStringLiteral("StockBase"),
                                  QStringLiteral("CREATE VIEW [dbo].[StockBase] WITH SCHEMABINDING AS SELECT [Id], [Qty] FROM [dbo].[Stock] WHERE [Qty] > ")
                                      + floor,
                                  true, {s_.Col(QStringLiteral("Id"), QStringLiteral("int")), s_.Col(QStringLiteral("Qty"), QStringLiteral("int"))}));
            s_.Depends(QStringLiteral("dbo.StockBase"), QStringLiteral("dbo"), QStringLiteral("Stock"), QStringLiteral("USER_TABLE"));
            base = true;
        }
        if (Dice d = D(QStringLiteral("view dbo.StockReport")); base && level && d.Chance(0.85)) {
            const QString filter = d.From<QString>({QString(), QStringLiteral(" WHERE [Id] > 0")}, 0.3);
            s_.views_.append(View(QStringLiteral("StockReport"),
                                  QStringLiteral("CREATE VIEW [dbo].[StockReport] WITH SCHEMABINDING AS SELECT [Id], [dbo].[StockLevel]([Qty]) AS [Level] FROM [dbo].[StockBase]")
                                      + filter,
                                  true, {s_.Col(QStringLiteral("Id"), QStringLiteral("int")), s_.Col(QStringLiteral("Level"), QStringLiteral("int"), true)}));
            s_.Depends(QStringLiteral("dbo.StockReport"), QStringLiteral("dbo"), QStringLiteral("StockBase"), QStringLiteral("VIEW"));
            s_.Depends(QStringLiteral("dbo.StockReport"), QStringLiteral("dbo"), QStringLiteral("StockLevel"), QStringLiteral("SQL_SCALAR_FUNCTION"));
        }
        if (Dice d = D(QStringLiteral("function dbo.StockOf")); base && d.Chance(0.6)) {
            s_.routines_.append(Function(QStringLiteral("StockOf"),
                                         QStringLiteral("CREATE FUNCTION [dbo].[StockOf](@Id int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN (SELECT [Qty] FROM [dbo].[StockBase] WHERE [Id] = @Id) END"),
                                         QStringLiteral("int"), true, {SchemaBuilder::Parameter(QStringLiteral("@Id"))}));
            s_.Depends(QStringLiteral("dbo.StockOf"), QStringLiteral("dbo"), QStringLiteral("StockBase"), QStringLiteral("VIEW"));
        }
    }

    // Functions that a computed column, a check and a default call: new, altered or gone.
    void TableFunctions()
    {
        bool rate = false;
        if (Dice d = D(QStringLiteral("function dbo.TaxRate")); d.Chance(0.9)) {
            const QString value = d.From<QString>({QStringLiteral("0.20"), QStringLiteral("0.25")}, 0.4);
            s_.routines_.append(Function(QStringLiteral("TaxRate"),
                                         QStringLiteral("CREATE FUNCTION [dbo].[TaxRate]() RETURNS decimal(5, 2) AS BEGIN RETURN ") + value
                                             + QStringLiteral(" END"),
                                         QStringLiteral("decimal(5, 2)"), false));
            rate = true;
        }
        bool positive = false;
        if (Dice d = D(QStringLiteral("function dbo.IsPositive")); d.Chance(0.9)) {
            const QString floor = d.From<QString>({QStringLiteral("0"), QStringLiteral("-1")}, 0.4);
            s_.routines_.append(Function(QStringLiteral("IsPositive"),
                                         QStringLiteral("CREATE FUNCTION [dbo].[IsPositive](@Value int) RETURNS bit AS BEGIN RETURN CASE WHEN @Value > ")
                                             + floor + QStringLiteral(" THEN 1 ELSE 0 END END"),
                                         QStringLiteral("bit"), false, {SchemaBuilder::Parameter(QStringLiteral("@Value"))}));
            positive = true;
        }
        Dice d = D(QStringLiteral("table dbo.Invoice"));
        if (!d.Chance(0.95))
            return;
        QList<ColumnInfo> columns{s_.Col(QStringLiteral("Id"), QStringLiteral("int")), s_.Col(QStringLiteral("Net"), QStringLiteral("decimal(10, 2)"))};
        if (rate && d.Chance(0.7, 0.3)) {
            ColumnInfo tax = SchemaBuilder::Column(QStringLiteral("Tax"), QString()).ComputedAs(QStringLiteral("([Net]*[dbo].[TaxRate]())")).Null();
            tax.BaseType.reset();
            columns.append(tax);
            s_.Depends(QStringLiteral("dbo.Invoice"), QStringLiteral("dbo"), QStringLiteral("TaxRate"), QStringLiteral("SQL_SCALAR_FUNCTION"));
        }
        if (rate && d.Chance(0.6, 0.3)) {
            ColumnInfo charged = s_.Col(QStringLiteral("Rate"), QStringLiteral("decimal(5, 2)"), true);
            charged.Default = QStringLiteral("([dbo].[TaxRate]())");
            charged.DefaultName = D(QStringLiteral("state dbo.Invoice default")).Chance(0.4, 0)
                ? QStringLiteral("DF__Invoice__Rate__1A2B3C4D")
                : QStringLiteral("DF_Invoice_Rate");
            columns.append(charged);
            s_.Depends(QStringLiteral("dbo.") + *charged.DefaultName, QStringLiteral("dbo"), QStringLiteral("TaxRate"), QStringLiteral("SQL_SCALAR_FUNCTION"));
        }
        QList<CheckConstraintInfo> checks;
        Dice k = D(QStringLiteral("state dbo.Invoice"));
        if (positive && d.Chance(0.6, 0.3)) {
            checks.append(SchemaBuilder::Check(QStringLiteral("CK_Invoice_Id"), QStringLiteral("([dbo].[IsPositive]([Id])=(1))")));
            checks.last().IsNotTrusted = k.Chance(0.4, 0.1);
            s_.Depends(QStringLiteral("dbo.CK_Invoice_Id"), QStringLiteral("dbo"), QStringLiteral("IsPositive"), QStringLiteral("SQL_SCALAR_FUNCTION"));
        }
        TableInfo invoice = SchemaBuilder::Table(QStringLiteral("dbo"), QStringLiteral("Invoice"))
                                .Indexes({SchemaBuilder::PrimaryKey(QStringLiteral("PK_Invoice"), {QStringLiteral("Id")})});
        invoice.Columns = SharedList<ColumnInfo>(columns);
        invoice.CheckConstraints = SharedList<CheckConstraintInfo>(checks);
        if (d.Chance(0.5))
            invoice.Space = Rows(5);
        s_.tables_.append(invoice);
    }

    // An alias type used by a table type's column, the table type sorting before it by
    // name, and a procedure taking the table type.
    void TypesInTableTypes()
    {
        bool quantity = false;
        if (Dice d = D(QStringLiteral("type dbo.Quantity")); d.Chance(0.9)) {
            s_.types_.append(SchemaBuilder::AliasType(QStringLiteral("dbo"), QStringLiteral("Quantity"),
                                                      d.From<QString>({QStringLiteral("int"), QStringLiteral("bigint")}, 0.3))
                                 .Null(d.Chance(0.8, 0.1))
                                 .Described(Drawn::Describe(d, QStringLiteral("quantity"))));
            quantity = true;
        }
        Dice d = D(QStringLiteral("type dbo.Basket"));
        if (!d.Chance(0.85))
            return;
        QList<ColumnInfo> columns{s_.Col(QStringLiteral("ItemId"), QStringLiteral("int"))};
        if (quantity && d.Chance(0.85, 0.2))
            columns.append(s_.Col(QStringLiteral("Count"), QStringLiteral("dbo.Quantity"), true));
        if (d.Chance(0.5, 0.3))
            columns.append(s_.Col(QStringLiteral("Note"), QStringLiteral("nvarchar(20)"), true));
        UserTypeInfo basket = SchemaBuilder::TableType(QStringLiteral("dbo"), QStringLiteral("Basket"), {});
        basket.Columns = SharedList<ColumnInfo>(columns);
        s_.types_.append(basket);
        if (Dice p = D(QStringLiteral("procedure dbo.FillBasket")); p.Chance(0.6)) {
            RoutineInfo fill = SchemaBuilder::Procedure(
                QStringLiteral("dbo"), QStringLiteral("FillBasket"),
                QStringLiteral("CREATE PROCEDURE [dbo].[FillBasket] @Items dbo.Basket READONLY AS SELECT COUNT(*) AS [N] FROM @Items")
                    + p.From<QString>({QString(), QStringLiteral(" WHERE [ItemId] > 0")}, 0.3));
            fill.Parameters = SharedList<ParameterInfo>({SchemaBuilder::Parameter(QStringLiteral("@Items"), QStringLiteral("dbo.Basket")).ReadOnly()});
            s_.routines_.append(fill);
            s_.Depends(QStringLiteral("dbo.FillBasket"), QStringLiteral("dbo"), QStringLiteral("Basket"), QStringLiteral("TYPE"));
        }
    }

    // A view, a function and a procedure that read a table through a synonym.
    void SynonymCode()
    {
        s_.tables_.append(SchemaBuilder::Table(QStringLiteral("dbo"), QStringLiteral("Shelf"))
                              .Columns({s_.Col(QStringLiteral("Id"), QStringLiteral("int")),
                                        s_.Col(QStringLiteral("Name"), QStringLiteral("nvarchar(20)"), true)}));
        Dice d = D(QStringLiteral("synonym dbo.Shelves"));
        if (!d.Chance(0.85, 0.3))
            return;
        s_.synonyms_.append(SchemaBuilder::Synonym(QStringLiteral("dbo"), QStringLiteral("Shelves"), QStringLiteral("[dbo].[Shelf]")));
        const auto uses = [&](const QString& name) {
            s_.Depends(QStringLiteral("dbo.") + name, QStringLiteral("dbo"), QStringLiteral("Shelves"), QStringLiteral("SYNONYM"));
        };
        if (Dice v = D(QStringLiteral("view dbo.ShelfNames")); v.Chance(0.85, 0.3)) {
            s_.views_.append(View(QStringLiteral("ShelfNames"),
                                  QStringLiteral("CREATE VIEW [dbo].[ShelfNames] AS SELECT [Id], [Name] FROM [dbo].[Shelves]")
                                      + v.From<QString>({QString(), QStringLiteral(" WHERE [Id] > 0")}, 0.3),
                                  false, {s_.Col(QStringLiteral("Id"), QStringLiteral("int")), s_.Col(QStringLiteral("Name"), QStringLiteral("nvarchar(20)"), true)}));
            uses(QStringLiteral("ShelfNames"));
        }
        if (Dice f = D(QStringLiteral("function dbo.ShelfCount")); f.Chance(0.6, 0.3)) {
            s_.routines_.append(Function(QStringLiteral("ShelfCount"),
                                         QStringLiteral("CREATE FUNCTION [dbo].[ShelfCount]() RETURNS int AS BEGIN RETURN (SELECT COUNT(*) FROM [dbo].[Shelves]")
                                             + f.From<QString>({QString(), QStringLiteral(" WHERE [Id] > 0")}, 0.3) + QStringLiteral(") END"),
                                         QStringLiteral("int"), false));
            uses(QStringLiteral("ShelfCount"));
        }
        if (Dice p = D(QStringLiteral("procedure dbo.ListShelves")); p.Chance(0.6, 0.3)) {
            s_.routines_.append(SchemaBuilder::Procedure(QStringLiteral("dbo"), QStringLiteral("ListShelves"),
                                                         QStringLiteral("CREATE PROCEDURE [dbo].[ListShelves] AS SELECT [Id] FROM [dbo].[Shelves]")
                                                             + p.From<QString>({QString(), QStringLiteral(" ORDER BY [Id]")}, 0.3)));
            uses(QStringLiteral("ListShelves"));
        }
    }

    // A table and a column whose names differ only in letter case, named by a check
    // and by schema-bound code.
    void CaseRenames()
    {
        Dice d = D(QStringLiteral("table dbo.Ledger"));
        const QString table = d.From<QString>({QStringLiteral("Ledger"), QStringLiteral("ledger")}, 0.4);
        const QString amount = d.From<QString>({QStringLiteral("Amount"), QStringLiteral("amount")}, 0.4);
        TableInfo ledger = SchemaBuilder::Table(QStringLiteral("dbo"), table)
                               .Indexes({SchemaBuilder::PrimaryKey(QStringLiteral("PK_Ledger"), {QStringLiteral("Id")})});
        ledger.Columns = SharedList<ColumnInfo>({s_.Col(QStringLiteral("Id"), QStringLiteral("int")), s_.Col(amount, QStringLiteral("decimal(10, 2)"))});
        if (d.Chance(0.7, 0.2))
            ledger.CheckConstraints = SharedList<CheckConstraintInfo>(
                {SchemaBuilder::Check(QStringLiteral("CK_Ledger_Amount"), QStringLiteral("(") + Q(amount) + QStringLiteral(">=(0))"))});
        if (d.Chance(0.5))
            ledger.Space = Rows(8);
        s_.tables_.append(ledger);
        if (Dice v = D(QStringLiteral("view dbo.LedgerTotals")); v.Chance(0.8, 0.1)) {
            s_.views_.append(View(QStringLiteral("LedgerTotals"),
                                  QStringLiteral("CREATE VIEW [dbo].[LedgerTotals] WITH SCHEMABINDING AS SELECT [Id], ") + Q(amount)
                                      + QStringLiteral(" FROM [dbo].") + Q(table),
                                  true, {s_.Col(QStringLiteral("Id"), QStringLiteral("int")), s_.Col(amount, QStringLiteral("decimal(10, 2)"))}));
            s_.Depends(QStringLiteral("dbo.LedgerTotals"), QStringLiteral("dbo"), table, QStringLiteral("USER_TABLE"));
        }
        if (Dice f = D(QStringLiteral("function dbo.LedgerSum")); f.Chance(0.5, 0.1)) {
            s_.routines_.append(Function(QStringLiteral("LedgerSum"),
                                         QStringLiteral("CREATE FUNCTION [dbo].[LedgerSum]() RETURNS decimal(18, 2) WITH SCHEMABINDING AS BEGIN RETURN (SELECT SUM(")
                                             + Q(amount) + QStringLiteral(") FROM [dbo].") + Q(table) + QStringLiteral(") END"),
                                         QStringLiteral("decimal(18, 2)"), true));
            s_.Depends(QStringLiteral("dbo.LedgerSum"), QStringLiteral("dbo"), table, QStringLiteral("USER_TABLE"));
        }
    }

    // A system-versioned table with its history table, gaining a plain, a computed, an
    // identity or a ROWGUIDCOL column on one side.
    void VersionedColumns()
    {
        Dice d = D(QStringLiteral("table dbo.Rate"));
        ColumnInfo from = s_.Col(QStringLiteral("ValidFrom"), QStringLiteral("datetime2(7)"));
        from.GeneratedAlways = QStringLiteral("AS_ROW_START");
        ColumnInfo to = s_.Col(QStringLiteral("ValidTo"), QStringLiteral("datetime2(7)"));
        to.GeneratedAlways = QStringLiteral("AS_ROW_END");
        QList<ColumnInfo> columns{s_.Col(QStringLiteral("Id"), QStringLiteral("int")), s_.Col(QStringLiteral("Value"), QStringLiteral("int")), from, to};
        QList<ColumnInfo> history;
        for (ColumnInfo column : columns) {
            column.GeneratedAlways.reset();
            history.append(column);
        }
        if (d.Chance(0.4, 0.35)) {
            columns.append(s_.Col(QStringLiteral("Note"), QStringLiteral("nvarchar(20)"), true));
            history.append(columns.last());
        }
        if (d.Chance(0.4, 0.35)) {
            ColumnInfo twice = SchemaBuilder::Column(QStringLiteral("Twice"), QString()).ComputedAs(QStringLiteral("([Value]*(2))")).Null();
            twice.BaseType.reset();
            columns.append(twice);
            history.append(s_.Col(QStringLiteral("Twice"), QStringLiteral("int"), true));
        }
        if (d.Chance(0.4, 0.35)) {
            ColumnInfo seq = s_.Col(QStringLiteral("Seq"), QStringLiteral("int"));
            seq.IsIdentity = true;
            seq.IdentitySeed = QStringLiteral("1");
            seq.IdentityIncrement = QStringLiteral("1");
            columns.append(seq);
            history.append(s_.Col(QStringLiteral("Seq"), QStringLiteral("int")));
        }
        if (d.Chance(0.3, 0.35)) {
            ColumnInfo guid = s_.Col(QStringLiteral("Guid"), QStringLiteral("uniqueidentifier"), true);
            guid.IsRowGuid = true;
            columns.append(guid);
            history.append(s_.Col(QStringLiteral("Guid"), QStringLiteral("uniqueidentifier"), true));
        }
        TableInfo rate = SchemaBuilder::Table(QStringLiteral("dbo"), QStringLiteral("Rate"))
                             .Indexes({SchemaBuilder::PrimaryKey(QStringLiteral("PK_Rate"), {QStringLiteral("Id")})});
        rate.Columns = SharedList<ColumnInfo>(columns);
        rate.TemporalType = QStringLiteral("SYSTEM_VERSIONED_TEMPORAL_TABLE");
        rate.HistoryTable = QStringLiteral("dbo.RateHistory");
        if (d.Chance(0.5))
            rate.Space = Rows(3);
        s_.tables_.append(rate);
        TableInfo kept = SchemaBuilder::Table(QStringLiteral("dbo"), QStringLiteral("RateHistory"));
        kept.Columns = SharedList<ColumnInfo>(history);
        kept.TemporalType = QStringLiteral("HISTORY_TABLE");
        s_.tables_.append(kept);
    }

    // Columns whose types or code pages change on a table with rows: the server rounds,
    // cuts or replaces some of their values without failing, and keeps others whole.
    void LossyChanges()
    {
        Dice d = D(QStringLiteral("table dbo.Measure"));
        TableInfo measure = SchemaBuilder::Table(QStringLiteral("dbo"), QStringLiteral("Measure"))
                                .Indexes({SchemaBuilder::PrimaryKey(QStringLiteral("PK_Measure"), {QStringLiteral("Id")})});
        QList<ColumnInfo> columns{
            s_.Col(QStringLiteral("Id"), QStringLiteral("int")),
            s_.Col(QStringLiteral("Label"), d.From<QString>({QStringLiteral("nvarchar(40)"), QStringLiteral("varchar(40)")}, 0.4), true),
            s_.Col(QStringLiteral("Reading"), d.From<QString>({QStringLiteral("decimal(12, 4)"), QStringLiteral("decimal(10, 2)")}, 0.4)),
            s_.Col(QStringLiteral("Taken"), d.From<QString>({QStringLiteral("datetime2(7)"), QStringLiteral("date")}, 0.4), true),
            s_.Col(QStringLiteral("Ratio"), d.From<QString>({QStringLiteral("float"), QStringLiteral("real")}, 0.3), true),
            s_.Col(QStringLiteral("Amount"), d.From<QString>({QStringLiteral("decimal(10, 2)"), QStringLiteral("int"), QStringLiteral("money")}, 0.4),
                   true),
            s_.Col(QStringLiteral("Code"), QStringLiteral("varchar(20)"), true)};
        columns.last().Collation = d.From<QString>({Collation, QStringLiteral("Cyrillic_General_CI_AS")}, 0.3);
        measure.Columns = SharedList<ColumnInfo>(columns);
        measure.Space = Rows(12);
        // The parts over the changing columns, as a plan must make them again: disabled,
        // stored with options, untrusted, with user statistics.
        Dice k = D(QStringLiteral("state dbo.Measure"));
        if (k.Chance(0.7)) {
            IndexInfo reading = SchemaBuilder::Index(QStringLiteral("IX_Measure_Reading"), QStringList{QStringLiteral("Reading")});
            reading.IsDisabled = k.Chance(0.4, 0.1);
            if (k.Chance(0.4, 0.1)) {
                reading.FillFactor = 80;
                reading.Compression = SharedList<QString>({QStringLiteral("PAGE")});
            }
            measure.Indexes = SharedList<IndexInfo>({measure.Indexes.List().front(), reading});
        }
        if (k.Chance(0.6)) {
            CheckConstraintInfo check = SchemaBuilder::Check(QStringLiteral("CK_Measure_Reading"), QStringLiteral("([Reading]>=(0))"));
            check.IsNotTrusted = k.Chance(0.5, 0.1);
            measure.CheckConstraints = SharedList<CheckConstraintInfo>({check});
        }
        if (k.Chance(0.6))
            measure.Statistics = SharedList<StatisticsInfo>(
                {StatisticsInfo{QStringLiteral("ST_Measure_Taken"), SharedList<QString>({QStringLiteral("Taken")}), std::nullopt, false}});
        s_.tables_.append(measure);
    }

    Drawn& s_;
    const GeneratorShares& shares_;
};

// ---- which shapes a pair hits ------------------------------------------------------

template <typename Item>
const Item* Find(const SharedList<Item>& items, const QString& fullName)
{
    for (const Item& item : items)
        if (item.FullName().compare(fullName, Qt::CaseInsensitive) == 0)
            return &item;
    return nullptr;
}

// What a shape's object is, as text: list members of the records compare by identity,
// so the records themselves can not be compared.
QString Columns(const SharedList<ColumnInfo>& columns)
{
    QStringList text;
    for (const ColumnInfo& c : columns)
        text.append(c.Name + u' ' + c.Type + u' ' + c.Computed.value_or(QString()) + u' ' + c.Default.value_or(QString())
                    + (c.Nullable ? QStringLiteral(" null") : QString()) + (c.IsIdentity ? QStringLiteral(" identity") : QString()));
    return text.join(u',');
}
QString Text(const ViewInfo& v) { return v.Definition.value_or(QString()); }
QString Text(const RoutineInfo& r) { return r.Definition.value_or(QString()); }
QString Text(const SynonymInfo& s) { return s.Target; }
QString Text(const UserTypeInfo& u)
{
    return u.BaseType.value_or(QString()) + (u.Nullable ? QStringLiteral(" null ") : QStringLiteral(" ")) + Sql::Schema::Detail::ValueText(u.Description).value_or(QString())
        + u' ' + Columns(u.Columns);
}
QString Text(const TableInfo& t)
{
    QStringList checks;
    for (const CheckConstraintInfo& c : t.CheckConstraints)
        checks.append(c.Definition);
    return t.Name + u' ' + Columns(t.Columns) + u' ' + checks.join(u',');
}

template <typename Item>
bool Differs(const SharedList<Item>& source, const SharedList<Item>& target, const QString& fullName)
{
    const Item* s = Find(source, fullName);
    const Item* t = Find(target, fullName);
    return (s == nullptr) != (t == nullptr) || (s && t && Text(*s) != Text(*t));
}

template <typename Item>
bool OnEither(const SharedList<Item>& source, const SharedList<Item>& target, const QString& fullName)
{
    return Find(source, fullName) || Find(target, fullName);
}

bool Narrows(const QString& from, const QString& to)
{
    static const QList<std::pair<QString, QString>> narrowing = {
        {QStringLiteral("nvarchar(40)"), QStringLiteral("varchar(40)")},
        {QStringLiteral("decimal(12, 4)"), QStringLiteral("decimal(10, 2)")},
        {QStringLiteral("datetime2(7)"), QStringLiteral("date")},
        {QStringLiteral("float"), QStringLiteral("real")},
        {QStringLiteral("decimal(10, 2)"), QStringLiteral("int")},
        {QStringLiteral("money"), QStringLiteral("int")},
        {QStringLiteral("money"), QStringLiteral("decimal(10, 2)")},
    };
    return narrowing.contains({from, to});
}

} // namespace

void DrawShapes(Drawn& side, const GeneratorShares& shares)
{
    ShapeDraw(side, shares).Run();
}

QStringList ShapesHit(const DatabaseSchema& source, const DatabaseSchema& target)
{
    QStringList hit;
    const auto views = [&](const char* name) { return Differs(source.Views, target.Views, QString::fromLatin1(name)); };
    const auto routines = [&](const char* name) { return Differs(source.Routines, target.Routines, QString::fromLatin1(name)); };

    if ((OnEither(source.Views, target.Views, QStringLiteral("dbo.StockReport")) || OnEither(source.Routines, target.Routines, QStringLiteral("dbo.StockOf")))
        && (views("dbo.StockBase") || routines("dbo.StockLevel")))
        hit.append(QStringLiteral("schema-bound code over changed code"));

    if (OnEither(source.Tables, target.Tables, QStringLiteral("dbo.Invoice"))
        && (routines("dbo.TaxRate") || routines("dbo.IsPositive") || Differs(source.Tables, target.Tables, QStringLiteral("dbo.Invoice"))))
        hit.append(QStringLiteral("functions used by a table"));

    if (OnEither(source.UserTypes, target.UserTypes, QStringLiteral("dbo.Basket"))
        && (Differs(source.UserTypes, target.UserTypes, QStringLiteral("dbo.Quantity"))
            || Differs(source.UserTypes, target.UserTypes, QStringLiteral("dbo.Basket"))))
        hit.append(QStringLiteral("alias type inside a table type"));

    if (Differs(source.Synonyms, target.Synonyms, QStringLiteral("dbo.Shelves")) || views("dbo.ShelfNames") || routines("dbo.ShelfCount")
        || routines("dbo.ListShelves"))
        hit.append(QStringLiteral("code over a synonym"));

    const TableInfo* ledger = Find(source.Tables, QStringLiteral("dbo.Ledger"));
    const TableInfo* oldLedger = Find(target.Tables, QStringLiteral("dbo.Ledger"));
    if (ledger && oldLedger && (ledger->Name != oldLedger->Name || ledger->Columns[1].Name != oldLedger->Columns[1].Name)
        && (!oldLedger->CheckConstraints.isEmpty() || Find(target.Views, QStringLiteral("dbo.LedgerTotals"))
            || Find(target.Routines, QStringLiteral("dbo.LedgerSum"))))
        hit.append(QStringLiteral("case-only rename under dependants"));

    const TableInfo* rate = Find(source.Tables, QStringLiteral("dbo.Rate"));
    const TableInfo* oldRate = Find(target.Tables, QStringLiteral("dbo.Rate"));
    if (rate && oldRate && rate->Columns.size() > oldRate->Columns.size())
        hit.append(QStringLiteral("versioned table gaining columns"));
    else if (rate && oldRate && Columns(rate->Columns) != Columns(oldRate->Columns))
        hit.append(QStringLiteral("versioned table losing columns"));

    const TableInfo* measure = Find(source.Tables, QStringLiteral("dbo.Measure"));
    const TableInfo* oldMeasure = Find(target.Tables, QStringLiteral("dbo.Measure"));
    if (measure && oldMeasure) {
        bool lossy = false;
        for (int i = 0; i < measure->Columns.size() && i < oldMeasure->Columns.size(); ++i)
            lossy = lossy || Narrows(oldMeasure->Columns[i].Type, measure->Columns[i].Type)
                || (oldMeasure->Columns[i].Type.startsWith(u"varchar") && oldMeasure->Columns[i].Collation != measure->Columns[i].Collation);
        if (lossy)
            hit.append(QStringLiteral("lossy type change with rows"));
    }
    return hit;
}

} // namespace Tarnwick::Testing::Generator
