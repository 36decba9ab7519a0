#include "workspace/DeployDefaults.h"

#include "core/Text.h"

namespace Tarnwick::SchemaCompare::Desktop {

QString DeployDefaults::ToString() const
{
    return Core::RecordText(u"DeployDefaults")
        .Add(u"BackUp", BackUp)
        .Add(u"CompareAfter", CompareAfter)
        .Add(u"KeepScript", KeepScript)
        .Add(u"ScriptFolder", ScriptFolder)
        .ToString();
}

} // namespace Tarnwick::SchemaCompare::Desktop
