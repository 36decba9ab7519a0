#include "core/CountText.h"

#include <QLocale>

namespace Tarnwick::Core {

QString CountText(qint64 count)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(count);
}

QString CountText(qint64 count, QStringView one, QStringView many)
{
    return CountText(count) + u' ' + (count == 1 ? one : many).toString();
}

} // namespace Tarnwick::Core
