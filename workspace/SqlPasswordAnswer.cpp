#include "workspace/SqlPasswordAnswer.h"

#include "core/Text.h"

namespace Tarnwick::SchemaCompare::Desktop {

QString SqlPasswordAnswer::ToString() const
{
    return Core::RecordText(u"SqlPasswordAnswer").Add(u"Remember", Remember).ToString();
}

} // namespace Tarnwick::SchemaCompare::Desktop
