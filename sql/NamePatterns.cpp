#include "sql/NamePatterns.h"

#include "core/Text.h"

#include <QList>
#include <algorithm>
#include <utility>

namespace Tarnwick::Sql {

WildcardPattern::WildcardPattern(QStringView pattern)
    : pattern_(Core::OrdinalIgnoreCase::Key(pattern.trimmed()))
{
}

bool WildcardPattern::Matches(QStringView name) const
{
    // Greedy matching with one remembered "*": on a mismatch the last "*" takes one
    // more character and matching resumes after it. Each step moves the name forward
    // or the pattern forward, so the work is bounded by name length times pattern length.
    const qsizetype nameLength = name.size();
    const qsizetype patternLength = pattern_.size();
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starAt = -1;
    qsizetype resumeAt = 0;
    while (n < nameLength) {
        if (p < patternLength && pattern_[p] == u'*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < patternLength
                   && (pattern_[p] == u'?' || pattern_[p].unicode() == Core::OrdinalIgnoreCase::Fold(name[n].unicode()))) {
            ++p;
            ++n;
        } else if (starAt >= 0) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < patternLength && pattern_[p] == u'*')
        ++p;
    return p == patternLength;
}

WildcardPattern NamePatterns::Wildcard(QStringView pattern)
{
    return WildcardPattern(pattern);
}

std::function<bool(QStringView)> NamePatterns::Keeps(const QStringList& includes, const QStringList& excludes)
{
    QList<WildcardPattern> include;
    for (const QString& pattern : includes)
        include.append(Wildcard(pattern));
    QList<WildcardPattern> exclude;
    for (const QString& pattern : excludes)
        exclude.append(Wildcard(pattern));

    return [include = std::move(include), exclude = std::move(exclude)](QStringView name) {
        const auto matches = [name](const WildcardPattern& pattern) { return pattern.Matches(name); };
        if (!include.isEmpty() && std::none_of(include.begin(), include.end(), matches))
            return false;
        return std::none_of(exclude.begin(), exclude.end(), matches);
    };
}

} // namespace Tarnwick::Sql
