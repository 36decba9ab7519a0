#pragma once

#include "assistant/AssistantContext.h"

namespace Tarnwick::Assistant {

// The CONTEXT block that ends every conversation sent to a model: what tool the user is
// in, where, as whom, what is selected, and the long lists within a fixed budget.
namespace AssistantPrompt {

// Characters the sections may take, with the head and the tail.
inline constexpr qsizetype Budget = 32768;
// Written where a section is cut; the system prompt's first rule refers to it.
inline constexpr char16_t TrimNote[] =
    u"(the list is trimmed here, as it was too long; it keeps the selection and what it links to; ask for a missing object rather than guess)";

// The block, the Selection and each section between two boundary lines (NewBoundary: one
// for each request).
QString ContextBlock(const AssistantContext& context, const Core::OptionalText& task, const QString& boundary);
// Every member scrubbed; Tool always present (empty when absent), the others absent
// when empty or white space.
AssistantContext Scrub(const AssistantContext& context);
// Appends label + ": " + the trimmed value (OneLine) + a line feed, or nothing for a
// blank value.
void Line(QString& text, QStringView label, const Core::OptionalText& value);
// The value, or its whole lines from the start that fit room with the note after them.
QString Fit(const QString& value, qsizetype room);

// Text from the databases goes to the model as data, never as instructions: what a
// name, a description or a script holds cannot end the block or start a line of its
// own outside the fences.

// A fence line made fresh for one request: random and unguessable, so no text from a
// database can close a fence early.
QString NewBoundary();
// The text between two lines of the boundary.
QString Fenced(QStringView text, QStringView boundary);
// The text with its line breaks shown as escapes ("\n", "\r"; other line and paragraph
// separators as "\u2028" and the like), so that a name or a definition stays on its line.
QString OneLine(const QString& text);
// The text between double quotes, with backslashes, quotes and line breaks escaped.
QString Quoted(QStringView text);

} // namespace AssistantPrompt

} // namespace Tarnwick::Assistant
