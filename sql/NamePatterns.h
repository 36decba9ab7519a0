#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

namespace Tarnwick::Sql {

// One compiled wildcard pattern: "*" is any run of characters (also none), "?" is one
// character, every other character matches itself ignoring case (invariant rules),
// and the pattern must match the whole name. Matching walks the name once per
// pattern position at most, so a pattern of many "*" cannot take exponential time.
class WildcardPattern {
public:
    // The pattern is trimmed; a blank pattern matches only the empty name.
    explicit WildcardPattern(QStringView pattern);

    bool Matches(QStringView name) const;
    const QString& Pattern() const noexcept { return pattern_; }

private:
    // The trimmed pattern with every unit folded to its invariant upper case.
    QString pattern_;
};

// Include and exclude wildcard patterns turned into one test of an object name.
class NamePatterns {
public:
    NamePatterns() = delete;

    static WildcardPattern Wildcard(QStringView pattern);
    // Compiles every pattern once; the test keeps a name when no include pattern is
    // given or one matches it, and no exclude pattern matches it.
    static std::function<bool(QStringView)> Keeps(const QStringList& includes, const QStringList& excludes);
};

} // namespace Tarnwick::Sql
