#include "assistant/providers/ModelOrder.h"

#include <QTimeZone>
#include <algorithm>

namespace Tarnwick::Assistant::Providers::ModelOrder {

Core::SharedList<AssistantModel> NewestFirst(QList<AssistantModel> models)
{
    std::stable_sort(models.begin(), models.end(), [](const AssistantModel& a, const AssistantModel& b) {
        if (a.Released.has_value() != b.Released.has_value())
            return a.Released.has_value();
        if (a.Released && *a.Released != *b.Released)
            return *a.Released > *b.Released;
        return Core::CompareOrdinal(a.Id, b.Id) < 0;
    });
    return Core::SharedList<AssistantModel>(std::move(models));
}

std::optional<QDateTime> ParseTime(const QString& text)
{
    QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    if (time.timeSpec() == Qt::LocalTime)
        time = QDateTime(time.date(), time.time(), QTimeZone::utc());
    return time;
}

} // namespace Tarnwick::Assistant::Providers::ModelOrder
