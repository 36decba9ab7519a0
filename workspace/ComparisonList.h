#pragma once

#include "workspace/DeployDefaults.h"
#include "workspace/SavedComparison.h"

#include "core/Exception.h"
#include "core/SharedList.h"

#include <QByteArray>
#include <optional>

namespace Tarnwick::SchemaCompare::Desktop {

// Everything the comparisons file holds. Deploy is none when the file has no choices.
struct ComparisonList {
    Core::SharedList<SavedComparison> Comparisons;
    std::optional<DeployDefaults> Deploy;

    friend bool operator==(const ComparisonList&, const ComparisonList&) = default;
};

// Text that is not JSON, or JSON of another shape than the comparisons file.
class ComparisonListFormatException final : public Core::Exception {
public:
    using Core::Exception::Exception;
    QString TypeName() const override
    {
        return QStringLiteral("Tarnwick.SchemaCompare.Desktop.ComparisonListFormatException");
    }
};

// The JSON mapping of the comparisons file. Reading takes the camelCase names exactly,
// in any order, ignores other members, reads null as absent, accepts a sign-in by
// name or by number, and leaves out every comparison that lacks a side or whose side
// has a blank server or database. A side that signs in with Entra or names a cloud SQL
// host is read without certificate trust, whatever the file says. Writing gives every member in its fixed order, two
// spaces per level, no final line feed, and never a password (a side holds none).
namespace ComparisonListJson {

// None for a file whose JSON is null. Throws ComparisonListFormatException.
std::optional<ComparisonList> Read(const QByteArray& utf8);
QByteArray Write(const ComparisonList& list);

} // namespace ComparisonListJson

} // namespace Tarnwick::SchemaCompare::Desktop
