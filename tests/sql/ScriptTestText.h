#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace Tarnwick::Testing {

// A generated script as its lines, for line-by-line comparison with a golden text.
// Every line of a script ends with a line feed, so a text without a final one gets a
// marker line that no golden text holds.
inline std::vector<std::string> Lines(const QString& script)
{
    std::vector<std::string> lines;
    QStringList parts = script.split(u'\n');
    const bool endsWithLineFeed = parts.size() > 1 && parts.back().isEmpty();
    if (endsWithLineFeed)
        parts.removeLast();
    for (const QString& part : parts)
        lines.push_back(part.toStdString());
    if (!endsWithLineFeed)
        lines.emplace_back("<no final line feed>");
    return lines;
}

inline std::string S(const QString& text)
{
    return text.toStdString();
}

} // namespace Tarnwick::Testing
