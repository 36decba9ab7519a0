#include "assistant/ui/AssistantBlocks.h"

#include "core/Text.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <algorithm>
#include <string>

namespace Tarnwick::Desktop::ViewModels {

QString AssistantBlock::ToString() const
{
    return Core::RecordText(u"AssistantBlock").Add(u"IsCode", IsCode).Add(u"Language", Language).Add(u"Text", Text).ToString();
}

QString AssistantSpan::ToString() const
{
    return Core::RecordText(u"AssistantSpan").Add(u"IsCode", IsCode).Add(u"Text", Text).ToString();
}

namespace {

const QString Fence = QStringLiteral("```");

struct ResumePoint {
    qsizetype Offset = 0;
    int Blocks = 0;
};

// One walk over the lines of text (an answer, or its tail from a resume point on),
// appending blocks to `blocks`. "\r\n" ends a line like "\n"; a lone "\r" stays in its
// line. Reports the last line start at which the walk was outside a fence with no
// pending prose: every block before it is final as long as text only grows.
void Walk(QStringView text, QList<AssistantBlock>& blocks, ResumePoint& resume)
{
    QStringList prose;
    QStringList code;
    QString language;
    bool inFence = false;
    qsizetype start = 0;
    const auto markResumePoint = [&](qsizetype lineStart) {
        resume.Offset = lineStart;
        resume.Blocks = int(blocks.size());
    };
    while (true) {
        const qsizetype end = text.indexOf(u'\n', start);
        QStringView line = text.mid(start, (end < 0 ? text.size() : end) - start);
        if (end >= 0 && line.endsWith(u'\r'))
            line.chop(1);

        if (inFence) {
            if (line.trimmed() == Fence) {
                blocks.append({true, language, code.join(u'\n')});
                code.clear();
                inFence = false;
            } else {
                code.append(line.toString());
            }
        } else if (line.startsWith(Fence)) {
            AssistantBlocks::AddProse(blocks, prose);
            markResumePoint(start);
            inFence = true;
            language = line.mid(3).trimmed().toString();
        } else {
            if (prose.isEmpty())
                markResumePoint(start);
            prose.append(line.toString());
        }

        if (end < 0)
            break;
        start = end + 1;
        if (!inFence && prose.isEmpty())
            markResumePoint(start);
    }
    // An unclosed fence is still a code block, so a script grows line by line while
    // the answer streams in.
    if (inFence)
        blocks.append({true, language, code.join(u'\n')});
    AssistantBlocks::AddProse(blocks, prose);
}

// Index just past the JSON value (object, array, string or literal) that starts at
// `at` in text that is known to be valid JSON.
qsizetype SkipValue(QStringView text, qsizetype at)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = at; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            if (c == u'\\')
                ++i;
            else if (c == u'"') {
                inString = false;
                if (depth == 0)
                    return i + 1;
            }
            continue;
        }
        switch (c.unicode()) {
        case u'"':
            inString = true;
            break;
        case u'{':
        case u'[':
            ++depth;
            break;
        case u'}':
        case u']':
            if (depth == 0)
                return i;
            if (--depth == 0)
                return i + 1;
            break;
        case u',':
            if (depth == 0)
                return i;
            break;
        default:
            if (depth == 0 && c.isSpace())
                return i;
            break;
        }
    }
    return text.size();
}

qsizetype SkipBlanks(QStringView text, qsizetype at)
{
    while (at < text.size() && text[at].isSpace())
        ++at;
    return at;
}

// The text of a JSON string literal, decoded by the same parser that reads the call.
QString DecodeString(QStringView literal)
{
    const auto value = nlohmann::ordered_json::parse(literal.toUtf8().toStdString());
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

namespace AssistantBlocks {

QList<AssistantBlock> Split(const QString& text)
{
    QList<AssistantBlock> blocks;
    ResumePoint ignored;
    Walk(text, blocks, ignored);
    return blocks;
}

void AddProse(QList<AssistantBlock>& blocks, QStringList& pendingProse)
{
    const QString joined = pendingProse.join(u'\n').trimmed();
    if (!joined.isEmpty())
        blocks.append({false, QString(), joined});
    pendingProse.clear();
}

QList<AssistantSpan> Spans(const QString& text)
{
    QList<AssistantSpan> spans;
    qsizetype position = 0;
    bool paired = true;
    while (position < text.size()) {
        const qsizetype open = text.indexOf(u'`', position);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'`', open + 1);
        if (close < 0) {
            paired = false;
            break;
        }
        if (open > position)
            spans.append({false, text.mid(position, open - position)});
        if (close == open + 1)
            spans.append({false, QStringLiteral("``")});
        else
            spans.append({true, text.mid(open + 1, close - open - 1)});
        position = close + 1;
    }
    if (!paired)
        spans.append({false, text.mid(position)});
    return spans;
}

QString ArgumentLines(const QString& argumentsJson)
{
    const QString source = argumentsJson.trimmed().isEmpty() ? QStringLiteral("{}") : argumentsJson;
    const std::string utf8 = source.toUtf8().toStdString();
    if (!nlohmann::ordered_json::accept(utf8))
        return argumentsJson;
    const QStringView text(source);
    qsizetype at = SkipBlanks(text, 0);
    if (at >= text.size() || text[at] != u'{')
        return argumentsJson;

    // Walk the members as written, so a value shows exactly as the model sent it. A
    // repeated name keeps its first place and its last value, as the parser that
    // reads the call for the action does: what is approved is what runs.
    QStringList names;
    QList<QString> values;
    at = SkipBlanks(text, at + 1);
    while (at < text.size() && text[at] == u'"') {
        const qsizetype nameEnd = SkipValue(text, at);
        const QString name = DecodeString(text.mid(at, nameEnd - at));
        at = SkipBlanks(text, nameEnd);
        at = SkipBlanks(text, at + 1); // past ':'
        const qsizetype valueEnd = SkipValue(text, at);
        const QStringView raw = text.mid(at, valueEnd - at);
        const QString value = raw.startsWith(u'"') ? DecodeString(raw) : raw.toString();
        const qsizetype known = names.indexOf(name);
        if (known < 0) {
            names.append(name);
            values.append(value);
        } else {
            values[known] = value;
        }
        at = SkipBlanks(text, valueEnd);
        if (at < text.size() && text[at] == u',')
            at = SkipBlanks(text, at + 1);
    }
    QStringList lines;
    lines.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        lines.append(names[i] + QStringLiteral(": ") + values[i]);
    return lines.join(u'\n');
}

} // namespace AssistantBlocks

int AssistantBlockSplitter::Append(QStringView piece)
{
    text_.append(piece);
    const int firstChanged = resumeBlocks_;
    SplitFromResumePoint();
    return firstChanged;
}

void AssistantBlockSplitter::Reset(const QString& text)
{
    text_ = text;
    resumeOffset_ = 0;
    resumeBlocks_ = 0;
    SplitFromResumePoint();
}

void AssistantBlockSplitter::SplitFromResumePoint()
{
    blocks_.resize(resumeBlocks_);
    ResumePoint resume{0, resumeBlocks_};
    Walk(QStringView(text_).mid(resumeOffset_), blocks_, resume);
    // The walk counts from its own start; the blocks it reports include the final ones.
    resumeOffset_ += resume.Offset;
    resumeBlocks_ = resume.Blocks;
}

} // namespace Tarnwick::Desktop::ViewModels
