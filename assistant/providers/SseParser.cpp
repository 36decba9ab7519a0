#include "assistant/providers/SseParser.h"

namespace Tarnwick::Assistant::Providers {

void SseParser::Push(QByteArrayView bytes, QList<SseEvent>& out)
{
    const QString text = decoder_.decode(bytes);
    QStringView rest(text);
    if (afterCarriageReturn_ && !rest.isEmpty()) {
        if (rest.front() == u'\n')
            rest = rest.mid(1);
        afterCarriageReturn_ = false;
    }
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != u'\n' && rest[end] != u'\r')
            ++end;
        if (end == rest.size()) {
            partial_ += rest;
            return;
        }
        if (partial_.isEmpty()) {
            TakeLine(rest.first(end), out);
        } else {
            partial_ += rest.first(end);
            TakeLine(partial_, out);
            partial_.clear();
        }
        const bool carriageReturn = rest[end] == u'\r';
        rest = rest.mid(end + 1);
        if (carriageReturn) {
            if (rest.isEmpty())
                afterCarriageReturn_ = true;
            else if (rest.front() == u'\n')
                rest = rest.mid(1);
        }
    }
}

void SseParser::Finish(QList<SseEvent>& out)
{
    if (!partial_.isEmpty()) {
        const QString line = std::move(partial_);
        partial_.clear();
        TakeLine(line, out);
    }
    if (hasData_)
        Dispatch(out);
}

void SseParser::TakeLine(QStringView line, QList<SseEvent>& out)
{
    if (line.isEmpty()) {
        if (hasData_)
            Dispatch(out);
        name_.reset();
        return;
    }
    if (line.front() == u':')
        return;
    if (line.startsWith(u"event:")) {
        name_ = line.mid(6).trimmed().toString();
        return;
    }
    if (line.startsWith(u"data:")) {
        QStringView value = line.mid(5);
        qsizetype start = 0;
        while (start < value.size() && value[start].isSpace())
            ++start;
        if (hasData_)
            data_ += u'\n';
        data_ += value.mid(start);
        hasData_ = true;
    }
}

void SseParser::Dispatch(QList<SseEvent>& out)
{
    out.append(SseEvent{name_, std::move(data_)});
    data_ = QString();
    hasData_ = false;
    name_.reset();
}

} // namespace Tarnwick::Assistant::Providers
