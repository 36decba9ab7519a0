#include "sql/schema/ModelSupport.h"

#include <QStringList>

namespace Tarnwick::Sql::Schema::Detail {

QString DateText(const QDateTime& value)
{
    return value.isValid() ? value.toString(Qt::ISODateWithMs) : QString();
}

QString ListText(const Core::SharedList<QString>& list)
{
    return QStringLiteral("[") + list.List().join(QStringLiteral(", ")) + QStringLiteral("]");
}

} // namespace Tarnwick::Sql::Schema::Detail
