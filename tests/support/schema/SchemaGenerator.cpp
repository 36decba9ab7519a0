/*
 * Draws a pair of SQL Server schemas, source and target, from one seed, so a comparison can be
 * tested on databases that share most names but differ in detail. Side builds one half: each step
 * appends objects to lists inherited from Drawn, and later steps look in those lists before they
 * refer to a table, type, schema or principal, so the order of steps matters. Most objects get a
 * Dice of their own, keyed by kind and name. GeneratePair runs Side twice with the same seed and
 * side numbers 0 and 1, then records which shapes the pair shows and may settle on a partial
 * choice, which ChoosesObject later answers for.
 */
#include "support/schema/SchemaGenerator.h"

#include "support/schema/SchemaGeneratorDraw.h"

#include <QHash>

namespace Tarnwick::Testing {

using namespace Generator;

namespace {

// Holds the state of one half while it is drawn. The lists it fills only grow, so an instance is
// good for a single Build; a second call would append every drawn object again. GeneratePair
// therefore makes a fresh temporary for each side.
class Side : public Drawn {
public:
    Side(quint64 seed, int side, const GeneratorShares& shares)
        : Drawn(seed, side)
        , shares_(shares)
    {
    }

    // The steps run in order of need. Schemas checks its owner against the principals, Types needs
    // schema app, Tables needs the types, Views needs the tables, and Routines and Triggers look
    // at what came before them. Permissions comes after all of these because a grant is kept only
    // if its grantee and target exist on this side.
    DatabaseSchema Build()
    {
        Principals();
        Schemas();
        Types();
        Sequences();
        Tables();
        Views();
        Routines();
        Synonyms();
        Triggers();
        Permissions();
        // Runs once the basic objects are in place and before the lists are copied into the
        // result. Moved below the copying, anything it adds to those lists would not reach the
        // returned database.
        DrawShapes(*this, shares_);

        // The names depend on the side alone, so the two halves stay apart by name even when every
        // draw comes out alike.
        DatabaseSchema db = SchemaBuilder::Database(side_ == 0 ? QStringLiteral("src") : QStringLiteral("tgt"),
                                                    side_ == 0 ? QStringLiteral("A") : QStringLiteral("B"))
                                .Properties(SchemaBuilder::DatabaseProps(Collation));
        db.Schemas = SharedList<SchemaInfo>(schemas_);
        db.Principals = SharedList<PrincipalInfo>(principals_);
        db.UserTypes = SharedList<UserTypeInfo>(types_);
        db.Sequences = SharedList<SequenceInfo>(sequences_);
        db.Tables = SharedList<TableInfo>(tables_);
        db.Views = SharedList<ViewInfo>(views_);
        db.Routines = SharedList<RoutineInfo>(routines_);
        db.Synonyms = SharedList<SynonymInfo>(synonyms_);
        db.Triggers = SharedList<TriggerInfo>(triggers_);
        db.Permissions = SharedList<PermissionInfo>(permissions_);
        db.Dependencies = SharedList<DependencyInfo>(dependencies_);
        return db;
    }

private:
    // ---- principals and schemas ------------------------------------------------
    void Principals()
    {
        // Added without a draw. Schemas falls back on dbo as an owner, so it has to be present on
        // both sides.
        principals_.append(SchemaBuilder::SqlUser(QStringLiteral("dbo"), QStringLiteral("sa")).DefaultSchema(QStringLiteral("dbo")));
        // The default schema may be app even if Schemas later leaves that schema out. SQL Server
        // accepts a default schema that does not exist, so no check is made here, and none could
        // be, since the schemas are drawn after the principals.
        if (Dice d = D(QStringLiteral("user app_user")); d.Chance(0.85))
            principals_.append(SchemaBuilder::SqlUser(QStringLiteral("app_user"),
                                                      d.From<QString>({QStringLiteral("app_login"), QStringLiteral("app_login2")}))
                                   .DefaultSchema(d.From<QString>({QStringLiteral("dbo"), QStringLiteral("app")}))
                                   .Described(Describe(d, QStringLiteral("application's user"))));
        // SQL_USER with authentication NONE is how the catalogue shows a user without a login.
        if (Dice d = D(QStringLiteral("user report_user")); d.Chance(0.7))
            principals_.append(SchemaBuilder::Principal(QStringLiteral("report_user"), QStringLiteral("SQL_USER"),
                                                        QStringLiteral("NONE"))
                                   .DefaultSchema(QStringLiteral("dbo")));
        // The backslash means this name is not a regular T-SQL identifier, so a script has to
        // quote it.
        if (Dice d = D(QStringLiteral("user CONTOSO\\ann")); d.Chance(0.4))
            principals_.append(SchemaBuilder::Principal(QStringLiteral("CONTOSO\\ann"), QStringLiteral("WINDOWS_USER"),
                                                        QStringLiteral("WINDOWS"))
                                   .DefaultSchema(QStringLiteral("dbo")));
        if (Dice d = D(QStringLiteral("role readers")); d.Chance(0.85))
            principals_.append(SchemaBuilder::Role(QStringLiteral("readers")).Described(Describe(d, QStringLiteral("readers"))));
        if (Dice d = D(QStringLiteral("role writers")); d.Chance(0.7))
            principals_.append(SchemaBuilder::Role(QStringLiteral("writers")));

        // Memberships, kept from both ends as the catalogue gives them. Writers may sit
        // in readers, never the other way round.
        QHash<QString, QStringList> members;
        // First pass: each principal draws its own roles, and the reverse direction is gathered in
        // the map as it goes. Both directions thus come from a single draw and cannot disagree.
        for (PrincipalInfo& p : principals_) {
            // SQL Server does not let dbo be added to a role, so it draws no memberships.
            if (p.Name == u"dbo")
                continue;
            Dice d = D(QStringLiteral("memberships of ") + p.Name);
            QStringList roles;
            for (const QString& role : {QStringLiteral("readers"), QStringLiteral("writers"), QStringLiteral("db_datareader")}) {
                // Keeps a role out of itself and keeps readers out of writers. As writers may join
                // readers, allowing the other direction too could give a membership cycle, which
                // SQL Server refuses.
                if (role == p.Name || (p.Name == u"readers" && role == u"writers"))
                    continue;
                // A role drawn here must exist on this side, except the fixed db_ roles, which
                // every database has. db_datareader is not in the list of principals, so a
                // membership in it shows only at the member's end.
                if ((HasPrincipal(role) || role.startsWith(u"db_")) && d.Chance(0.4)) {
                    roles.append(role);
                    members[role].append(p.Name);
                }
            }
            p.MemberOf = SharedList<QString>(roles);
        }
        // Needs a second pass because a role can gain members after its own turn. readers stands
        // before writers in the list, so when the first pass handles readers it does not yet know
        // whether writers will join. A role nobody joined gets an empty list.
        for (PrincipalInfo& p : principals_)
            if (p.IsRole())
                p.Members = SharedList<QString>(members.value(p.Name));
    }

    void Schemas()
    {
        // Present on both sides without a draw, because the later steps put objects into dbo
        // without asking whether it exists.
        schemas_.append(SchemaBuilder::SchemaNamed(QStringLiteral("dbo")));
        if (Dice d = D(QStringLiteral("schema app")); d.Chance(0.85)) {
            QString owner = d.From<QString>({QStringLiteral("dbo"), QStringLiteral("app_user"), QStringLiteral("readers")});
            // The drawn owner may be missing on this side. If app_user is drawn but was not
            // created, the schema belongs to dbo instead, so two sides that draw the same owner
            // can still end with different ones.
            if (!HasPrincipal(owner))
                owner = QStringLiteral("dbo");
            SchemaInfo app = SchemaBuilder::SchemaNamed(QStringLiteral("app"), owner).Described(Describe(d, QStringLiteral("application schema")));
            app.ExtendedProperties = Properties(d);
            schemas_.append(app);
        }
        if (Dice d = D(QStringLiteral("schema etl")); d.Chance(0.5))
            schemas_.append(SchemaBuilder::SchemaNamed(QStringLiteral("etl")));
    }

    // ---- types and sequences ---------------------------------------------------
    void Types()
    {
        // The schema test comes first, so without schema app the chance is not drawn and the type
        // is left out. Whatever finds app.Phone later can therefore rely on schema app being
        // there.
        if (Dice d = D(QStringLiteral("type app.Phone")); HasSchema(QStringLiteral("app")) && d.Chance(0.8))
            types_.append(SchemaBuilder::AliasType(QStringLiteral("app"), QStringLiteral("Phone"),
                                                   d.From<QString>({QStringLiteral("nvarchar(20)"), QStringLiteral("varchar(20)")}, 0.15))
                              .Null(d.Chance(0.7))
                              .Described(Describe(d, QStringLiteral("phone number"))));
        if (Dice d = D(QStringLiteral("type dbo.IdList")); d.Chance(0.6)) {
            QList<ColumnInfo> columns{Col(QStringLiteral("Id"), QStringLiteral("int"))};
            if (d.Chance(0.5))
                columns.append(Col(QStringLiteral("Note"), QStringLiteral("nvarchar(10)"), true));
            // The type is made with no columns and given its list afterwards, since the number of
            // columns depends on the draw above.
            UserTypeInfo type = SchemaBuilder::TableType(QStringLiteral("dbo"), QStringLiteral("IdList"), {});
            type.Columns = SharedList<ColumnInfo>(columns);
            types_.append(type);
        }
    }

    void Sequences()
    {
        // One Dice serves the whole sequence: the draw for its existence comes first, and the
        // early return skips the rest.
        Dice d = D(QStringLiteral("sequence dbo.OrderNumbers"));
        if (!d.Chance(0.7))
            return;
        const QString type = d.From<QString>({QStringLiteral("bigint"), QStringLiteral("int")}, 0.1);
        SequenceInfo s = SchemaBuilder::Sequence(QStringLiteral("dbo"), QStringLiteral("OrderNumbers"), type)
                             .Start(d.From<QString>({QStringLiteral("1"), QStringLiteral("1000")}))
                             .Increment(d.From<QString>({QStringLiteral("1"), QStringLiteral("10")}))
                             .Cycle(d.Chance(0.3))
                             .Cache(d.From<OptionalText>({std::nullopt, QStringLiteral("50"), QStringLiteral("NO CACHE")}))
                             .Described(Describe(d, QStringLiteral("order numbers")));
        // An int sequence is built anew so that its bounds are those of int, as SQL Server reports
        // them by default. The values come from the first build and are not drawn again. The
        // assignment replaces the whole object, so a property added to the chain above has to be
        // repeated here or int sequences lose it while bigint ones keep it.
        if (type == u"int")
            s = SchemaBuilder::SequenceBuilder(s.Schema, s.Name, type)
                    .Start(s.Start)
                    .Increment(s.Increment)
                    .Range(QStringLiteral("-2147483648"), QStringLiteral("2147483647"))
                    .Cycle(s.IsCycling)
                    .Cache(s.Cache)
                    .Described(s.Description);
        sequences_.append(s);
    }

    // ---- tables ------------------------------------------------------------------
    TableInfo Table(Dice& d, const QString& schema, const QString& name, const QList<ColumnInfo>& columns,
                    const QList<IndexInfo>& indexes, const QList<CheckConstraintInfo>& checks,
                    const QList<ForeignKeyInfo>& keys)
    {
        TableInfo t = SchemaBuilder::Table(schema, name).Described(Describe(d, QStringLiteral("table ") + name));
        t.Columns = SharedList<ColumnInfo>(columns);
        t.Indexes = SharedList<IndexInfo>(indexes);
        t.CheckConstraints = SharedList<CheckConstraintInfo>(checks);
        t.ForeignKeys = SharedList<ForeignKeyInfo>(keys);
        t.ExtendedProperties = Properties(d);
        // The first outcome leaves the space figures unset, so a table without them is covered
        // too. In both filled sets the second number is the sum of the last two: 16 = 8 + 8 and 72
        // = 40 + 32. Keep that when changing them.
        switch (d.Pick(3)) {
        case 0:
            break;
        case 1:
            t.Space = SchemaBuilder::Space(0, 16, 8, 8);
            break;
        default:
            t.Space = SchemaBuilder::Space(25, 72, 40, 32);
            break;
        }
        return t;
    }

    // Customer has to come before Order, whose foreign key is added only if Customer is already in
    // the list. The other tables do not look at each other, except for the two pairs that are
    // drawn together: Person with Likes, and Price with its history.
    void Tables()
    {
        if (Dice d = D(QStringLiteral("table dbo.Customer")); d.Chance(0.9)) {
            QList<ColumnInfo> columns;
            ColumnInfo id = Col(QStringLiteral("Id"), QStringLiteral("int"));
            id.IsIdentity = true;
            id.IdentitySeed = QStringLiteral("1");
            id.IdentityIncrement = d.From<QString>({QStringLiteral("1"), QStringLiteral("2")}, 0.1);
            columns.append(id);
            ColumnInfo name = Col(QStringLiteral("Name"), d.From<QString>({QStringLiteral("nvarchar(50)"), QStringLiteral("nvarchar(100)")}),
                                  d.Chance(0.5));
            name.Description = Describe(d, QStringLiteral("customer's name"));
            // Name has to stay the second column, because Views copies it by position. Optional
            // columns go after it.
            columns.append(name);
            // The column uses the alias type, so it can be there only if this side has the type. A
            // side without app.Phone has no Phone column either.
            if (Named(types_, QStringLiteral("app.Phone")) && d.Chance(0.7))
                columns.append(Col(QStringLiteral("Phone"), QStringLiteral("app.Phone"), true));
            // Kept in a variable because the unique key further down may name this column only if
            // it was added.
            const bool email = d.Chance(0.7);
            if (email)
                columns.append(Col(QStringLiteral("Email"), QStringLiteral("nvarchar(200)"), true));
            ColumnInfo status = Col(QStringLiteral("Status"), QStringLiteral("int"));
            // Four outcomes for one column: no default, a default with a chosen name, a default
            // with a generated name, and a different value under the chosen name. The first and
            // last change what an insert stores; the middle two differ only in the name.
            switch (d.Pick(4)) {
            case 0:
                break;
            case 1:
                status.Default = QStringLiteral("((0))");
                status.DefaultName = QStringLiteral("DF_Customer_Status");
                break;
            // Imitates the names SQL Server makes up for unnamed defaults, which end in eight hex
            // digits and differ between databases. If both sides land here they have the same
            // default, ((0)), under two different names.
            case 2:
                status.Default = QStringLiteral("((0))");
                status.DefaultName = side_ == 0 ? QStringLiteral("DF__Customer__Statu__1A2B3C4D") : QStringLiteral("DF__Customer__Statu__5E6F7A8B");
                break;
            default:
                status.Default = QStringLiteral("((1))");
                status.DefaultName = QStringLiteral("DF_Customer_Status");
                break;
            }
            columns.append(status);

            QList<IndexInfo> indexes{SchemaBuilder::PrimaryKey(QStringLiteral("PK_Customer"), {QStringLiteral("Id")})};
            // The test for the column comes first, so no key is made on a column that is missing.
            if (email && d.Chance(0.5))
                indexes.append(SchemaBuilder::UniqueKey(QStringLiteral("UQ_Customer_Email"), {QStringLiteral("Email")}));
            // The three indexes share one name, so two sides that draw differently have the same
            // index with another definition. For example, case 1 against case 2 differs only by
            // the included Status column, and case 1 against the last only by the filter.
            switch (d.Pick(4)) {
            case 0:
                break;
            case 1:
                indexes.append(SchemaBuilder::Index(QStringLiteral("IX_Customer_Name"), QStringList{QStringLiteral("Name")}));
                break;
            case 2:
                indexes.append(SchemaBuilder::Index(QStringLiteral("IX_Customer_Name"), {SchemaBuilder::Key(QStringLiteral("Name")),
                                                                                         SchemaBuilder::Include(QStringLiteral("Status"))}));
                break;
            default:
                indexes.append(SchemaBuilder::Index(QStringLiteral("IX_Customer_Name"), QStringList{QStringLiteral("Name")})
                                   .Filter(QStringLiteral("([Name] IS NOT NULL)")));
                break;
            }
            QList<CheckConstraintInfo> checks;
            // 0 gives no constraint, 1 only the lower bound, and anything higher adds the upper
            // bound, all under one name. Status is in every Customer table, so the expression is
            // valid whatever else was drawn.
            if (const int check = d.Pick(3); check > 0)
                checks.append(SchemaBuilder::Check(QStringLiteral("CK_Customer_Status"),
                                                   check == 1 ? QStringLiteral("([Status]>=(0))")
                                                              : QStringLiteral("([Status]>=(0) AND [Status]<(10))")));
            tables_.append(Table(d, QStringLiteral("dbo"), QStringLiteral("Customer"), columns, indexes, checks, {}));
        }

        // Order is a reserved word in T-SQL, so the definitions in Views, Routines and Triggers
        // write it in brackets.
        if (Dice d = D(QStringLiteral("table dbo.Order")); d.Chance(0.85)) {
            QList<ColumnInfo> columns;
            ColumnInfo id = Col(QStringLiteral("Id"), QStringLiteral("int"));
            id.IsIdentity = true;
            id.IdentitySeed = QStringLiteral("1");
            id.IdentityIncrement = QStringLiteral("1");
            columns.append(id);
            // Added without a condition; only its nullability is drawn. The index, the foreign
            // key, the views and the routines below name CustomerId without checking for it.
            columns.append(Col(QStringLiteral("CustomerId"), QStringLiteral("int"), d.Chance(0.3)));
            columns.append(Col(QStringLiteral("Qty"), d.From<QString>({QStringLiteral("int"), QStringLiteral("bigint")})));
            columns.append(Col(QStringLiteral("Price"), d.From<QString>({QStringLiteral("decimal(10, 2)"), QStringLiteral("decimal(12, 2)")})));
            // 0 leaves the column out, 1 and 2 add it, and only 2 sets the flag passed to
            // ComputedAs. The expression reads Qty and Price, which are always added above.
            if (const int total = d.Pick(3); total > 0) {
                ColumnInfo computed = SchemaBuilder::Column(QStringLiteral("Total"), QString())
                                          .ComputedAs(QStringLiteral("([Qty]*[Price])"), total == 2)
                                          .Null();
                // A computed column takes its type from its expression, so no base type may remain
                // on it.
                computed.BaseType.reset();
                columns.append(computed);
            }
            if (d.Chance(0.6))
                columns.append(Col(QStringLiteral("Note"), QStringLiteral("nvarchar(100)"), true));
            QList<IndexInfo> indexes{SchemaBuilder::PrimaryKey(QStringLiteral("PK_Order"), {QStringLiteral("Id")})};
            if (d.Chance(0.6))
                indexes.append(SchemaBuilder::Index(QStringLiteral("IX_Order_Customer"), QStringList{QStringLiteral("CustomerId")}));
            QList<ForeignKeyInfo> keys;
            // The key is made only if this side has the table it points to. With Customer on side
            // A but not on side B, the key can appear on A alone, even if the rest of Order is the
            // same.
            if (Named(tables_, QStringLiteral("dbo.Customer")) && d.Chance(0.8)) {
                SchemaBuilder::ForeignKeyBuilder key = SchemaBuilder::ForeignKey(
                    QStringLiteral("FK_Order_Customer"), {QStringLiteral("CustomerId")}, QStringLiteral("dbo"),
                    QStringLiteral("Customer"), {QStringLiteral("Id")});
                // The builder is a named variable here, so these calls change it in place, and it
                // becomes the finished key when it is appended.
                key.OnDelete(d.From<QString>({QStringLiteral("NO_ACTION"), QStringLiteral("CASCADE")}));
                // Both flags are set together because SQL Server marks a disabled foreign key as
                // not trusted too.
                if (d.Chance(0.15))
                    key.Disabled().NotTrusted();
                keys.append(key);
            }
            QList<CheckConstraintInfo> checks;
            if (d.Chance(0.5))
            {
                CheckConstraintInfo check = SchemaBuilder::Check(QStringLiteral("CK_Order_Qty"), QStringLiteral("([Qty]>(0))"));
                check.IsDisabled = d.Chance(0.2);
                checks.append(check);
            }
            tables_.append(Table(d, QStringLiteral("dbo"), QStringLiteral("Order"), columns, indexes, checks, keys));
        }

        // As with the alias type, the schema is tested before any draw, so a side without app has
        // no Item table.
        if (Dice d = D(QStringLiteral("table app.Item")); HasSchema(QStringLiteral("app")) && d.Chance(0.8)) {
            ColumnInfo label = Col(QStringLiteral("Label"), QStringLiteral("nvarchar(50)"), true);
            // An empty optional means the column is not masked. The other two values are masking
            // functions in T-SQL's own spelling.
            label.MaskingFunction = d.From<OptionalText>({std::nullopt, QStringLiteral("default()"),
                                                          QStringLiteral("partial(1, \"xx\", 0)")});
            QList<ColumnInfo> columns{Col(QStringLiteral("Code"), QStringLiteral("nvarchar(20)")), label,
                                      Col(QStringLiteral("Price"), QStringLiteral("money"))};
            QList<IndexInfo> indexes{SchemaBuilder::PrimaryKey(
                QStringLiteral("PK_Item"), {QStringLiteral("Code")},
                d.From<QString>({QStringLiteral("CLUSTERED"), QStringLiteral("NONCLUSTERED")}))};
            tables_.append(Table(d, QStringLiteral("app"), QStringLiteral("Item"), columns, indexes, {}, {}));
        }

        if (Dice d = D(QStringLiteral("table dbo.Note")); d.Chance(0.6)) {
            // The two spellings differ only in case, while the Dice key stays the same for both.
            // This gives pairs whose table names match only when case is ignored; the Body column
            // below does the same for column names.
            const QString tableName = d.From<QString>({QStringLiteral("Note"), QStringLiteral("note")}, 0.15);
            ColumnInfo created = Col(QStringLiteral("Created"), QStringLiteral("datetime2(7)"));
            if (d.Chance(0.6)) {
                created.Default = QStringLiteral("(sysdatetime())");
                created.DefaultName = QStringLiteral("DF_Note_Created");
            }
            QList<ColumnInfo> columns{Col(QStringLiteral("Id"), QStringLiteral("int")),
                                      Col(d.From<QString>({QStringLiteral("Body"), QStringLiteral("BODY")}, 0.15),
                                          QStringLiteral("nvarchar(max)"), true),
                                      created};
            if (d.Chance(0.4))
                columns.append(Col(QStringLiteral("Author"), QStringLiteral("nvarchar(50)"), d.Chance(0.5)));
            // No indexes, checks or keys are passed, so this table is a plain heap.
            tables_.append(Table(d, QStringLiteral("dbo"), tableName, columns, {}, {}, {}));
        }

        if (Dice d = D(QStringLiteral("table etl.Load")); HasSchema(QStringLiteral("etl")) && d.Chance(0.8)) {
            ColumnInfo batch = Col(QStringLiteral("Batch"), QStringLiteral("uniqueidentifier"));
            // The row GUID mark is drawn, while the newid() default is fixed, so sides that both
            // have this table can differ in the mark alone.
            batch.IsRowGuid = d.Chance(0.5);
            batch.Default = QStringLiteral("(newid())");
            batch.DefaultName = QStringLiteral("DF_Load_Batch");
            tables_.append(Table(d, QStringLiteral("etl"), QStringLiteral("Load"),
                                 {Col(QStringLiteral("Id"), QStringLiteral("int")), batch}, {}, {}, {}));
        }

        // A node table and an edge table between its rows.
        if (Dice d = D(QStringLiteral("table dbo.Person")); d.Chance(0.5)) {
            TableInfo person = Table(d, QStringLiteral("dbo"), QStringLiteral("Person"),
                                     {Col(QStringLiteral("Name"), QStringLiteral("nvarchar(50)"), d.Chance(0.5))}, {}, {}, {});
            // The table helper knows nothing of graph tables, so the kind is set on the result
            // before it goes into the list.
            person.Kind = TableKind::Node;
            tables_.append(person);
            // Nested inside the branch for Person, so there is no edge table without the node
            // table it connects. It has a Dice of its own, which is also the one passed to the
            // table helper.
            if (Dice e = D(QStringLiteral("table dbo.Likes")); e.Chance(0.7)) {
                QList<ColumnInfo> columns;
                // The list may stay empty. SQL Server allows an edge table with no columns of its
                // own, though a node table needs at least one.
                if (e.Chance(0.5))
                    columns.append(Col(QStringLiteral("Since"), QStringLiteral("date"), true));
                TableInfo likes = Table(e, QStringLiteral("dbo"), QStringLiteral("Likes"), columns, {}, {}, {});
                likes.Kind = TableKind::Edge;
                if (e.Chance(0.7)) {
                    // Both ends of the connection are dbo.Person, which is sure to exist inside
                    // this branch.
                    EdgeConstraintInfo constraint = SchemaBuilder::EdgeConstraint(
                        QStringLiteral("EC_Likes"), {SchemaBuilder::Connection(QStringLiteral("dbo"), QStringLiteral("Person"),
                                                                               QStringLiteral("dbo"), QStringLiteral("Person"))});
                    constraint.OnDelete = e.From<QString>({QStringLiteral("NO_ACTION"), QStringLiteral("CASCADE")});
                    likes.EdgeConstraints = SharedList<EdgeConstraintInfo>({constraint});
                }
                tables_.append(likes);
            }
        }

        // A system-versioned table with its history table, as SQL Server makes them.
        if (Dice d = D(QStringLiteral("table dbo.Price")); d.Chance(0.5)) {
            // The two period columns carry the generated-always marks that a system-versioned
            // table needs. Neither is nullable, as SQL Server requires of period columns.
            ColumnInfo from = Col(QStringLiteral("ValidFrom"), QStringLiteral("datetime2(7)"));
            from.GeneratedAlways = QStringLiteral("AS_ROW_START");
            ColumnInfo to = Col(QStringLiteral("ValidTo"), QStringLiteral("datetime2(7)"));
            to.GeneratedAlways = QStringLiteral("AS_ROW_END");
            QList<ColumnInfo> columns{Col(QStringLiteral("Id"), QStringLiteral("int")),
                                      Col(QStringLiteral("Amount"), d.From<QString>({QStringLiteral("money"), QStringLiteral("decimal(10, 2)")})),
                                      from, to};
            // The primary key is not left to chance, since SQL Server does not allow system
            // versioning on a table without one.
            TableInfo price = Table(d, QStringLiteral("dbo"), QStringLiteral("Price"), columns,
                                    {SchemaBuilder::PrimaryKey(QStringLiteral("PK_Price"), {QStringLiteral("Id")})}, {}, {});
            price.TemporalType = QStringLiteral("SYSTEM_VERSIONED_TEMPORAL_TABLE");
            // Has to match the schema and name given to the history table below, since this text
            // is what links the two.
            price.HistoryTable = QStringLiteral("dbo.PriceHistory");
            tables_.append(price);
            QList<ColumnInfo> plain;
            // The loop takes each column by value on purpose: the mark is cleared on the copy
            // only. Copying also makes the history follow the drawn type of Amount, so if Price
            // has decimal(10, 2) the history has it as well, as SQL Server demands of the pair.
            for (ColumnInfo column : columns) {
                column.GeneratedAlways.reset();
                plain.append(column);
            }
            // Built directly and not through the table helper, so it has no description, extended
            // properties or space figures of its own and needs no draw. It is added whenever Price
            // is.
            TableInfo history = SchemaBuilder::Table(QStringLiteral("dbo"), QStringLiteral("PriceHistory"));
            history.Columns = SharedList<ColumnInfo>(plain);
            history.TemporalType = QStringLiteral("HISTORY_TABLE");
            tables_.append(history);
        }
    }

    // ---- code --------------------------------------------------------------------
    void Views()
    {
        // The pointer leads into the list of tables and is used again below for the Name column.
        // Nothing in this block may append to that list, or the pointer could be left dangling.
        if (const TableInfo* customer = Named(tables_, QStringLiteral("dbo.Customer"))) {
            Dice d = D(QStringLiteral("view dbo.CustomerNames"));
            if (d.Chance(0.8)) {
                // 0 is the plain view, 1 adds SCHEMABINDING and 2 adds a WHERE clause. The same
                // number drives the text and the schema-bound flag below, so the two agree; a new
                // variant has to be fitted into both.
                const int variant = d.Pick(3);
                const QString head = QStringLiteral("CREATE VIEW [dbo].[CustomerNames]")
                    + (variant == 1 ? QStringLiteral("\nWITH SCHEMABINDING") : QString());
                const QString body = variant == 2 ? QStringLiteral("\nAS\nSELECT [Id], [Name] FROM [dbo].[Customer] WHERE [Status] > 0")
                                                  : QStringLiteral("\nAS\nSELECT [Id], [Name] FROM [dbo].[Customer]");
                ViewInfo view = SchemaBuilder::View(QStringLiteral("dbo"), QStringLiteral("CustomerNames"), head + body)
                                    .SchemaBound(variant == 1)
                                    .Settings(!d.Chance(0.1), true)
                                    .Described(Describe(d, QStringLiteral("customer names")));
                // Starts from the table's own column so that its type and nullability follow what
                // was drawn there, such as nvarchar(100) and nullable. The description, extended
                // properties and default belong to the table's column and not to the view's, so
                // they are replaced or cleared.
                ColumnInfo name = customer->Columns[1];
                name.Description = Describe(d, QStringLiteral("name column"));
                name.ExtendedProperties = {};
                name.Default.reset();
                name.DefaultName.reset();
                view.Columns = SharedList<ColumnInfo>({Col(QStringLiteral("Id"), QStringLiteral("int")), name});
                views_.append(view);
                Depends(QStringLiteral("dbo.CustomerNames"), QStringLiteral("dbo"), QStringLiteral("Customer"), QStringLiteral("USER_TABLE"));
            }
        }
        if (Named(tables_, QStringLiteral("dbo.Order"))) {
            Dice d = D(QStringLiteral("view dbo.OrderTotals"));
            if (d.Chance(0.7)) {
                const int variant = d.Pick(3);
                const QString bound = QStringLiteral(
                    "CREATE VIEW [dbo].[OrderTotals] WITH SCHEMABINDING AS SELECT [CustomerId], COUNT_BIG(*) AS [Orders] "
                    "FROM [dbo].[Order] GROUP BY [CustomerId]");
                // Variant 2 is variant 0 with a comment line in front, so those two differ in text
                // but not in meaning. Variant 1 drops the schema binding and counts with COUNT(*),
                // which is why the flag below is set for the other two.
                const QString definition = variant == 0 ? bound
                    : variant == 1 ? QStringLiteral("CREATE VIEW [dbo].[OrderTotals] AS SELECT [CustomerId], COUNT(*) AS [Orders] "
                                                    "FROM [dbo].[Order] GROUP BY [CustomerId]")
                                   : QStringLiteral("-- totals per customer\n") + bound;
                ViewInfo view = SchemaBuilder::View(QStringLiteral("dbo"), QStringLiteral("OrderTotals"), definition)
                                    .SchemaBound(variant != 1);
                view.Columns = SharedList<ColumnInfo>({Col(QStringLiteral("CustomerId"), QStringLiteral("int"), true),
                                                       Col(QStringLiteral("Orders"), QStringLiteral("bigint"))});
                views_.append(view);
                Depends(QStringLiteral("dbo.OrderTotals"), QStringLiteral("dbo"), QStringLiteral("Order"), QStringLiteral("USER_TABLE"));
            }
        }
        // This view reads another view, so it has to come after the block that may add
        // CustomerNames. It makes a chain, BigCustomers on CustomerNames on Customer, in which the
        // order of creating and dropping matters.
        if (Named(views_, QStringLiteral("dbo.CustomerNames"))) {
            Dice d = D(QStringLiteral("view dbo.BigCustomers"));
            if (d.Chance(0.6)) {
                const QString limit = d.From<QString>({QStringLiteral("10"), QStringLiteral("100")});
                ViewInfo view = SchemaBuilder::View(QStringLiteral("dbo"), QStringLiteral("BigCustomers"),
                                                    QStringLiteral("CREATE VIEW [dbo].[BigCustomers] AS SELECT [Id] FROM [dbo].[CustomerNames] WHERE [Id] > ")
                                                        + limit);
                view.Columns = SharedList<ColumnInfo>({Col(QStringLiteral("Id"), QStringLiteral("int"))});
                views_.append(view);
                Depends(QStringLiteral("dbo.BigCustomers"), QStringLiteral("dbo"), QStringLiteral("CustomerNames"), QStringLiteral("VIEW"));
            }
        }
    }

    void Routines()
    {
        if (Named(tables_, QStringLiteral("dbo.Order"))) {
            if (Dice d = D(QStringLiteral("function dbo.OrderCount")); d.Chance(0.8)) {
                // 0 and 1 are scalar functions that differ by one condition; 2 is an inline
                // table-valued function of the same name. ALTER FUNCTION cannot turn one kind into
                // the other, so a pair that draws 1 and 2 differs in more than its text.
                const int variant = d.Pick(3);
                const QString head = QStringLiteral("CREATE FUNCTION [dbo].[OrderCount](@CustomerId int)");
                RoutineInfo f;
                if (variant < 2) {
                    f = SchemaBuilder::Function(QStringLiteral("dbo"), QStringLiteral("OrderCount"),
                                                head + QStringLiteral(" RETURNS int AS BEGIN RETURN (SELECT COUNT(*) FROM [dbo].[Order] WHERE [CustomerId] = @CustomerId")
                                                    + (variant == 1 ? QStringLiteral(" AND [Qty] > 0") : QString()) + QStringLiteral(") END"));
                } else {
                    f = SchemaBuilder::RoutineBuilder(QStringLiteral("dbo"), QStringLiteral("OrderCount"),
                                                      QStringLiteral("SQL_INLINE_TABLE_VALUED_FUNCTION"),
                                                      head + QStringLiteral(" RETURNS TABLE AS RETURN SELECT COUNT(*) AS [N] FROM [dbo].[Order] WHERE [CustomerId] = @CustomerId"));
                    // Only the table-valued form returns a row set, so only it gets result
                    // columns. The parameter and description below are common to both forms.
                    f.Columns = SharedList<ColumnInfo>({Col(QStringLiteral("N"), QStringLiteral("int"), true)});
                }
                ParameterInfo parameter = SchemaBuilder::Parameter(QStringLiteral("@CustomerId"))
                                              .Described(Describe(d, QStringLiteral("customer")));
                f.Parameters = SharedList<ParameterInfo>({parameter});
                f.Description = Describe(d, QStringLiteral("order count"));
                routines_.append(f);
                Depends(QStringLiteral("dbo.OrderCount"), QStringLiteral("dbo"), QStringLiteral("Order"), QStringLiteral("USER_TABLE"));
            }
            if (Dice d = D(QStringLiteral("procedure dbo.AddOrder")); d.Chance(0.8)) {
                const int variant = d.Pick(3);
                // The insert names only columns that every drawn Order table has. Id is an
                // identity, Total is computed and Note is nullable, so they can be left out
                // whether or not the optional ones are there.
                const QString body = QStringLiteral(" [dbo].[AddOrder] @CustomerId int, @Qty int\nAS\n")
                    + (variant == 1 ? QStringLiteral("SET NOCOUNT ON;\n") : QString())
                    + QStringLiteral("INSERT INTO [dbo].[Order] ([CustomerId], [Qty], [Price]) VALUES (@CustomerId, @Qty, 0)");
                // Variant 2 changes only the case and spacing of the header, and variant 1 adds a
                // real statement to the body. Against variant 0, the first is a difference in
                // layout and the second one in code.
                RoutineInfo p = SchemaBuilder::Procedure(QStringLiteral("dbo"), QStringLiteral("AddOrder"),
                                                         (variant == 2 ? QStringLiteral("create   procedure") : QStringLiteral("CREATE PROCEDURE")) + body)
                                    .Settings(true, !d.Chance(0.15));
                p.Parameters = SharedList<ParameterInfo>({SchemaBuilder::Parameter(QStringLiteral("@CustomerId")),
                                                          SchemaBuilder::Parameter(QStringLiteral("@Qty"))});
                routines_.append(p);
                Depends(QStringLiteral("dbo.AddOrder"), QStringLiteral("dbo"), QStringLiteral("Order"), QStringLiteral("USER_TABLE"));
            }
        }
        // The parameter is declared with the alias type, so the procedure depends on that type and
        // not on a table. The type exists only where schema app does, so the schema needs no test
        // of its own.
        if (Named(types_, QStringLiteral("app.Phone"))) {
            if (Dice d = D(QStringLiteral("procedure app.FindByPhone")); d.Chance(0.7)) {
                // The two texts differ only in CREATE against CREATE OR ALTER, which define the
                // same procedure.
                const int variant = d.Pick(2);
                RoutineInfo p = SchemaBuilder::Procedure(
                    QStringLiteral("app"), QStringLiteral("FindByPhone"),
                    (variant == 0 ? QStringLiteral("CREATE PROCEDURE") : QStringLiteral("CREATE OR ALTER PROCEDURE"))
                        + QStringLiteral(" [app].[FindByPhone] @Phone app.Phone AS SELECT @Phone AS [Phone]"));
                p.Parameters = SharedList<ParameterInfo>({SchemaBuilder::Parameter(QStringLiteral("@Phone"), QStringLiteral("app.Phone"))});
                routines_.append(p);
                Depends(QStringLiteral("app.FindByPhone"), QStringLiteral("app"), QStringLiteral("Phone"), QStringLiteral("TYPE"));
            }
        }
    }

    void Synonyms()
    {
        Dice d = D(QStringLiteral("synonym dbo.Customers"));
        if (!d.Chance(0.6))
            return;
        // The target is not checked against the drawn tables. SQL Server resolves a synonym only
        // when it is used, so it may point to a table this side lacks, or to another database as
        // the last choice does.
        synonyms_.append(SchemaBuilder::Synonym(QStringLiteral("dbo"), QStringLiteral("Customers"),
                                                d.From<QString>({QStringLiteral("[dbo].[Customer]"), QStringLiteral("[dbo].[Order]"),
                                                                 QStringLiteral("[Archive].[dbo].[Customer]")}))
                             .Described(Describe(d, QStringLiteral("customers"))));
    }

    void Triggers()
    {
        if (Named(tables_, QStringLiteral("dbo.Order"))) {
            if (Dice d = D(QStringLiteral("trigger dbo.Order_Audit")); d.Chance(0.6)) {
                // Both bodies do the same thing; they differ in line breaks and in the BEGIN and
                // END around the statement.
                const QString body = d.From<QString>({QStringLiteral("\nAS\nSET NOCOUNT ON"), QStringLiteral(" AS BEGIN SET NOCOUNT ON; END")});
                TriggerInfo t = SchemaBuilder::Trigger(QStringLiteral("dbo"), QStringLiteral("Order_Audit"), QStringLiteral("dbo.Order"),
                                                       {QStringLiteral("INSERT")},
                                                       QStringLiteral("CREATE TRIGGER [dbo].[Order_Audit] ON [dbo].[Order] AFTER INSERT") + body)
                                    .Described(Describe(d, QStringLiteral("audit")));
                t.IsDisabled = d.Chance(0.2);
                triggers_.append(t);
            }
        }
        if (Named(views_, QStringLiteral("dbo.CustomerNames"))) {
            if (Dice d = D(QStringLiteral("trigger dbo.CustomerNames_Insert")); d.Chance(0.5)) {
                // A trigger on a view has to be INSTEAD OF, since T-SQL allows AFTER triggers only
                // on tables. The text and the builder call both say so and must be changed
                // together.
                TriggerInfo t = SchemaBuilder::Trigger(
                                    QStringLiteral("dbo"), QStringLiteral("CustomerNames_Insert"), QStringLiteral("dbo.CustomerNames"),
                                    {QStringLiteral("INSERT")},
                                    QStringLiteral("CREATE TRIGGER [dbo].[CustomerNames_Insert] ON [dbo].[CustomerNames] INSTEAD OF INSERT AS ")
                                        + d.From<QString>({QStringLiteral("SET NOCOUNT ON"), QStringLiteral("RETURN")}))
                                    .InsteadOf();
                triggers_.append(t);
            }
        }
        if (Dice d = D(QStringLiteral("trigger Ddl_Log")); d.Chance(0.5)) {
            // A database trigger belongs to no table or schema, so nothing has to exist before it
            // is drawn. The character added at the end closes the quoted text of the PRINT
            // statement.
            TriggerInfo t = SchemaBuilder::DatabaseTrigger(
                QStringLiteral("Ddl_Log"), {QStringLiteral("CREATE_TABLE")},
                QStringLiteral("CREATE TRIGGER [Ddl_Log] ON DATABASE FOR CREATE_TABLE AS PRINT '")
                    + d.From<QString>({QStringLiteral("made"), QStringLiteral("table made")}) + u'\'');
            t.IsDisabled = d.Chance(0.2);
            triggers_.append(t);
        }
    }

    void Permissions()
    {
        // Draws the state of one permission and adds it only if everything it refers to is on this
        // side. The key becomes part of the Dice key, so each call needs its own; with a repeated
        // key two permissions would share one.
        const auto grant = [&](const QString& key, const QString& grantee, const QString& permission, const QString& kind,
                               const OptionalText& target, const OptionalText& column, const QStringList& states) {
            Dice d = D(QStringLiteral("permission ") + key);
            const QString state = d.From(states);
            // An empty state stands for no permission at all, which is how a grant can be on one
            // side only. public is let through by name because it is not among the drawn
            // principals, though every database has it.
            if (state.isEmpty() || (!HasPrincipal(grantee) && grantee != u"public"))
                return;
            // Dereferences the target without testing it, so a call for an object or a schema has
            // to pass one. Only the DATABASE calls leave it empty, and they match neither test.
            if (kind == u"OBJECT_OR_COLUMN" && !HasObject(*target))
                return;
            if (kind == u"SCHEMA" && !HasSchema(*target))
                return;
            permissions_.append(PermissionInfo{grantee, permission, state, kind, target, column});
        };
        const QString none;
        const QString object = QStringLiteral("OBJECT_OR_COLUMN");
        grant(QStringLiteral("1"), QStringLiteral("readers"), QStringLiteral("SELECT"), object, QStringLiteral("dbo.Customer"),
              std::nullopt, {none, QStringLiteral("GRANT"), QStringLiteral("DENY")});
        // A permission on a single column. Name is in every Customer table, so checking for the
        // table is enough.
        grant(QStringLiteral("2"), QStringLiteral("report_user"), QStringLiteral("SELECT"), object, QStringLiteral("dbo.Customer"),
              QStringLiteral("Name"), {none, QStringLiteral("GRANT")});
        grant(QStringLiteral("3"), QStringLiteral("writers"), QStringLiteral("INSERT"), object, QStringLiteral("dbo.Order"), std::nullopt,
              {none, QStringLiteral("GRANT"), QStringLiteral("GRANT_WITH_GRANT_OPTION")});
        // Applies to the whole schema, so it depends on schema app being there and not on any
        // object inside it.
        grant(QStringLiteral("4"), QStringLiteral("app_user"), QStringLiteral("EXECUTE"), QStringLiteral("SCHEMA"), QStringLiteral("app"),
              std::nullopt, {none, QStringLiteral("GRANT")});
        grant(QStringLiteral("5"), QStringLiteral("app_user"), QStringLiteral("CONNECT"), QStringLiteral("DATABASE"), std::nullopt,
              std::nullopt, {QStringLiteral("GRANT"), none});
        grant(QStringLiteral("6"), QStringLiteral("readers"), QStringLiteral("VIEW DEFINITION"), QStringLiteral("DATABASE"), std::nullopt,
              std::nullopt, {none, QStringLiteral("GRANT")});
        grant(QStringLiteral("7"), QStringLiteral("app_user"), QStringLiteral("EXECUTE"), object, QStringLiteral("dbo.AddOrder"),
              std::nullopt, {none, QStringLiteral("GRANT")});
        grant(QStringLiteral("8"), QStringLiteral("readers"), QStringLiteral("SELECT"), object, QStringLiteral("dbo.CustomerNames"),
              std::nullopt, {none, QStringLiteral("GRANT")});
        // The target here is the synonym, not the table Customer, so it can be granted even if the
        // table is missing.
        grant(QStringLiteral("9"), QStringLiteral("readers"), QStringLiteral("SELECT"), object, QStringLiteral("dbo.Customers"),
              std::nullopt, {none, QStringLiteral("GRANT")});
        // On a sequence, UPDATE is the permission that allows NEXT VALUE FOR.
        grant(QStringLiteral("10"), QStringLiteral("writers"), QStringLiteral("UPDATE"), object, QStringLiteral("dbo.OrderNumbers"),
              std::nullopt, {none, QStringLiteral("GRANT")});
        grant(QStringLiteral("11"), QStringLiteral("public"), QStringLiteral("SELECT"), object, QStringLiteral("dbo.BigCustomers"),
              std::nullopt, {none, QStringLiteral("GRANT")});
    }

    // Read only when the shapes are drawn. The chances written in the methods above are fixed and
    // do not follow these shares.
    GeneratorShares shares_;
};

} // namespace

// Gives every share the same value. They are filled by position, so a field added to the struct
// needs another entry here to receive the share as well.
GeneratorShares GeneratorShares::All(double share)
{
    return GeneratorShares{share, share, share, share, share, share, share, share};
}

// Tells whether an object belongs to the partial choice, by hashing and not by a stored list, so
// the same pair gives the same answer at every call and for both sides. The name is lowered first,
// so Note and note are chosen or left out together.
bool GeneratedPair::ChoosesObject(const QString& kind, const QString& name) const
{
    // A share of zero or less means no partial choice was made, and then every object counts as
    // chosen.
    if (ChosenShare <= 0)
        return true;
    // The remainder lies between 0 and 999 and is held against the share in thousandths. With a
    // share of 0.3 the limit is 300, so 299 is chosen and 300 is not.
    return double(Mix(Seed, QStringLiteral("choose ") + kind + u' ' + name.toLower()) % 1000) < ChosenShare * 1000;
}

// The result depends only on the seed and the shares, so a failing pair can be made again from
// those two.
GeneratedPair GeneratePair(quint64 seed, const GeneratorShares& shares)
{
    GeneratedPair pair;
    pair.Source = Side(seed, 0, shares).Build();
    pair.Target = Side(seed, 1, shares).Build();
    pair.Seed = seed;
    // Looks at both finished halves, so it has to follow the two builds. It also assigns the list
    // afresh, so the name appended below must come later or it would be overwritten.
    pair.Shapes = ShapesHit(pair.Source, pair.Target);
    // This choice concerns the pair and not one half, so it is drawn once, with side 0. If the
    // chance fails, ChosenShare keeps its initial value and no shape name is added.
    if (Dice d(seed, 0, QStringLiteral("partial choice")); d.Chance(shares.PartialChoices, 0)) {
        pair.ChosenShare = d.From<double>({0.3, 0.5, 0.7}, 0);
        pair.Shapes.append(QStringLiteral("partial choice"));
    }
    return pair;
}

} // namespace Tarnwick::Testing
