#include "sql/tds/TdsWire.h"

#include "sql/tds/TdsException.h"

namespace Tarnwick::Sql::Tds {

void TdsSpanReader::Need(std::size_t n) const
{
    if (Remaining() < n)
        throw TdsProtocolException(QStringLiteral("The server sent a token that ends too early."));
}

QString TdsSpanReader::Utf16(std::size_t units)
{
    Need(units * 2);
    QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
    std::memcpy(text.data(), pos_, units * 2);
    pos_ += units * 2;
    return text;
}

} // namespace Tarnwick::Sql::Tds
