#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace Tarnwick::Desktop::ViewModels {

// One block of an answer: prose, or the inside of a fenced code block.
struct AssistantBlock {
    // The block was fenced.
    bool IsCode = false;
    // For code, the rest of the opening fence line, trimmed (may be empty); for prose, empty.
    QString Language;
    // The block's lines joined with "\n".
    QString Text;

    friend bool operator==(const AssistantBlock&, const AssistantBlock&) = default;
    QString ToString() const;
};

// A run of prose: plain text, or the inside of a backtick code span.
struct AssistantSpan {
    bool IsCode = false;
    QString Text;

    friend bool operator==(const AssistantSpan&, const AssistantSpan&) = default;
    QString ToString() const;
};

// The answer's text handling: the two pieces of Markdown that matter for a schema tool
// (fenced scripts and backtick names) and nothing else; headings, lists and emphasis
// stay as typed.
namespace AssistantBlocks {

// The text's prose and code blocks, in text order.
QList<AssistantBlock> Split(const QString& text);
// Joins the pending prose lines, trims them, appends a prose block when anything is
// left, and empties the pending lines in every case.
void AddProse(QList<AssistantBlock>& blocks, QStringList& pendingProse);
// A prose text's plain and code spans, in text order.
QList<AssistantSpan> Spans(const QString& text);
// A tool call's JSON arguments as the lines shown under its action: "name: value" per
// member, in document order, names and strings on one line each (VisibleText::OneLine);
// text that is not a JSON object comes back unchanged.
QString ArgumentLines(const QString& argumentsJson);

} // namespace AssistantBlocks

// Splits an answer while it streams in. Each piece is read once: complete lines go into
// the state of the walk (the finished blocks, the open prose or fence), and what decides
// the unfinished last line is gathered as it grows, so an answer costs time in
// proportion to its length however it is cut (only a line that opens a fence is read
// again for its language). The blocks are always those Split gives for the whole text;
// the last blocks' texts grow in place.
class AssistantBlockSplitter {
public:
    const QList<AssistantBlock>& Blocks() const noexcept { return blocks_; }
    const QString& Text() const noexcept { return text_; }
    // Appends a piece of the answer; returns the index of the first block that may have
    // changed (the blocks before it are as they were).
    int Append(QStringView piece);
    // Starts over with a text that is not a continuation of the previous one.
    void Reset(const QString& text);
    // For a block at or after the index the last Append returned that was there before
    // it: how many leading characters of its text stayed as they were (the rest is new;
    // its language may have changed). -1 for a block that is new or was replaced.
    qsizetype Kept(int index) const;

private:
    // What the unfinished last line is: part of the open prose, a line of the open
    // fence, or a fence being opened; None when it shows in no block's text.
    enum class Role { None, Prose, Code, Opening };
    struct LineFacts {
        qsizetype Scanned = 0;
        qsizetype FirstSolid = -1;
        qsizetype LastSolid = -1;
        int Ticks = 0;
        bool Other = false;
        bool Gap = false;
        bool BlankAfterTick = false;
        void Scan(QStringView line);
        // The line, trimmed, is exactly three backticks.
        bool ClosesFence() const noexcept { return !Other && !Gap && Ticks == 3; }
    };

    Role TakeLine(QStringView line, int& block);
    Role PartialRole(QStringView line) const;
    void RenderTail(QList<qsizetype>& agreed);
    // Sets block index to kind, language and the text source[from, to), growing the text
    // in place when the block was there with the first agreed characters unchanged.
    void Put(int index, bool isCode, const QString& language, QStringView head, QStringView separator, QStringView tail,
             qsizetype from, qsizetype to, const QList<qsizetype>& agreed);
    qsizetype Agreed(const QList<qsizetype>& agreed, int index) const;

    QString text_;
    QList<AssistantBlock> blocks_;
    // Blocks before this index are final.
    int final_ = 0;
    // The unfinished last line starts here; what is known of it so far.
    qsizetype lineStart_ = 0;
    LineFacts line_;
    bool inFence_ = false;
    QString language_;
    // The open prose: its complete lines joined with "\n", and where its first and last
    // non-blank characters are.
    QString prose_;
    qsizetype proseLines_ = 0;
    qsizetype proseFirst_ = -1;
    qsizetype proseLast_ = -1;
    // The open fence's complete lines joined with "\n".
    QString code_;
    qsizetype codeLines_ = 0;
    // How the unfinished line shows: in which block, as what, with how many characters.
    Role lineRole_ = Role::None;
    int lineBlock_ = -1;
    qsizetype lineShown_ = 0;
    // What the last Append reported: the first block it may have changed, the number of
    // blocks before it, and what stayed of each block from the first changed on.
    int firstChanged_ = 0;
    int countBefore_ = 0;
    QList<qsizetype> kept_;
};

} // namespace Tarnwick::Desktop::ViewModels
