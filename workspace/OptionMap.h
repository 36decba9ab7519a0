#pragma once

#include "core/SharedList.h"

#include <QString>
#include <algorithm>
#include <optional>
#include <utility>

namespace Tarnwick::SchemaCompare::Desktop {

// A read-only map from option key to flag that keeps its keys in the order they were
// added, so a saved comparison writes its options in the order it read or made them.
// Like every list in a record it compares by identity.
class OptionMap {
public:
    using Entry = std::pair<QString, bool>;

    OptionMap() = default;
    // A later entry of a key already given replaces the value in the first one's place.
    explicit OptionMap(const QList<Entry>& entries)
        : entries_(Unique(entries))
    {
    }

    std::optional<bool> Value(const QString& key) const
    {
        for (const Entry& entry : entries_)
            if (entry.first == key)
                return entry.second;
        return std::nullopt;
    }
    bool Contains(const QString& key) const { return Value(key).has_value(); }
    qsizetype size() const noexcept { return entries_.size(); }
    bool isEmpty() const noexcept { return entries_.isEmpty(); }
    Core::SharedList<Entry>::const_iterator begin() const noexcept { return entries_.begin(); }
    Core::SharedList<Entry>::const_iterator end() const noexcept { return entries_.end(); }

    friend bool operator==(const OptionMap&, const OptionMap&) = default;
    bool SequenceEquals(const OptionMap& other) const { return entries_.SequenceEquals(other.entries_); }

private:
    static Core::SharedList<Entry> Unique(const QList<Entry>& entries)
    {
        QList<Entry> unique;
        for (const Entry& entry : entries) {
            auto same = std::find_if(unique.begin(), unique.end(), [&](const Entry& e) { return e.first == entry.first; });
            if (same != unique.end())
                same->second = entry.second;
            else
                unique.append(entry);
        }
        return Core::SharedList<Entry>(std::move(unique));
    }

    Core::SharedList<Entry> entries_;
};

} // namespace Tarnwick::SchemaCompare::Desktop
