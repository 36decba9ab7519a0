#pragma once

#include <QString>

namespace Tarnwick::Sql::Schema::Detail {

// A name or catalogue word written into a "--" comment line. A line break would end
// the comment and let the rest of the text run as T-SQL when the script is deployed,
// so every line break becomes a space.
QString InComment(QString text);

} // namespace Tarnwick::Sql::Schema::Detail
