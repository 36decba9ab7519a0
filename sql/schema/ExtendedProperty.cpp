#include "sql/schema/ExtendedProperty.h"

#include <QRegularExpression>
#include <QSet>

namespace Tarnwick::Sql::Schema {

std::optional<QString> ExtendedProperty::TypeName() const
{
    if (!Type)
        return std::nullopt;
    const qsizetype open = Type->indexOf(u'(');
    return open < 0 ? *Type : Type->left(open);
}

QString ExtendedProperty::ShownValue() const
{
    const std::optional<QString> type = TypeName();
    return type ? Value + QStringLiteral(" (") + *type + u')' : Value;
}

bool ExtendedProperty::IsValueType(const QString& type)
{
    static const QRegularExpression shape(QStringLiteral(R"(^([a-z0-9]+)(?:\((\d{1,4})(?:,(\d{1,2}))?\))?$)"));
    static const QSet<QString> names = {
        QStringLiteral("bigint"),   QStringLiteral("binary"),     QStringLiteral("bit"),
        QStringLiteral("char"),     QStringLiteral("date"),       QStringLiteral("datetime"),
        QStringLiteral("datetime2"), QStringLiteral("datetimeoffset"), QStringLiteral("decimal"),
        QStringLiteral("float"),    QStringLiteral("int"),        QStringLiteral("money"),
        QStringLiteral("nchar"),    QStringLiteral("numeric"),    QStringLiteral("real"),
        QStringLiteral("smalldatetime"), QStringLiteral("smallint"), QStringLiteral("smallmoney"),
        QStringLiteral("time"),     QStringLiteral("tinyint"),    QStringLiteral("uniqueidentifier"),
        QStringLiteral("varbinary"), QStringLiteral("varchar"),
    };
    const QRegularExpressionMatch match = shape.match(type);
    return match.hasMatch() && names.contains(match.captured(1));
}

QString ExtendedProperty::ToString() const
{
    return Core::RecordText(u"ExtendedProperty").Add(u"Name", Name).Add(u"Value", Value).Add(u"Type", Type).ToString();
}

} // namespace Tarnwick::Sql::Schema
