#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

namespace Tarnwick::Sql {

// The keys and values a connection is opened with, in the order they were set, and
// their connection-string text: each key "=" value, separated by ";". A value that
// could be read as more than itself (one holding ";", "=", a quote, or blanks at
// either end) is written in double quotes with its double quotes doubled, so a server
// or database name can never add keys of its own.
class SqlConnectionStringBuilder {
public:
    using Entry = std::pair<QString, QString>;

    // Replaces the value of a key already set (keys compare ignoring case), or appends it.
    void Set(const QString& key, const QString& value);
    std::optional<QString> Get(QStringView key) const;
    const QList<Entry>& Entries() const noexcept { return entries_; }

    QString ToString() const;
    // A value as the connection-string text writes it.
    static QString QuoteValue(const QString& value);

    friend bool operator==(const SqlConnectionStringBuilder&, const SqlConnectionStringBuilder&) = default;

private:
    QList<Entry> entries_;
};

} // namespace Tarnwick::Sql
