#include "sql/tds/TdsWire.h"

#include "sql/tds/TdsException.h"

#include <openssl/crypto.h>

namespace Tarnwick::Sql::Tds {

void TdsWriter::BVarChar(const QString& text)
{
    if (text.size() > 255)
        throw TdsArgumentException(QStringLiteral("Text"),
            QStringLiteral("A text of %1 characters is longer than the 255 a one-byte count can say.").arg(text.size()));
    U8(static_cast<std::uint8_t>(text.size()));
    Utf16(text);
}

ScopedWipe::~ScopedWipe()
{
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
}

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
