#pragma once

#include "schema_compare/SchemaComparer.h"
#include "schema_compare/SchemaReport.h"
#include "support/schema/SchemaBuilder.h"

#include <QStringList>
#include <functional>
#include <ostream>

// Readable failure output for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace Tarnwick::SchemaCompare::Testing {

inline const QString CI = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");

// A comparer over two otherwise empty databases of the given collations.
inline SchemaComparer Comparer(const SchemaCompareOptions& options = {}, const QString& sourceCollation = CI,
                               const QString& targetCollation = CI)
{
    using namespace Tarnwick::Testing::SchemaBuilder;
    return SchemaComparer(Database(u"src"_qs, u"A"_qs).Properties(DatabaseProps(sourceCollation)),
                          Database(u"tgt"_qs, u"B"_qs).Properties(DatabaseProps(targetCollation)), options);
}

// Changes as the workspace shows them: one line each.
inline QStringList Lines(const QList<SchemaChange>& changes)
{
    QStringList out;
    for (const SchemaChange& c : changes)
        out.append(SchemaReport::Describe(c));
    return out;
}

inline SchemaCompareOptions Options(const std::function<void(SchemaCompareOptions&)>& change)
{
    SchemaCompareOptions o;
    change(o);
    return o;
}

} // namespace Tarnwick::SchemaCompare::Testing
