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
    // them, with its base type when that is not the default float32
    // (sys.columns.vector_base_type: 0 float32, 1 float16). Type names are matched
    // exactly, case-sensitively.
    static QString Format(const QString& typeName, const QString& schemaName, bool isUserDefined, qint16 maxLength,
                          quint8 precision, quint8 scale, std::optional<qint32> vectorDimensions = std::nullopt,
                          std::optional<qint32> vectorBaseType = std::nullopt);
};

} // namespace Tarnwick::Sql::Schema
