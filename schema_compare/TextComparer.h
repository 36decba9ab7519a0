#pragma once

#include "core/Text.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <cstddef>

namespace Tarnwick::SchemaCompare {

// Ordinal, or ordinal ignoring case (the core's upper-casing), for equality, ordering,
// hashing and keys alike, so that a map keyed by Key() agrees with Equals().
class TextComparer {
public:
    explicit TextComparer(bool ignoreCase = false) noexcept
        : ignoreCase_(ignoreCase)
    {
    }

    bool IgnoresCase() const noexcept { return ignoreCase_; }

    bool Equals(QStringView a, QStringView b) const noexcept
    {
        return ignoreCase_ ? Core::OrdinalIgnoreCase::Equals(a, b) : a == b;
    }
    bool Equals(const QString& a, const QString& b) const noexcept { return Equals(QStringView(a), QStringView(b)); }
    // Absent equals only absent.
    bool Equals(const Core::OptionalText& a, const Core::OptionalText& b) const noexcept
    {
        return (!a || !b) ? (!a && !b) : Equals(QStringView(*a), QStringView(*b));
    }
    int Compare(QStringView a, QStringView b) const noexcept
    {
        return ignoreCase_ ? Core::OrdinalIgnoreCase::Compare(a, b) : Core::CompareOrdinal(a, b);
    }
    size_t Hash(QStringView text) const noexcept
    {
        return ignoreCase_ ? Core::OrdinalIgnoreCase::Hash(text) : qHash(text);
    }
    // A text whose ordinal equality is this comparer's equality.
    QString Key(const QString& text) const { return ignoreCase_ ? Core::OrdinalIgnoreCase::Key(text) : text; }

    friend bool operator==(const TextComparer&, const TextComparer&) = default;

private:
    bool ignoreCase_;
};

} // namespace Tarnwick::SchemaCompare
