#pragma once

#include "assistant/providers/SseEvent.h"
#include "core/Exception.h"
#include "core/HttpClient.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringDecoder>

namespace Tarnwick::Assistant::Providers {

// A push parser of server-sent events: bytes in as they arrive, whole events out.
// Lines are split on bytes (CR and LF never occur inside a UTF-8 character) and each
// complete line is decoded on its own, so the events never depend on where one read
// ends and the next begins: not for a character split between reads, not for bytes
// that are not UTF-8, not for a carriage return ending one read whose line feed starts
// the next (one line end, not two). A byte-order mark is dropped at the stream's start.
class SseParser {
public:
    // What was too long; the message is a sentence of its own.
    class TooLarge : public Core::Exception {
    public:
        enum class Part { Line, Event };
        TooLarge(Part part, qsizetype limit);
        Part What;
        QString TypeName() const override { return QStringLiteral("Tarnwick.Assistant.Providers.SseTooLarge"); }
    };

    // limit: the most bytes of one line, and of the data of one event (each data line
    // after "data:", plus a line feed between lines), so that an endless line or event
    // cannot take all memory; by default the limit of every answer the application reads.
    explicit SseParser(qsizetype limit = Core::HttpClient::MaxBodyBytes);

    // Appends the events completed by these bytes to out. Throws TooLarge once a line
    // or an event passes the limit; the events completed before it are in out.
    void Push(QByteArrayView bytes, QList<SseEvent>& out);
    // The end of the stream: the last line and a pending event, if any.
    void Finish(QList<SseEvent>& out);

private:
    void TakeLine(QByteArrayView line, QList<SseEvent>& out);
    void Dispatch(QList<SseEvent>& out);

    qsizetype limit_;
    // One line at a time, with nothing carried between calls.
    QStringDecoder decoder_{QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless};
    QByteArray partial_;
    bool atStart_ = true;
    bool afterCarriageReturn_ = false;
    Core::OptionalText name_;
    QString data_;
    qsizetype dataBytes_ = 0;
    bool hasData_ = false;
};

} // namespace Tarnwick::Assistant::Providers
