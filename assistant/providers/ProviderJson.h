#pragma once

#include "assistant/AssistantException.h"
#include "assistant/AssistantMessage.h"
#include "core/Json.h"

#include <QByteArray>
#include <QList>

namespace Tarnwick::Assistant::Providers {

// The pure halves of the provider transport: request bodies, history turns, error texts
// and the checked reading of the providers' JSON.
namespace ProviderJson {

// A short, scrubbed text for the user from an error body: the body's "error"
// "message" when there is one, else the whole body; the key replaced by "***" first;
// control characters made showable (Core::ShowableText); at most 400 characters and
// "...", cut before it is scrubbed. It reads the whole body as JSON: callers run a large
// one on the pool.
QString ErrorMessage(const QString& body, const QString& key);
// How deep a tool call's arguments may nest: the JSON library copies and writes a
// value recursively, so a deeper one from a model could exhaust the stack.
inline constexpr int MaxDepth = 64;
// Whether the JSON text opens more than limit arrays or objects inside one another
// (brackets inside strings do not count). The text need not be valid JSON.
bool NestsDeeperThan(QStringView text, int limit);
// The parsed JSON value of text ("{}" when blank), or an empty object when the text is
// not JSON or nests deeper than MaxDepth, so that broken model output never breaks a
// request body.
Core::Json WriteJson(const Core::OptionalText& text);
// The history grouped into the provider's messages: each User or Assistant entry alone,
// consecutive Actions together, consecutive Results together.
QList<QList<AssistantMessage>> Turns(const QList<AssistantMessage>& messages);
// The compact UTF-8 text of a request body.
QByteArray Body(const Core::Json& document);

// Checked reading of a provider's JSON: a failure is a Core exception with a sentence
// naming the provider, never the JSON library's own.
Core::Json Parse(const QString& provider, QStringView text);
Core::Json Parse(const QString& provider, const QByteArray& utf8);
// A member that is a 32-bit whole number, or none when absent or null.
std::optional<qint32> Int32(const QString& provider, const Core::Json& object, const char* name);
// A member that is a string, or none when absent or null; another type fails.
Core::OptionalText Text(const QString& provider, const Core::Json& object, const char* name);
// The object member, or null when absent or of another type.
const Core::Json& Member(const Core::Json& object, const char* name);

// The failure for a reply the provider sent that cannot be read.
class UnreadableReply : public AssistantException {
public:
    using AssistantException::AssistantException;
};
[[noreturn]] void Unreadable(const QString& provider, const QString& what);

} // namespace ProviderJson

} // namespace Tarnwick::Assistant::Providers
