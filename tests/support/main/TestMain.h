#pragma once

#include <QString>

namespace Tarnwick::Testing {

// The source tree, for tests that read checked-in fixtures.
QString SourceDir();

} // namespace Tarnwick::Testing
