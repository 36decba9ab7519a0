#include "support/tds/ScriptedTdsData.h"

namespace Tarnwick::Testing {

TdsValue MixedRowValue(qint64 index, int column)
{
    switch (column) {
    case 0: return static_cast<qint64>(static_cast<qint32>(index));
    case 1: return index * 1'000'003;
    case 2: return QString(QStringLiteral("row ") + QString::number(index));
    case 3: {
        const qint64 fraction = index % 10000;
        QString text = QString::number(index % 100000) + QLatin1Char('.');
        if (fraction < 1000)
            text += fraction < 10 ? QStringLiteral("000") : fraction < 100 ? QStringLiteral("00") : QStringLiteral("0");
        return QString(text + QString::number(fraction));
    }
    case 4: {
        // 2024-01-DD 10:MM:SS.1234567 with fixed-width fields.
        char text[] = "2024-01-00 10:00:00.1234567";
        const qint64 day = 1 + index % 28, minute = index % 60, second = (index / 60) % 60;
        text[8] = static_cast<char>('0' + day / 10);
        text[9] = static_cast<char>('0' + day % 10);
        text[14] = static_cast<char>('0' + minute / 10);
        text[15] = static_cast<char>('0' + minute % 10);
        text[17] = static_cast<char>('0' + second / 10);
        text[18] = static_cast<char>('0' + second % 10);
        return QString::fromLatin1(text);
    }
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
