#include "sql/schema/PropertyLocation.h"

namespace Tarnwick::Sql::Schema {

QString PropertyLocation::ToString() const
{
    return Core::RecordText(u"PropertyLocation")
        .Add(u"Display", Display)
        .Add(u"Level0Type", Level0Type)
        .Add(u"Level0Name", Level0Name)
        .Add(u"Level1Type", Level1Type)
        .Add(u"Level1Name", Level1Name)
        .Add(u"Level2Type", Level2Type)
        .Add(u"Level2Name", Level2Name)
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
