#include "workspace/ViewModels/ScriptLineViewModel.h"

#include "core/Text.h"

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

QString ScriptLineViewModel::ToString() const
{
    return Core::RecordText(u"ScriptLineViewModel").Add(u"Line", Line.Text()).Add(u"Differs", Differs).ToString();
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
