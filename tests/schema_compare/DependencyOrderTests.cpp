// The order of objects that use each other, as the planner makes and drops them.

#include "schema_compare/DependencyOrder.h"

#include "support/schema/SchemaBuilder.h"

#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

QStringList NamesInOrder(const QList<OrderItem>& items, const NameRules& rules = NameRules())
{
    QStringList names;
    for (const qsizetype i : UsedFirst(items, rules))
        names.append(items[i].Name);
    return names;
}

} // namespace

TEST(DependencyOrder, WhatIsUsedComesFirst)
{
    using K = SchemaObjectKind;
    const struct {
        const char* Name;
        QList<OrderItem> Items;
        QStringList Expected;
    } cases[] = {
        {"kind, then name ignoring case, when nothing waits",
         {{K::Procedure, "dbo.a", {}}, {K::View, "dbo.B", {}}, {K::View, "dbo.a", {}}},
         {"dbo.a", "dbo.B", "dbo.a"}},
        {"a chain against the names' order",
         {{K::View, "dbo.A", {"dbo.B"}}, {K::View, "dbo.B", {"dbo.C"}}, {K::View, "dbo.C", {}}},
         {"dbo.C", "dbo.B", "dbo.A"}},
        {"a procedure used by a view, named in another case",
         {{K::View, "dbo.V", {"DBO.F"}}, {K::Function, "dbo.F", {}}},
         {"dbo.F", "dbo.V"}},
        {"uses outside the items and of itself are ignored",
         {{K::View, "dbo.A", {"dbo.T", "dbo.A"}}, {K::View, "dbo.B", {}}},
         {"dbo.A", "dbo.B"}},
        {"a cycle: the first in order goes first",
         {{K::View, "dbo.B", {"dbo.A"}}, {K::View, "dbo.A", {"dbo.B"}}, {K::View, "dbo.C", {"dbo.A"}}},
         {"dbo.A", "dbo.B", "dbo.C"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamesInOrder(c.Items), c.Expected) << c.Name;

    // Where case counts, DBO.F is another object, so the view does not wait for it.
    EXPECT_EQ(NamesInOrder({{SchemaObjectKind::Function, "dbo.Z", {}}, {SchemaObjectKind::Function, "dbo.F", {"DBO.Z"}}},
                           NameRules(false)),
              QStringList({"dbo.F", "dbo.Z"}));
}

TEST(DependencyOrder, TheGraphReadsUsesAndUsersFromTheDependencyList)
{
    const DatabaseSchema schema
        = Database().Dependencies({Dependency("dbo.V", "dbo", "T"), Dependency("dbo.V", "dbo", "F"),
                                   Dependency("dbo.T", "dbo", "f"), Dependency("dbo.W", std::nullopt, "T"),
                                   Dependency("dbo.X", "dbo", "T").Database(QStringLiteral("other"))});
    const DependencyGraph graph(schema, NameRules());
    EXPECT_EQ(graph.LocalUsesOf("dbo.V"), QStringList({"dbo.T", "dbo.F"}));
    EXPECT_EQ(graph.UsersOf("DBO.F"), QStringList({"dbo.V", "dbo.T"}));
    EXPECT_EQ(graph.UsersOf("dbo.T"), QStringList({"dbo.V"}));
    EXPECT_TRUE(graph.LocalUsesOf("dbo.W").isEmpty());
    EXPECT_EQ(graph.UsesOf("dbo.W").size(), 1);
}
