#pragma once

#include <QString>
#include <QStringView>

namespace Tarnwick::Core {

// A count as the person reads it in a sentence: with the thousands separator of their
// locale ("4,919"), whatever number options the default locale was given.
QString CountText(qint64 count);
// The count and the word for one or for many: "1 object", "4,919 objects".
QString CountText(qint64 count, QStringView one, QStringView many);

} // namespace Tarnwick::Core
