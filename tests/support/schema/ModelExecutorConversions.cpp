#include "support/schema/ModelExecutorConversions.h"

#include <QHash>
#include <QStringList>

namespace Tarnwick::Testing::ModelExecution {

namespace {

// Types that convert alike.
enum class Family {
    Binary,      // binary, varbinary
    Character,   // char, varchar
    Unicode,     // nchar, nvarchar, sysname
    DateTime,    // datetime, smalldatetime
    Date,        // date
    Time,        // time
    DateTime2,   // datetime2, datetimeoffset
    Exact,       // the integers, decimal, numeric, money, smallmoney, bit
    Approximate, // float, real
    Guid,        // uniqueidentifier
    Text,        // text
    NText,       // ntext
    Image,       // image
    Xml,         // xml
    Variant,     // sql_variant
    RowVersion,  // timestamp, rowversion
};

std::optional<Family> FamilyOf(const QString& name)
{
    static const QHash<QString, Family> families = {
        {QStringLiteral("binary"), Family::Binary},
        {QStringLiteral("varbinary"), Family::Binary},
        {QStringLiteral("char"), Family::Character},
        {QStringLiteral("varchar"), Family::Character},
        {QStringLiteral("nchar"), Family::Unicode},
        {QStringLiteral("nvarchar"), Family::Unicode},
        {QStringLiteral("sysname"), Family::Unicode},
        {QStringLiteral("datetime"), Family::DateTime},
        {QStringLiteral("smalldatetime"), Family::DateTime},
        {QStringLiteral("date"), Family::Date},
        {QStringLiteral("time"), Family::Time},
        {QStringLiteral("datetime2"), Family::DateTime2},
        {QStringLiteral("datetimeoffset"), Family::DateTime2},
        {QStringLiteral("bigint"), Family::Exact},
        {QStringLiteral("int"), Family::Exact},
        {QStringLiteral("smallint"), Family::Exact},
        {QStringLiteral("tinyint"), Family::Exact},
        {QStringLiteral("decimal"), Family::Exact},
        {QStringLiteral("numeric"), Family::Exact},
        {QStringLiteral("money"), Family::Exact},
        {QStringLiteral("smallmoney"), Family::Exact},
        {QStringLiteral("bit"), Family::Exact},
        {QStringLiteral("float"), Family::Approximate},
        {QStringLiteral("real"), Family::Approximate},
        {QStringLiteral("uniqueidentifier"), Family::Guid},
        {QStringLiteral("text"), Family::Text},
        {QStringLiteral("ntext"), Family::NText},
        {QStringLiteral("image"), Family::Image},
        {QStringLiteral("xml"), Family::Xml},
        {QStringLiteral("sql_variant"), Family::Variant},
        {QStringLiteral("timestamp"), Family::RowVersion},
        {QStringLiteral("rowversion"), Family::RowVersion},
    };
    const auto it = families.constFind(name);
    return it == families.cend() ? std::nullopt : std::optional(*it);
}

// The families each family converts to implicitly. Text, ntext, image and the row
// version are not here: ALTER COLUMN has rules of its own for them.
bool ConvertsImplicitly(Family from, Family to)
{
    using F = Family;
    static const QHash<F, QList<F>> to_ = {
        // Binary values convert to nearly everything; the value itself may still fail.
        {F::Binary, {F::Binary, F::Character, F::Unicode, F::DateTime, F::Date, F::Time, F::DateTime2, F::Exact,
                     F::Approximate, F::Guid, F::Xml, F::Variant}},
        // Characters convert to everything but binary (explicitly only) and image.
        {F::Character, {F::Character, F::Unicode, F::DateTime, F::Date, F::Time, F::DateTime2, F::Exact, F::Approximate,
                        F::Guid, F::Text, F::NText, F::Xml, F::Variant}},
        {F::Unicode, {F::Character, F::Unicode, F::DateTime, F::Date, F::Time, F::DateTime2, F::Exact, F::Approximate,
                      F::Guid, F::Text, F::NText, F::Xml, F::Variant}},
        // Dates and times convert among themselves (a date never to a time, nor a time
        // to a date) and to characters; to binary and numbers only explicitly
        // (datetime) or not at all.
        {F::DateTime, {F::Character, F::Unicode, F::DateTime, F::Date, F::Time, F::DateTime2, F::Variant}},
        {F::Date, {F::Character, F::Unicode, F::DateTime, F::Date, F::DateTime2, F::Variant}},
        {F::Time, {F::Character, F::Unicode, F::DateTime, F::Time, F::DateTime2, F::Variant}},
        {F::DateTime2, {F::Character, F::Unicode, F::DateTime, F::Date, F::Time, F::DateTime2, F::Variant}},
        // Numbers convert among themselves, to characters, to binary and to datetime
        // and smalldatetime, but not to the newer date and time types, nor to a
        // uniqueidentifier.
        {F::Exact, {F::Binary, F::Character, F::Unicode, F::DateTime, F::Exact, F::Approximate, F::Variant}},
        {F::Approximate, {F::Binary, F::Character, F::Unicode, F::DateTime, F::Exact, F::Approximate, F::Variant}},
        {F::Guid, {F::Binary, F::Character, F::Unicode, F::Guid, F::Variant}},
        // xml converts back to characters only.
        {F::Xml, {F::Character, F::Unicode, F::Xml}},
        // A sql_variant converts to other types explicitly only.
        {F::Variant, {F::Variant}},
    };
    return to_.value(from).contains(to);
}

// "decimal(10, 2)" -> "decimal"; "[nvarchar](max)" -> "nvarchar".
QString TypeName(const QString& type)
{
    QString name = type.section(u'(', 0, 0).trimmed().toLower();
    name.remove(u'[').remove(u']');
    return name;
}

bool IsMax(const QString& type)
{
    return type.section(u'(', 1).remove(u' ').startsWith(QStringLiteral("max)"), Qt::CaseInsensitive);
}

} // namespace

std::optional<QString> AlterColumnRefusal(const QString& from, const QString& to)
{
    const QString fromName = TypeName(from);
    const QString toName = TypeName(to);
    const std::optional<Family> source = FamilyOf(fromName);
    const std::optional<Family> target = FamilyOf(toName);
    if (!source || !target)
        return std::nullopt;
    if (*source == Family::RowVersion)
        return QStringLiteral("a timestamp (rowversion) column can not be altered");
    if (*target == Family::RowVersion)
        return QStringLiteral("a column can not be altered to be timestamp (rowversion)");
    const QString implicit = QStringLiteral("SQL Server does not convert ") + fromName + QStringLiteral(" to ") + toName
        + QStringLiteral(" implicitly");
    // text, ntext and image columns change only to the large types that replace them
    // (or stay what they are).
    if (*source == Family::Text || *source == Family::NText) {
        const bool allowed = fromName == toName || *target == Family::Xml
            || ((*target == Family::Character || *target == Family::Unicode) && IsMax(to));
        return allowed ? std::nullopt
                       : std::optional(QStringLiteral("a ") + fromName
                                       + QStringLiteral(" column changes only to varchar(max), nvarchar(max) or xml"));
    }
    if (*source == Family::Image) {
        const bool allowed = fromName == toName || (*target == Family::Binary && toName == u"varbinary" && IsMax(to));
        return allowed ? std::nullopt : std::optional(QStringLiteral("an image column changes only to varbinary(max)"));
    }
    if (*target == Family::Text || *target == Family::NText || *target == Family::Image) {
        const bool allowed = *source == Family::Binary
            || (*target != Family::Image && (*source == Family::Character || *source == Family::Unicode));
        return allowed ? std::nullopt : std::optional(implicit);
    }
    return ConvertsImplicitly(*source, *target) ? std::nullopt : std::optional(implicit);
}

} // namespace Tarnwick::Testing::ModelExecution
