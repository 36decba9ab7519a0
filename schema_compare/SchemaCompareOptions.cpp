#include "schema_compare/SchemaCompareOptions.h"

#include "core/Text.h"

namespace Tarnwick::SchemaCompare {

namespace {

using Options = SchemaCompareOptions;

template <bool Options::*Flag>
bool GetFlag(const Options& options)
{
    return options.*Flag;
}

template <bool Options::*Flag>
Options SetFlag(const Options& options, bool value)
{
    Options copy = options;
    copy.*Flag = value;
    return copy;
}

template <bool Options::*Flag>
SchemaCompareChoice Row(const char16_t* name, const char16_t* key, const char16_t* text)
{
    return SchemaCompareChoice{QString::fromUtf16(name), QString::fromUtf16(key), QString::fromUtf16(text),
                               Options().*Flag, &GetFlag<Flag>, &SetFlag<Flag>};
}

QString PatternText(const Core::SharedList<QString>& list)
{
    return QStringLiteral("[") + list.List().join(QStringLiteral(", ")) + QStringLiteral("]");
}

} // namespace

const Core::SharedList<SchemaCompareChoice>& SchemaCompareOptions::Choices()
{
    static const Core::SharedList<SchemaCompareChoice> choices{
        Row<&Options::IgnoreWhiteSpace>(u"IgnoreWhiteSpace", u"whitespace", u"Ignore spaces and line breaks in code"),
        Row<&Options::IgnoreComments>(u"IgnoreComments", u"comments", u"Ignore comments in code"),
        Row<&Options::IgnoreCase>(u"IgnoreCase", u"case", u"Ignore upper and lower case in names and code"),
        Row<&Options::IgnoreBrackets>(u"IgnoreBrackets", u"brackets", u"Ignore square brackets around names in code"),
        Row<&Options::IgnoreColumnOrder>(u"IgnoreColumnOrder", u"column-order", u"Ignore the order of a table's columns"),
        Row<&Options::IgnoreCollations>(u"IgnoreCollations", u"collations", u"Ignore column collations"),
        Row<&Options::IgnoreSystemNames>(u"IgnoreSystemNames", u"system-names",
                                         u"Ignore names SQL Server made up for keys and constraints"),
        Row<&Options::IgnoreIdentitySeed>(u"IgnoreIdentitySeed", u"identity-seed", u"Ignore identity start and step"),
        Row<&Options::IgnoreFileGroups>(u"IgnoreFileGroups", u"filegroups", u"Ignore filegroups"),
        Row<&Options::IgnoreExtendedProperties>(u"IgnoreExtendedProperties", u"extended-properties",
                                                u"Ignore descriptions and extended properties"),
        Row<&Options::IgnorePermissions>(u"IgnorePermissions", u"permissions", u"Ignore permissions"),
        Row<&Options::IgnoreRoleMembers>(u"IgnoreRoleMembers", u"role-members", u"Ignore role memberships"),
        Row<&Options::IgnoreSynonymDatabase>(u"IgnoreSynonymDatabase", u"synonym-database",
                                             u"Ignore the server and database a synonym points to"),
        Row<&Options::IgnoreMasking>(u"IgnoreMasking", u"masking", u"Ignore data masking"),
    };
    return choices;
}

QString SchemaCompareOptions::ToString() const
{
    Core::RecordText text(u"SchemaCompareOptions");
    for (const SchemaCompareChoice& choice : Choices())
        text.Add(choice.Name, choice.Get(*this));
    return text.Add(u"Include", PatternText(Include)).Add(u"Exclude", PatternText(Exclude)).ToString();
}

QString SchemaCompareChoice::ToString() const
{
    return Core::RecordText(u"SchemaCompareChoice")
        .Add(u"Name", Name)
        .Add(u"Key", Key)
        .Add(u"Text", Text)
        .Add(u"Default", Default)
        .ToString();
}

} // namespace Tarnwick::SchemaCompare
