#include "sql/schema/PropertyValue.h"

#include <QRegularExpression>
#include <QSet>

namespace Tarnwick::Sql::Schema {

PropertyValue::PropertyValue(QString text) : Text(std::move(text)) {}

PropertyValue::PropertyValue(QString text, std::optional<QString> type) : Text(std::move(text))
{
    if (type && IsValueType(*type) && *type != UnicodeConstantType(*Text))
        Type = std::move(type);
}

std::optional<QString> PropertyValue::TypeName() const
{
    if (!Type)
        return std::nullopt;
    const qsizetype open = Type->indexOf(u'(');
    return open < 0 ? *Type : Type->left(open);
}

QString PropertyValue::Shown() const
{
    if (!Text)
        return QStringLiteral("NULL");
    return Type ? *Text + QStringLiteral(" (") + *Type + u')' : *Text;
}

bool PropertyValue::IsValueType(const QString& type)
{
    static const QRegularExpression shape(QStringLiteral(R"(^([a-z0-9]+)(?:\((\d{1,4})(?:,(\d{1,2}))?\))?$)"));
    static const QSet<QString> names = {
        QStringLiteral("bigint"),   QStringLiteral("binary"),     QStringLiteral("bit"),
        QStringLiteral("char"),     QStringLiteral("date"),       QStringLiteral("datetime"),
        QStringLiteral("datetime2"), QStringLiteral("datetimeoffset"), QStringLiteral("decimal"),
        QStringLiteral("float"),    QStringLiteral("int"),        QStringLiteral("money"),
        QStringLiteral("nchar"),    QStringLiteral("numeric"),    QStringLiteral("nvarchar"),
        QStringLiteral("real"),     QStringLiteral("smalldatetime"), QStringLiteral("smallint"),
        QStringLiteral("smallmoney"), QStringLiteral("time"),     QStringLiteral("tinyint"),
        QStringLiteral("uniqueidentifier"), QStringLiteral("varbinary"), QStringLiteral("varchar"),
    };
    const QRegularExpressionMatch match = shape.match(type);
    return match.hasMatch() && names.contains(match.captured(1));
}

QString PropertyValue::UnicodeConstantType(const QString& text)
{
    // SQL Server types the empty constant N'' as nvarchar(1).
    return QStringLiteral("nvarchar(") + QString::number(std::max<qsizetype>(text.size(), 1)) + u')';
}

namespace Detail {

Core::OptionalText ValueText(const std::optional<PropertyValue>& value)
{
    return value ? Core::OptionalText(value->Shown()) : std::nullopt;
}

} // namespace Detail

} // namespace Tarnwick::Sql::Schema
