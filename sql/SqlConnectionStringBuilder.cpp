#include "sql/SqlConnectionStringBuilder.h"

#include "core/Text.h"

#include <QStringList>

namespace Tarnwick::Sql {

void SqlConnectionStringBuilder::Set(const QString& key, const QString& value)
{
    for (Entry& entry : entries_) {
        if (Core::OrdinalIgnoreCase::Equals(entry.first, key)) {
            entry.second = value;
            return;
        }
    }
    entries_.append({key, value});
}

std::optional<QString> SqlConnectionStringBuilder::Get(QStringView key) const
{
    for (const Entry& entry : entries_)
        if (Core::OrdinalIgnoreCase::Equals(entry.first, key))
            return entry.second;
    return std::nullopt;
}

QString SqlConnectionStringBuilder::QuoteValue(const QString& value)
{
    const bool needsQuotes = value.contains(u';') || value.contains(u'=') || value.contains(u'"')
        || value.contains(u'\'') || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needsQuotes)
        return value;
    QString quoted = value;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString SqlConnectionStringBuilder::ToString() const
{
    QStringList parts;
    parts.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        // Our keys are fixed words; an "=" in one would still be doubled, as the syntax wants.
        QString key = entry.first;
        key.replace(u'=', QStringLiteral("=="));
        parts.append(key + u'=' + QuoteValue(entry.second));
    }
    return parts.join(u';');
}

} // namespace Tarnwick::Sql
