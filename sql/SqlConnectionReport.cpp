#include "sql/SqlConnectionReport.h"

#include "core/Text.h"

namespace Tarnwick::Sql {

QString SqlConnectionReport::ToString() const
{
    return Core::RecordText(u"SqlConnectionReport")
        .Add(u"Server", Server)
        .Add(u"Database", Database)
        .Add(u"Login", Login)
        .Add(u"ProductVersion", ProductVersion)
        .Add(u"Edition", Edition)
        .ToString();
}

} // namespace Tarnwick::Sql
