#include "assistant/ui/AssistantBlocks.h"

#include "assistant/ui/VisibleText.h"

#include "core/Text.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <algorithm>
#include <string>
#include <utility>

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

// One walk over the lines of text, appending blocks to `blocks`. "\r\n" ends a line like
// "\n"; a lone "\r" stays in its line.
void Walk(QStringView text, QList<AssistantBlock>& blocks)
{
    QStringList prose;
    QStringList code;
    QString language;
    bool inFence = false;
    qsizetype start = 0;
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
            inFence = true;
            language = line.mid(3).trimmed().toString();
        } else {
            prose.append(line.toString());
        }

        if (end < 0)
            break;
        start = end + 1;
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
    Walk(text, blocks);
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
        // A name or a string shows on its one line, whatever it holds: a line break in a
        // value cannot pass for a member of its own, nor a hidden character for nothing.
        const QString name = VisibleText::OneLine(DecodeString(text.mid(at, nameEnd - at)));
        at = SkipBlanks(text, nameEnd);
        at = SkipBlanks(text, at + 1); // past ':'
        const qsizetype valueEnd = SkipValue(text, at);
        const QStringView raw = text.mid(at, valueEnd - at);
        const QString value = raw.startsWith(u'"') ? VisibleText::OneLine(DecodeString(raw)) : raw.toString();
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

void AssistantBlockSplitter::LineFacts::Scan(QStringView line)
{
    for (; Scanned < line.size(); ++Scanned) {
        const QChar c = line[Scanned];
        if (c.isSpace()) {
            if (Ticks > 0)
                BlankAfterTick = true;
            continue;
        }
        if (FirstSolid < 0)
            FirstSolid = Scanned;
        LastSolid = Scanned;
        if (c == u'`') {
            if (BlankAfterTick)
                Gap = true;
            ++Ticks;
        } else {
            Other = true;
        }
    }
}

AssistantBlockSplitter::Role AssistantBlockSplitter::PartialRole(QStringView line) const
{
    if (inFence_)
        return line_.ClosesFence() ? Role::None : Role::Code;
    return line.startsWith(Fence) ? Role::Opening : Role::Prose;
}

// One complete line, as Split's walk takes it; block is where its text went.
AssistantBlockSplitter::Role AssistantBlockSplitter::TakeLine(QStringView line, int& block)
{
    block = final_;
    if (inFence_) {
        if (line.trimmed() == Fence) {
            if (final_ >= blocks_.size())
                blocks_.resize(final_ + 1);
            blocks_[final_] = {true, language_, std::exchange(code_, QString())};
            ++final_;
            codeLines_ = 0;
            inFence_ = false;
            return Role::None;
        }
        if (codeLines_ > 0)
            code_ += u'\n';
        code_ += line;
        ++codeLines_;
        return Role::Code;
    }
    if (line.startsWith(Fence)) {
        if (proseFirst_ >= 0) {
            if (final_ >= blocks_.size())
                blocks_.resize(final_ + 1);
            blocks_[final_] = {false, QString(), prose_.mid(proseFirst_, proseLast_ + 1 - proseFirst_)};
            ++final_;
        }
        prose_.clear();
        proseLines_ = 0;
        proseFirst_ = proseLast_ = -1;
        inFence_ = true;
        language_ = line.mid(3).trimmed().toString();
        block = final_;
        return Role::Opening;
    }
    if (proseLines_ > 0)
        prose_ += u'\n';
    const qsizetype at = prose_.size();
    prose_ += line;
    ++proseLines_;
    for (qsizetype i = 0; i < line.size(); ++i)
        if (!line[i].isSpace()) {
            if (proseFirst_ < 0)
                proseFirst_ = at + i;
            break;
        }
    for (qsizetype i = line.size() - 1; i >= 0; --i)
        if (!line[i].isSpace()) {
            proseLast_ = at + i;
            break;
        }
    return Role::Prose;
}

qsizetype AssistantBlockSplitter::Agreed(const QList<qsizetype>& agreed, int index) const
{
    const qsizetype at = index - firstChanged_;
    return index < countBefore_ && at >= 0 && at < agreed.size() ? agreed[at] : -1;
}

void AssistantBlockSplitter::Put(int index, bool isCode, const QString& language, QStringView head, QStringView separator,
                                 QStringView tail, qsizetype from, qsizetype to, const QList<qsizetype>& agreed)
{
    // The characters [a, b) of head + separator + tail, appended to text.
    const auto append = [&](QString& text, qsizetype a, qsizetype b) {
        const QStringView parts[] = {head, separator, tail};
        qsizetype offset = 0;
        for (QStringView part : parts) {
            const qsizetype lo = std::max(a, offset);
            const qsizetype hi = std::min(b, offset + part.size());
            if (lo < hi)
                text += part.mid(lo - offset, hi - lo);
            offset += part.size();
        }
    };
    if (index >= blocks_.size())
        blocks_.resize(index + 1);
    AssistantBlock& block = blocks_[index];
    const qsizetype stayed = Agreed(agreed, index);
    qsizetype kept = -1;
    if (stayed >= 0 && block.IsCode == isCode) {
        kept = std::min({stayed, block.Text.size(), to - from});
        block.Text.truncate(kept);
        append(block.Text, from + kept, to);
        block.Language = language;
    } else {
        QString text;
        text.reserve(to - from);
        append(text, from, to);
        block = {isCode, language, std::move(text)};
    }
    if (index >= firstChanged_ && index - firstChanged_ < kept_.size())
        kept_[index - firstChanged_] = kept;
}

void AssistantBlockSplitter::RenderTail(QList<qsizetype>& agreed)
{
    const QStringView line = QStringView(text_).mid(lineStart_);
    line_.Scan(line);
    int count = final_;
    lineShown_ = 0;
    lineRole_ = PartialRole(line);
    lineBlock_ = final_;
    if (inFence_) {
        const QStringView separator = codeLines_ > 0 ? QStringView(u"\n") : QStringView();
        if (lineRole_ == Role::Code) {
            lineShown_ = separator.size() + line.size();
            Put(final_, true, language_, code_, separator, line, 0, code_.size() + lineShown_, agreed);
        } else {
            Put(final_, true, language_, code_, {}, {}, 0, code_.size(), agreed);
        }
        count = final_ + 1;
    } else if (lineRole_ == Role::Opening) {
        // The prose before it is all there is of its block; the fence opens an empty one.
        if (proseFirst_ >= 0) {
            Put(final_, false, QString(), prose_, {}, {}, proseFirst_, proseLast_ + 1, agreed);
            ++count;
        }
        lineBlock_ = count;
        Put(count, true, line.mid(3).trimmed().toString(), {}, {}, {}, 0, 0, agreed);
        ++count;
    } else {
        const QStringView separator = proseLines_ > 0 ? QStringView(u"\n") : QStringView();
        const qsizetype lineAt = prose_.size() + separator.size();
        const qsizetype first = proseFirst_ >= 0 ? proseFirst_ : line_.FirstSolid >= 0 ? lineAt + line_.FirstSolid : -1;
        if (first >= 0) {
            const qsizetype end = line_.LastSolid >= 0 ? lineAt + line_.LastSolid + 1 : proseLast_ + 1;
            lineShown_ = end - (proseLast_ >= 0 ? proseLast_ + 1 : first);
            Put(final_, false, QString(), prose_, separator, line, first, end, agreed);
            ++count;
        }
    }
    blocks_.resize(count);
    kept_.resize(std::max<qsizetype>(0, std::min<qsizetype>(count, countBefore_) - firstChanged_));
}

int AssistantBlockSplitter::Append(QStringView piece)
{
    firstChanged_ = final_;
    countBefore_ = int(blocks_.size());
    kept_.fill(-1, countBefore_ - firstChanged_);
    // What is sure to stay of each block from here on: what complete lines gave it. The
    // unfinished line's share is added back below when that line keeps its place.
    QList<qsizetype> agreed;
    for (int i = firstChanged_; i < countBefore_; ++i)
        agreed.append(blocks_[i].Text.size() - (i == lineBlock_ ? lineShown_ : 0));
    const Role oldRole = lineRole_;
    const int oldBlock = lineBlock_;
    const qsizetype oldShown = lineShown_;
    const qsizetype oldSize = text_.size();
    text_.append(piece);

    bool first = true;
    for (qsizetype end = text_.indexOf(u'\n', oldSize); end >= 0; end = text_.indexOf(u'\n', lineStart_)) {
        QStringView line = QStringView(text_).mid(lineStart_, end - lineStart_);
        const bool chopped = line.endsWith(u'\r');
        if (chopped)
            line.chop(1);
        int block = -1;
        const Role role = TakeLine(line, block);
        if (first && (role == Role::Prose || role == Role::Code) && role == oldRole && block == oldBlock
            && oldBlock - firstChanged_ < agreed.size() && oldBlock >= firstChanged_) {
            // The line that was unfinished kept its place: all it showed stays, but for a
            // carriage return that its end took away.
            const bool lostReturn = role == Role::Code && chopped && end - 1 < oldSize;
            agreed[oldBlock - firstChanged_] += oldShown - (lostReturn ? 1 : 0);
        }
        first = false;
        lineStart_ = end + 1;
        line_ = LineFacts();
    }
    if (first && oldBlock >= firstChanged_ && oldBlock - firstChanged_ < agreed.size()) {
        // Still the same unfinished line: as long as it is what it was, it only grew.
        line_.Scan(QStringView(text_).mid(lineStart_));
        const Role role = PartialRole(QStringView(text_).mid(lineStart_));
        if (role == oldRole && (role == Role::Prose || role == Role::Code))
            agreed[oldBlock - firstChanged_] += oldShown;
    }
    // The blocks finished on the way are in place; what they kept is known.
    for (int i = firstChanged_; i < final_ && i < countBefore_; ++i) {
        const qsizetype stayed = agreed[i - firstChanged_];
        kept_[i - firstChanged_] = std::min(stayed, blocks_[i].Text.size());
    }
    RenderTail(agreed);
    return firstChanged_;
}

void AssistantBlockSplitter::Reset(const QString& text)
{
    *this = AssistantBlockSplitter();
    Append(text);
}

qsizetype AssistantBlockSplitter::Kept(int index) const
{
    const qsizetype at = index - firstChanged_;
    return at >= 0 && at < kept_.size() ? kept_[at] : -1;
}

} // namespace Tarnwick::Desktop::ViewModels
