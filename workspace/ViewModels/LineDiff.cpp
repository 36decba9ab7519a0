#include "workspace/ViewModels/LineDiff.h"

#include <QHash>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

namespace {

QStringView WithoutTrailingSpace(QStringView line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return line.first(end);
}

// Lines as small integers, equal exactly when the lines are equal once their trailing
// white space is gone: the table then compares numbers, not texts.
class LineIds {
public:
    std::vector<int> Of(const QStringList& lines)
    {
        std::vector<int> result;
        result.reserve(size_t(lines.size()));
        for (const QString& line : lines) {
            const QString key = WithoutTrailingSpace(line).toString();
            auto found = ids_.constFind(key);
            if (found == ids_.constEnd())
                found = ids_.insert(key, int(ids_.size()));
            result.push_back(*found);
        }
        return result;
    }

private:
    QHash<QString, int> ids_;
};

// What the walk does at a cell, two bits each.
enum Step : std::uint8_t { Both = 0, MarkSource = 1, MarkTarget = 2 };

class Decisions {
public:
    Decisions(size_t rows, size_t columns)
        : columns_(columns)
        , bits_((rows * columns + 3) / 4, 0)
    {
    }
    void Set(size_t i, size_t j, Step step)
    {
        const size_t cell = i * columns_ + j;
        bits_[cell / 4] |= std::uint8_t(step << ((cell % 4) * 2));
    }
    Step Get(size_t i, size_t j) const
    {
        const size_t cell = i * columns_ + j;
        return Step((bits_[cell / 4] >> ((cell % 4) * 2)) & 3);
    }

private:
    size_t columns_;
    std::vector<std::uint8_t> bits_;
};

} // namespace

LineDiff::Flags LineDiff::Mark(const QStringList& source, const QStringList& target)
{
    const size_t n = size_t(source.size());
    const size_t m = size_t(target.size());
    Flags flags{QList<bool>(qsizetype(n), false), QList<bool>(qsizetype(m), false)};
    if (n > size_t(MaxLines) || m > size_t(MaxLines))
        return flags;

    LineIds ids;
    const std::vector<int> a = ids.Of(source);
    const std::vector<int> b = ids.Of(target);

    // The length of the longest common part of the suffixes from (i, j) is needed only
    // for the row below, so two rows suffice; the walk needs only each cell's decision.
    std::vector<std::int32_t> below(m + 1, 0);
    std::vector<std::int32_t> row(m + 1, 0);
    Decisions decisions(n, m);
    for (size_t i = n; i-- > 0;) {
        row[m] = 0;
        for (size_t j = m; j-- > 0;) {
            if (a[i] == b[j]) {
                row[j] = below[j + 1] + 1;
                decisions.Set(i, j, Both);
            } else if (below[j] >= row[j + 1]) {
                row[j] = below[j];
                decisions.Set(i, j, MarkSource);
            } else {
                row[j] = row[j + 1];
                decisions.Set(i, j, MarkTarget);
            }
        }
        std::swap(row, below);
    }

    size_t i = 0;
    size_t j = 0;
    while (i < n && j < m) {
        switch (decisions.Get(i, j)) {
        case Both:
            ++i;
            ++j;
            break;
        case MarkSource:
            flags.Source[qsizetype(i++)] = true;
            break;
        case MarkTarget:
            flags.Target[qsizetype(j++)] = true;
            break;
        }
    }
    for (; i < n; ++i)
        flags.Source[qsizetype(i)] = true;
    for (; j < m; ++j)
        flags.Target[qsizetype(j)] = true;
    return flags;
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
