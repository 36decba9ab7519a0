// Marking the lines of two scripts that have no counterpart on the other side.
#include "workspace/ViewModels/LineDiff.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <vector>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

QList<bool> Bits(const char* marks)
{
    QList<bool> bits;
    for (const char* c = marks; *c; ++c)
        bits.append(*c == '1');
    return bits;
}

TEST(LineDiffTest, MarksTheLinesOutsideTheCommonPart)
{
    const struct {
        const char* what;
        QStringList source;
        QStringList target;
        const char* sourceMarks;
        const char* targetMarks;
    } cases[] = {
        {"identical", {"a", "b", "c"}, {"a", "b", "c"}, "000", "000"},
        {"no target lines", {"a", "b"}, {}, "11", ""},
        {"no source lines", {}, {"a", "b"}, "", "11"},
        {"nothing on either side", {}, {}, "", ""},
        {"one changed line", {"a", "b", "c"}, {"a", "x", "c"}, "010", "010"},
        {"a tie marks both, the source first", {"b"}, {"a"}, "1", "1"},
        {"trailing blanks and tabs do not count", {"a  ", "b\t", "c"}, {"a", "b", "c \t "}, "000", "000"},
        {"leading blanks count", {"  a"}, {"a"}, "1", "1"},
        {"letter case counts", {"SELECT"}, {"select"}, "1", "1"},
        {"an inserted line", {"a", "c"}, {"a", "b", "c"}, "00", "010"},
        {"a removed tail", {"a", "b", "c", "d"}, {"a", "b"}, "0011", "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LineDiff::Flags flags = LineDiff::Mark(c.source, c.target);
        EXPECT_EQ(flags.Source, Bits(c.sourceMarks));
        EXPECT_EQ(flags.Target, Bits(c.targetMarks));
    }
}

TEST(LineDiffTest, MoreThanThreeThousandLinesOnEitherSideMarksNothing)
{
    QStringList many;
    for (int i = 0; i < 3001; ++i)
        many.append(QString::number(i));
    const QStringList few = {"x", "y", "z", "0", "1", "2", "3", "4", "5", "6"};
    for (const auto& [source, target] : {std::pair{many, few}, std::pair{few, many}}) {
        const LineDiff::Flags flags = LineDiff::Mark(source, target);
        EXPECT_EQ(flags.Source, QList<bool>(source.size(), false));
        EXPECT_EQ(flags.Target, QList<bool>(target.size(), false));
    }
    // 3000 lines is still compared.
    many.removeLast();
    EXPECT_TRUE(LineDiff::Mark(many, few).Target.contains(true));
}

// The plain full-table form: every suffix length in an (n + 1) x (m + 1) table, then
// the forward walk reading the table itself.
LineDiff::Flags Reference(const QStringList& source, const QStringList& target)
{
    const auto trim = [](QString line) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        return line;
    };
    const qsizetype n = source.size();
    const qsizetype m = target.size();
    std::vector<std::vector<int>> table(size_t(n + 1), std::vector<int>(size_t(m + 1), 0));
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            table[i][j] = trim(source[i]) == trim(target[j]) ? table[i + 1][j + 1] + 1
                                                             : std::max(table[i + 1][j], table[i][j + 1]);
    LineDiff::Flags flags{QList<bool>(n, false), QList<bool>(m, false)};
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n && j < m) {
        if (trim(source[i]) == trim(target[j])) {
            ++i;
            ++j;
        } else if (table[i + 1][j] >= table[i][j + 1]) {
            flags.Source[i++] = true;
        } else {
            flags.Target[j++] = true;
        }
    }
    for (; i < n; ++i)
        flags.Source[i] = true;
    for (; j < m; ++j)
        flags.Target[j] = true;
    return flags;
}

TEST(LineDiffTest, AgreesWithTheFullTableOnRandomScripts)
{
    QRandomGenerator random(20261217);
    const QStringList alphabet = {"a", "b", "c ", "c"};
    const auto script = [&] {
        QStringList lines;
        const int count = random.bounded(12);
        for (int i = 0; i < count; ++i)
            lines.append(alphabet[random.bounded(int(alphabet.size()))]);
        return lines;
    };
    for (int round = 0; round < 5000; ++round) {
        const QStringList source = script();
        const QStringList target = script();
        const LineDiff::Flags expected = Reference(source, target);
        const LineDiff::Flags flags = LineDiff::Mark(source, target);
        ASSERT_EQ(flags, expected) << "source " << source.join('/').toStdString() << ", target "
                                   << target.join('/').toStdString();
    }
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
