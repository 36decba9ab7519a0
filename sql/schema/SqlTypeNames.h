#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace Tarnwick::Sql::Schema {

// The data type of a column, parameter or alias type as T-SQL declares it:
// "nvarchar(50)", "decimal(18,2)", "dbo.Phone". The rest of the system compares and
// scripts types as these texts.
class SqlTypeNames {
public:
    SqlTypeNames() = delete;

    // A user-defined type is named by schema and name (with a part bracketed when
    // T-SQL could not read it bare); a system type gets its length, precision or
    // scale where it takes one, and a vector its dimensions when the catalogue gives
    // them. Type names are matched exactly, case-sensitively.
    static QString Format(const QString& typeName, const QString& schemaName, bool isUserDefined, qint16 maxLength,
                          quint8 precision, quint8 scale, std::optional<qint32> vectorDimensions = std::nullopt);
};

} // namespace Tarnwick::Sql::Schema
