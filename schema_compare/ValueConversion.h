#pragma once

#include "core/Text.h"

#include <QString>
#include <optional>

namespace Tarnwick::SchemaCompare {

// What ALTER COLUMN does to the values a column holds when its type or collation
// changes, under the session options every deploy sets (ANSI_WARNINGS and ARITHABORT on,
// NUMERIC_ROUNDABORT off). SQL Server converts many pairs without any error while it
// rounds, cuts or replaces what the new type can not hold, so only the pairs known to
// keep every value, or known to stop with an error where a value does not fit, are
// listed; every other change is taken to change values silently.
class ValueConversion {
public:
    ValueConversion() = delete;

    enum class Outcome {
        // Every value of the old type is a value of the new one, unchanged.
        KeepsEveryValue,
        // A value either stays as it is or the statement fails (an arithmetic overflow,
        // a string or binary value that would be truncated).
        StopsWhereAValueDoesNotFit,
        // Values may change without an error.
        MayChangeValues,
    };

    // The types are system types as the catalogue reader writes them ("decimal(10,2)",
    // "varchar(max)", "float"); the collations are those of the column before and after
    // (absent for a type without one).
    static Outcome Of(const QString& fromType, const Core::OptionalText& fromCollation, const QString& toType,
                      const Core::OptionalText& toCollation);

    // The code page a collation stores char, varchar and text values in, from its name;
    // none for a name whose code page is not known here (a Unicode-only collation among
    // them), which is never taken for another collation's.
    static std::optional<int> CodePage(const QString& collation);
};

} // namespace Tarnwick::SchemaCompare
