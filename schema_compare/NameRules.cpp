#include "schema_compare/NameRules.h"

#include "sql/schema/SqlTypeNames.h"

namespace Tarnwick::SchemaCompare {

NameRules::NameRules(bool ignoreCase)
    : comparer_(ignoreCase)
{
}

NameRules NameRules::For(const Sql::Schema::DatabaseSchema& source, const Sql::Schema::DatabaseSchema& target)
{
    return NameRules(!(IsCaseSensitiveCollation(source.Properties.Collation)
                       || IsCaseSensitiveCollation(target.Properties.Collation)));
}

bool NameRules::NamesType(QStringView written, const QString& schema, const QString& name) const
{
    return Equals(written, Sql::Schema::SqlTypeNames::Format(name, schema, true, 0, 0, 0))
        || Equals(written, QString(schema + u'.' + name));
}

bool NameRules::IsCaseSensitiveCollation(QStringView collation)
{
    const QString folded = Core::OrdinalIgnoreCase::Key(collation);
    return folded.contains(u"_CS") || folded.contains(u"_BIN");
}

} // namespace Tarnwick::SchemaCompare
