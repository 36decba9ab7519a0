#pragma once

#include "sql/schema/DatabaseSchema.h"

#include <QString>

namespace Tarnwick::Testing {

// The model as text, one element a line in model order (a table's parts indented under
// it), for golden files a reviewer can read.
QString PrintModel(const Sql::Schema::DatabaseSchema& schema);

} // namespace Tarnwick::Testing
