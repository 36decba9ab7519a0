#include "schema_compare/SchemaCompareOptions.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using Tarnwick::Core::SharedList;

TEST(SchemaCompareOptions, TableRowsInOrderWithExactKeysAndLabels)
{
    struct Row {
        const char16_t *name, *key, *text;
        bool value;
    };
    const Row expected[] = {
        {u"IgnoreWhiteSpace", u"whitespace", u"Ignore spaces and line breaks in code", true},
        {u"IgnoreComments", u"comments", u"Ignore comments in code", false},
        {u"IgnoreCase", u"case", u"Ignore upper and lower case in names and code", false},
        {u"IgnoreBrackets", u"brackets", u"Ignore square brackets around names in code", false},
        {u"IgnoreColumnOrder", u"column-order", u"Ignore the order of a table's columns", true},
        {u"IgnoreCollations", u"collations", u"Ignore column collations", false},
        {u"IgnoreSystemNames", u"system-names", u"Ignore names SQL Server made up for keys and constraints", true},
        {u"IgnoreIdentitySeed", u"identity-seed", u"Ignore identity start and step", false},
        {u"IgnoreFileGroups", u"filegroups", u"Ignore filegroups", true},
        {u"IgnoreExtendedProperties", u"extended-properties", u"Ignore descriptions and extended properties", false},
        {u"IgnorePermissions", u"permissions", u"Ignore permissions", false},
        {u"IgnoreRoleMembers", u"role-members", u"Ignore role memberships", false},
        {u"IgnoreSynonymDatabase", u"synonym-database", u"Ignore the server and database a synonym points to", true},
        {u"IgnoreMasking", u"masking", u"Ignore data masking", false},
    };
    const auto& choices = SchemaCompareOptions::Choices();
    ASSERT_EQ(choices.size(), std::size(expected));
    const SchemaCompareOptions defaults;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const SchemaCompareChoice& c = choices[i];
        EXPECT_EQ(c.Name, QString::fromUtf16(expected[i].name));
        EXPECT_EQ(c.Key, QString::fromUtf16(expected[i].key));
        EXPECT_EQ(c.Text, QString::fromUtf16(expected[i].text));
        EXPECT_EQ(c.Default, expected[i].value) << c.Name.toStdString();
        EXPECT_EQ(c.Get(defaults), c.Default) << c.Name.toStdString();
    }
    EXPECT_EQ(&SchemaCompareOptions::Choices(), &choices);
}

TEST(SchemaCompareOptions, EachSetChangesOnlyItsOwnFlagAndKeepsPatternLists)
{
    SchemaCompareOptions base;
    base.Include = SharedList<QString>{u"dbo.*"_qs};
    base.Exclude = SharedList<QString>{u"*.tmp"_qs};
    const auto& choices = SchemaCompareOptions::Choices();
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const SchemaCompareOptions flipped = choices[i].Set(base, !choices[i].Get(base));
        EXPECT_NE(flipped, base) << choices[i].Name.toStdString();
        EXPECT_EQ(flipped.Include, base.Include);
        EXPECT_EQ(flipped.Exclude, base.Exclude);
        for (qsizetype j = 0; j < choices.size(); ++j)
            EXPECT_EQ(choices[j].Get(flipped), choices[j].Get(base) != (i == j))
                << choices[i].Name.toStdString() << " touched " << choices[j].Name.toStdString();
        EXPECT_EQ(choices[i].Set(base, choices[i].Get(base)), base);
    }
}

TEST(SchemaCompareOptions, ApplyingDefaultsRestoresFlagsAndKeepsLists)
{
    SchemaCompareOptions options;
    options.Include = SharedList<QString>{u"a"_qs};
    for (const auto& c : SchemaCompareOptions::Choices())
        options = c.Set(options, !c.Default);
    for (const auto& c : SchemaCompareOptions::Choices())
        options = c.Set(options, c.Default);
    SchemaCompareOptions expected;
    expected.Include = options.Include;
    EXPECT_EQ(options, expected);
    EXPECT_EQ(SchemaCompareOptions(), SchemaCompareOptions());

    QSet<QString> keys;
    for (const auto& c : SchemaCompareOptions::Choices()) {
        EXPECT_EQ(c.Key, c.Key.toLower());
        keys.insert(c.Key);
    }
    EXPECT_EQ(keys.size(), SchemaCompareOptions::Choices().size());
}

TEST(SchemaCompareOptions, PatternListsCompareByIdentity)
{
    SchemaCompareOptions a;
    SchemaCompareOptions b;
    a.Include = SharedList<QString>{u"x"_qs};
    b.Include = SharedList<QString>{u"x"_qs};
    EXPECT_NE(a, b);
    EXPECT_TRUE(SchemaCompareOptions().ToString().startsWith(u"SchemaCompareOptions { IgnoreWhiteSpace = True, IgnoreComments = False"));
    EXPECT_TRUE(a.ToString().endsWith(u"IgnoreMasking = False, Include = [x], Exclude = [] }")) << a.ToString().toStdString();
}
