#pragma once

#include <QtGlobal>

namespace Tarnwick::SchemaCompare::Desktop {

// What the user chose in the deploy-script window.
enum class ScriptAction : qint32 {
    Close = 0,
    Save = 1,
    Deploy = 2,
};

} // namespace Tarnwick::SchemaCompare::Desktop
