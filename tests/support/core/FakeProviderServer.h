#pragma once

// A fake model provider on the loopback HTTPS server: both wire formats as builders of
// server-sent events, so that a test scripts an answer piece by piece and the server
// sends it at the byte boundaries the test chooses.

#include "support/core/LoopbackHttpsServer.h"

#include <QByteArray>
#include <QList>

namespace Tarnwick::Testing {

// One event of the Messages API: "event: <type>" and its JSON data.
namespace AnthropicWire {
QByteArray Event(const QByteArray& type, const QByteArray& json);
QByteArray Start(const QByteArray& model, int inputTokens);
QByteArray Text(int index, const QByteArray& textJson);
QByteArray ToolStart(int index, const QByteArray& id, const QByteArray& name);
QByteArray Arguments(int index, const QByteArray& partialJsonText);
QByteArray BlockStop(int index);
QByteArray Delta(const QByteArray& stopReasonJson, int outputTokens);
QByteArray Stop();
QByteArray Ping();
QByteArray Error(const QByteArray& type, const QByteArray& message);
// A whole answer of text pieces ending with the stop reason.
QByteArray Answer(const QList<QByteArray>& pieces, const QByteArray& stopReason = "end_turn");
QByteArray Models(const QList<QByteArray>& entriesJson);
} // namespace AnthropicWire

// One chunk of the Chat Completions API: "data: <json>", or "[DONE]".
namespace OpenAIWire {
QByteArray Chunk(const QByteArray& json);
// The first chunk of every answer: the role, with empty content.
QByteArray Role(const QByteArray& model = "gpt-5");
QByteArray Text(const QByteArray& textJson, const QByteArray& model = "gpt-5");
QByteArray ToolCall(int index, const QByteArray& id, const QByteArray& name, const QByteArray& argumentsPiece);
QByteArray Finish(const QByteArray& reason);
QByteArray Usage(int promptTokens, int completionTokens);
QByteArray Done();
QByteArray Error(const QByteArray& message);
QByteArray Answer(const QList<QByteArray>& pieces, const QByteArray& finishReason = "stop");
QByteArray Models(const QList<QByteArray>& entriesJson);
} // namespace OpenAIWire

// The answer of a streamed request: 200, "text/event-stream", the events as the body.
HttpScriptedResponse EventStream(const QByteArray& events,
                             HttpScriptedResponse::BodyFraming framing = HttpScriptedResponse::BodyFraming::Chunked);
// Offsets in the answer's wire form where each of the body's pieces starts (the first
// with the status line and headers), for HttpScriptedResponse::Pieces.
QList<qsizetype> PiecesAt(const HttpScriptedResponse& response, const QList<QByteArray>& markers);

} // namespace Tarnwick::Testing
