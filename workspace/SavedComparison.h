#pragma once

#include "workspace/OptionMap.h"

#include "core/SharedList.h"
#include "schema_compare/SchemaCompareOptions.h"
#include "schema_compare/SchemaCompareProject.h"
#include "sql/SqlTarget.h"

#include <QString>

namespace Tarnwick::SchemaCompare::Desktop {

// One comparison in the user's list: two databases and what to compare them under.
// It never holds a password. Options holds only the flags that differ from their
// defaults, by option key.
struct SavedComparison {
    Sql::SqlTarget Source;
    Sql::SqlTarget Target;
    OptionMap Options;
    Core::SharedList<QString> Include;
    Core::SharedList<QString> Exclude;

    SavedComparison(Sql::SqlTarget source, Sql::SqlTarget target)
        : Source(std::move(source))
        , Target(std::move(target))
    {
    }

    // "<source database> to <target database>": the entry's title; servers are left out.
    QString Name() const;
    // The defaults with these patterns and the stored flags applied.
    SchemaCompareOptions CompareOptions() const;

    // The options with each flag of the map set, in option-table order; keys that no
    // option has are ignored.
    static SchemaCompareOptions Apply(const OptionMap& options, SchemaCompareOptions compareOptions);
    // The flags that differ from their defaults, in option-table order.
    static OptionMap Changed(const SchemaCompareOptions& options);
    static SavedComparison FromProject(const SchemaCompareProject& project);

    QString ToString() const;
    friend bool operator==(const SavedComparison&, const SavedComparison&) = default;
};

} // namespace Tarnwick::SchemaCompare::Desktop
