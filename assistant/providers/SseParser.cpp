#include "assistant/providers/SseParser.h"

#include <algorithm>

namespace Tarnwick::Assistant::Providers {

namespace {

QString TooLargeText(SseParser::TooLarge::Part part, qsizetype limit)
{
    return (part == SseParser::TooLarge::Part::Line ? QStringLiteral("A line of the event stream is longer than ")
                                                    : QStringLiteral("An event of the event stream is larger than "))
        + QString::number(limit) + QStringLiteral(" bytes.");
}

} // namespace

SseParser::TooLarge::TooLarge(Part part, qsizetype limit)
    : Core::Exception(TooLargeText(part, limit))
    , What(part)
{
}

SseParser::SseParser(qsizetype limit)
    : limit_(limit)
{
}

void SseParser::Push(QByteArrayView bytes, QList<SseEvent>& out)
{
    if (afterCarriageReturn_ && !bytes.isEmpty()) {
        if (bytes.front() == '\n')
            bytes = bytes.sliced(1);
        afterCarriageReturn_ = false;
    }
    while (!bytes.isEmpty()) {
        const char* begin = bytes.data();
        const qsizetype end = std::find_if(begin, begin + bytes.size(), [](char c) { return c == '\n' || c == '\r'; }) - begin;
        if (end == bytes.size()) {
            // Refused as soon as it is known to be too long, not when it ends.
            if (partial_.size() + end > limit_)
                throw TooLarge(TooLarge::Part::Line, limit_);
            partial_ += bytes;
            return;
        }
        if (partial_.isEmpty()) {
            TakeLine(bytes.first(end), out);
        } else {
            partial_ += bytes.first(end);
            const QByteArray line = std::exchange(partial_, QByteArray());
            TakeLine(line, out);
        }
        const bool carriageReturn = bytes[end] == '\r';
        bytes = bytes.sliced(end + 1);
        if (carriageReturn) {
            if (bytes.isEmpty())
                afterCarriageReturn_ = true;
            else if (bytes.front() == '\n')
                bytes = bytes.sliced(1);
        }
    }
}

void SseParser::Finish(QList<SseEvent>& out)
{
    if (!partial_.isEmpty()) {
        const QByteArray line = std::exchange(partial_, QByteArray());
        TakeLine(line, out);
    }
    if (hasData_)
        Dispatch(out);
}

void SseParser::TakeLine(QByteArrayView line, QList<SseEvent>& out)
{
    if (line.size() > limit_)
        throw TooLarge(TooLarge::Part::Line, limit_);
    if (atStart_) {
        atStart_ = false;
        if (line.startsWith("\xEF\xBB\xBF"))
            line = line.sliced(3);
    }
    if (line.isEmpty()) {
        if (hasData_)
            Dispatch(out);
        name_.reset();
        return;
    }
    if (line.front() == ':')
        return;
    if (line.startsWith("event:")) {
        name_ = QString(decoder_.decode(line.sliced(6))).trimmed();
        return;
    }
    if (line.startsWith("data:")) {
        const QByteArrayView rest = line.sliced(5);
        const qsizetype bytes = dataBytes_ + (hasData_ ? 1 : 0) + rest.size();
        if (bytes > limit_)
            throw TooLarge(TooLarge::Part::Event, limit_);
        const QString value = decoder_.decode(rest);
        qsizetype start = 0;
        while (start < value.size() && value[start].isSpace())
            ++start;
        if (hasData_)
            data_ += u'\n';
        data_ += QStringView(value).sliced(start);
        dataBytes_ = bytes;
        hasData_ = true;
    }
}

void SseParser::Dispatch(QList<SseEvent>& out)
{
    out.append(SseEvent{name_, std::move(data_)});
    data_ = QString();
    dataBytes_ = 0;
    hasData_ = false;
    name_.reset();
}

} // namespace Tarnwick::Assistant::Providers
