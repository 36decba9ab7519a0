#pragma once

#include "assistant/providers/SseEvent.h"

#include <QByteArrayView>
#include <QList>
#include <QStringDecoder>

namespace Tarnwick::Assistant::Providers {

// A push parser of server-sent events: bytes in as they arrive, whole events out.
// Everything that can span two reads carries over: a UTF-8 character split between
// them, a byte-order mark, a line, and a carriage return ending one read whose line
// feed starts the next (one line end, not two).
class SseParser {
public:
    // Appends the events completed by these bytes to out.
    void Push(QByteArrayView bytes, QList<SseEvent>& out);
    // The end of the stream: the last line and a pending event, if any.
    void Finish(QList<SseEvent>& out);

private:
    void TakeLine(QStringView line, QList<SseEvent>& out);
    void Dispatch(QList<SseEvent>& out);

    QStringDecoder decoder_{QStringDecoder::Utf8};
    QString partial_;
    bool afterCarriageReturn_ = false;
    Core::OptionalText name_;
    QString data_;
    bool hasData_ = false;
};

} // namespace Tarnwick::Assistant::Providers
