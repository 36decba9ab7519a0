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
// member, in document order; text that is not a JSON object comes back unchanged.
QString ArgumentLines(const QString& argumentsJson);

} // namespace AssistantBlocks

// Splits an answer while it streams in. Blocks that end before the start of the last
// block are final once their lines are complete, so each appended piece re-splits
// only from there: the blocks are always those Split gives for the whole text, at
// the cost of the last block rather than of the whole answer.
class AssistantBlockSplitter {
public:
    const QList<AssistantBlock>& Blocks() const noexcept { return blocks_; }
    const QString& Text() const noexcept { return text_; }

    // Appends a piece of the answer; returns the index of the first block that may have
    // changed (the blocks before it are as they were).
    int Append(QStringView piece);
    // Starts over with a text that is not a continuation of the previous one.
    void Reset(const QString& text);

private:
    void SplitFromResumePoint();

    QString text_;
    QList<AssistantBlock> blocks_;
    // Where the last split may start again: the start of a line after which the walk
    // is outside a fence with no pending prose, and how many blocks precede it.
    qsizetype resumeOffset_ = 0;
    int resumeBlocks_ = 0;
};

} // namespace Tarnwick::Desktop::ViewModels
