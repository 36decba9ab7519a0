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

QString ContextBlock(const AssistantContext& context, const Core::OptionalText& task);
// Every member scrubbed; Tool always present (empty when absent), the others absent
// when empty or white space.
AssistantContext Scrub(const AssistantContext& context);
// Appends label + ": " + the trimmed value + a line feed, or nothing for a blank value.
void Line(QString& text, QStringView label, const Core::OptionalText& value);
// The value, or its whole lines from the start that fit room with the note after them.
QString Fit(const QString& value, qsizetype room);

} // namespace AssistantPrompt

} // namespace Tarnwick::Assistant
