// Server-sent events read as they arrive: the rules for lines and events, and the same
// events whatever the byte boundaries of the reads.
#include "assistant/providers/SseParser.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace Tarnwick::Assistant::Providers {
namespace {

// Reads the bytes in pieces that end at the cuts, then the end of the stream.
void Feed(SseParser& parser, const QByteArray& bytes, const QList<qsizetype>& cuts, QList<SseEvent>& events)
{
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        parser.Push(QByteArrayView(bytes).sliced(from, cut - from), events);
        from = cut;
    }
    parser.Push(QByteArrayView(bytes).sliced(from), events);
    parser.Finish(events);
}

QList<SseEvent> ParseInPieces(const QByteArray& bytes, const QList<qsizetype>& cuts)
{
    SseParser parser;
    QList<SseEvent> events;
    Feed(parser, bytes, cuts, events);
    return events;
}

std::string Text(const QList<SseEvent>& events)
{
    QString text;
    for (const SseEvent& event : events)
        text += event.ToString() + u'\n';
    return text.toStdString();
}

SseEvent Event(const char* name, const QString& data)
{
    return SseEvent{name ? Core::OptionalText(QString::fromUtf8(name)) : std::nullopt, data};
}

TEST(SseParser, LineAndEventRules)
{
    struct Case {
        const char* name;
        QByteArray stream;
        QList<SseEvent> expected;
    };
    const Case cases[] = {
        {"name and two data lines", "event:  delta \ndata:   one\ndata:\ttwo  \n\n",
         {Event("delta", QStringLiteral("one\ntwo  "))}},
        {"no final empty line", "data: last", {Event(nullptr, QStringLiteral("last"))}},
        {"comments, identifiers and retries ignored", ": hello\nid: 7\nretry: 10\ndata: x\n\n", {Event(nullptr, QStringLiteral("x"))}},
        {"a name without data is dropped", "event: ping\n\ndata: y\n\n", {Event(nullptr, QStringLiteral("y"))}},
        {"CR, LF and CRLF line ends", "event: a\rdata: 1\r\n\r\ndata: 2\n\n", {Event("a", QStringLiteral("1")), Event(nullptr, QStringLiteral("2"))}},
        {"short prefixes are other lines", "event\ndata\ndata:\n\n", {Event(nullptr, QString())}},
        {"byte-order mark and multi-byte text", "\xEF\xBB\xBF" "data: K\xC3\xB6nig \xF0\x9F\x98\x80\n\n",
         {Event(nullptr, QStringLiteral("K\u00F6nig \U0001F600"))}},
        {"a byte-order mark after the start is text", "data: x\n\n\xEF\xBB\xBF" "data: y\n\n", {Event(nullptr, QStringLiteral("x"))}},
        {"bytes that are not UTF-8 swallow nothing after them", "event: a\xFF\ndata: a\xC3(b\xC3\n\n",
         {Event("a\xEF\xBF\xBD", QStringLiteral("a\uFFFD(b\uFFFD"))}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(ParseInPieces(c.stream, {})), Text(c.expected)) << c.name;
}

// Both providers' streams with everything a read boundary can cut: multi-byte text, a
// byte-order mark, CR LF pairs, lone CRs.
QByteArray MixedStream()
{
    return QByteArray("\xEF\xBB\xBF" "event: message_start\r\n"
                      "data: {\"type\":\"message_start\",\"message\":{\"model\":\"claude\"}}\r\n\r\n"
                      ": ping\r"
                      "event: content_block_delta\r"
                      "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\"}}\r\r"
                      "data: {\"choices\":[{\"delta\":{\"content\":\"\xE6\x97\xA5\xE6\x9C\xAC\"}}]}\n"
                      "data: second \xC3(line \xF0\x9F\n\n"
                      "data: [DONE]\r\n\r\n");
}

TEST(SseParser, EveryTwoWaySplitGivesTheEventsOfOneRead)
{
    const QByteArray stream = MixedStream();
    const std::string whole = Text(ParseInPieces(stream, {}));
    ASSERT_EQ(ParseInPieces(stream, {}).size(), 4);
    for (qsizetype cut = 0; cut <= stream.size(); ++cut)
        ASSERT_EQ(Text(ParseInPieces(stream, {cut})), whole) << "cut at " << cut;
}

TEST(SseParser, RandomMultiWaySplitsGiveTheEventsOfOneRead)
{
    const QByteArray stream = MixedStream() + MixedStream().mid(3);
    const std::string whole = Text(ParseInPieces(stream, {}));
    QRandomGenerator random(20261217);
    for (int round = 0; round < 500; ++round) {
        QList<qsizetype> cuts;
        for (qsizetype at = 0;;) {
            at += random.bounded(1, 9);
            if (at >= stream.size())
                break;
            cuts.append(at);
        }
        ASSERT_EQ(Text(ParseInPieces(stream, cuts)), whole) << "round " << round;
    }
}

// How a stream fared with a parser of a small limit: its events, then the part that was
// too large, if any.
std::string Outcome(const QByteArray& bytes, const QList<qsizetype>& cuts, qsizetype limit)
{
    SseParser parser(limit);
    QList<SseEvent> events;
    std::string failure;
    try {
        Feed(parser, bytes, cuts, events);
    } catch (const SseParser::TooLarge& tooLarge) {
        failure = tooLarge.What == SseParser::TooLarge::Part::Line ? "line too long" : "event too large";
    }
    return Text(events) + failure;
}

TEST(SseParser, LinesAndEventsPastTheLimitFailWhereverTheReadsEnd)
{
    // A limit of 16 bytes: "data: 0123456789" is a line of 16, and its data " 0123456789" 11 bytes.
    struct Case {
        const char* name;
        QByteArray stream;
        std::string expected;
    };
    const std::string first = Text({Event(nullptr, QStringLiteral("first"))});
    const Case cases[] = {
        {"a line of the limit", "data: first\n\ndata: 0123456789\n\n", first + Text({Event(nullptr, QStringLiteral("0123456789"))})},
        {"a line past the limit", "data: first\n\ndata: 0123456789A\n\ndata: never\n\n", first + "line too long"},
        {"a comment past the limit", "data: first\n\n:0123456789ABCDEF\n", first + "line too long"},
        {"a last line past the limit without its end", "data: first\n\nevent: 0123456789", first + "line too long"},
        {"an event of the limit", "data: first\n\ndata: 0123456789\ndata:0123\n\n",
         first + Text({Event(nullptr, QStringLiteral("0123456789\n0123"))})},
        {"an event past the limit", "data: first\n\ndata: 0123456789\ndata: 0123\n\n", first + "event too large"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Outcome(c.stream, {}, 16), c.expected) << c.name;
        for (qsizetype cut = 0; cut <= c.stream.size(); ++cut)
            ASSERT_EQ(Outcome(c.stream, {cut}, 16), c.expected) << c.name << ", cut at " << cut;
        QList<qsizetype> bytes;
        for (qsizetype at = 1; at < c.stream.size(); ++at)
            bytes.append(at);
        EXPECT_EQ(Outcome(c.stream, bytes, 16), c.expected) << c.name << ", byte by byte";
    }
}

} // namespace
} // namespace Tarnwick::Assistant::Providers
