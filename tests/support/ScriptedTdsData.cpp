#include "support/ScriptedTdsData.h"

namespace Tarnwick::Testing {

TdsValue MixedRowValue(qint64 index, int column)
{
    switch (column) {
    case 0: return static_cast<qint64>(static_cast<qint32>(index));
    case 1: return index * 1'000'003;
    case 2: return QStringLiteral("row %1").arg(index);
    case 3: return QStringLiteral("%1.%2").arg(index % 100000).arg(index % 10000, 4, 10, QLatin1Char('0'));
    case 4: return QStringLiteral("2024-01-%1 10:%2:%3.1234567")
            .arg(1 + index % 28, 2, 10, QLatin1Char('0'))
            .arg(index % 60, 2, 10, QLatin1Char('0'))
            .arg((index / 60) % 60, 2, 10, QLatin1Char('0'));
    case 5: return index % 3 == 0 ? TdsValue() : TdsValue(index % 2 == 0);
    case 6: return static_cast<double>(index) / 8.0;
    default: {
        QByteArray bytes(8, '\0');
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<char>(index >> (8 * i));
        return bytes;
    }
    }
}

TdsResultSet MixedRows(qint64 rowCount)
{
    TdsResultSet result;
    result.Columns = {
        Column(QStringLiteral("id"), TdsType::Int).NotNull(),
        Column(QStringLiteral("big"), TdsType::BigInt),
        Column(QStringLiteral("name"), TdsType::NVarChar, 40),
        Column(QStringLiteral("amount"), TdsType::Decimal).WithPrecision(18, 4),
        Column(QStringLiteral("stamp"), TdsType::DateTime2).WithScale(7),
        Column(QStringLiteral("flag"), TdsType::Bit),
        Column(QStringLiteral("ratio"), TdsType::Float),
        Column(QStringLiteral("bytes"), TdsType::VarBinary, 16),
    };
    result.GeneratedRowCount = rowCount;
    result.Generate = [](qint64 index, TdsRow& row) {
        for (int c = 0; c < 8; ++c)
            row[static_cast<size_t>(c)] = MixedRowValue(index, c);
    };
    return result;
}

} // namespace Tarnwick::Testing
