#pragma once

// Which column types ALTER COLUMN changes between. SQL Server converts the stored
// values implicitly; a pair it only converts explicitly (with CAST or CONVERT), or not
// at all, is refused, and so are a few pairs ALTER COLUMN refuses on its own.

#include <QString>
#include <optional>

namespace Tarnwick::Testing::ModelExecution {

// Why ALTER COLUMN can not change a column from one base type to the other, or
// nothing when it can. The types are base types as the catalogue writes them, with
// their length or precision ("varchar(max)", "decimal(10, 2)"); a type the table of
// conversions does not know (a .NET type, hierarchyid, the spatial types) is let
// through.
std::optional<QString> AlterColumnRefusal(const QString& from, const QString& to);

} // namespace Tarnwick::Testing::ModelExecution
