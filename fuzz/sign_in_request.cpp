// Arbitrary bytes as what a connection to the browser sign-in's loopback listener sends,
// read as the listener reads them: in pieces as they arrive, until a request's head is
// whole or too long.
//
// The first byte chooses the piece size (low five bits), whether the connection is
// another user's (bit 5), whether a request already ended the wait (bit 6), and whether
// the start page has an address to forward to (bit 7). In the bytes, "{STATE}" stands for
// the sign-in's own state, so that the fuzzer reaches the code and the refusal.
// Besides no crash: the answer does not depend on how the bytes were split; it is one of
// the listener's fixed pages (nothing of the request is echoed); it never reads past its
// limit; only a request carrying our state ends the wait, never another user's or one
// after the outcome; and a refusal's sentence is short and holds no raw control characters.

#include "core/Identity/LoopbackListener.h"
#include "fuzz/support/TextChecks.h"

#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <cstdint>

using namespace Tarnwick::Core::Identity;
using FuzzText::Require;

namespace {

const QByteArray State = QByteArrayLiteral("5c6Yq1xJ0mWkR3vTzA8bNfLs2DgHuE7p");
const QUrl Authorize(QStringLiteral(
    "https://login.microsoftonline.com/organizations/oauth2/v2.0/authorize?client_id=04b07795&state=5c6Yq1xJ0mWkR3vTzA8bNfLs2DgHuE7p"));

// Every page the listener answers with, from requests of each kind.
const QSet<QByteArray>& FixedPages()
{
    static const QSet<QByteArray> pages = [] {
        QSet<QByteArray> all;
        const QByteArray requests[] = {
            "GET /sign-in HTTP/1.1\r\n\r\n",
            "GET /x HTTP/1.1\r\n\r\n",
            "GET /?state=x&code=c HTTP/1.1\r\n\r\n",
            "GET /?state=" + State + "&code=c HTTP/1.1\r\n\r\n",
            "GET /?state=" + State + "&error=e HTTP/1.1\r\n\r\n",
        };
        for (const QByteArray& request : requests)
            all.insert(LoopbackListener::AnswerTo(request, false, State, Authorize, false)->Page);
        all.insert(LoopbackListener::AnswerTo(requests[0], true, State, Authorize, false)->Page);
        all.insert(LoopbackListener::AnswerTo(QByteArray(LoopbackListener::MaxRequestBytes + 1, 'x'), false, State, Authorize, false)->Page);
        return all;
    }();
    return pages;
}

// Whether one of the query's "state" items, percent-decoded, is ours: read from the raw
// request line, without the URL classes the listener uses.
bool CarriesOurState(const QByteArray& head)
{
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray target = line.value(1);
    const qsizetype question = target.indexOf('?');
    if (question < 0)
        return false;
    QByteArray query = target.mid(question + 1);
    query = query.left(query.indexOf('#') < 0 ? query.size() : query.indexOf('#'));
    for (const QByteArray& item : query.split('&')) {
        const qsizetype equals = item.indexOf('=');
        if (equals >= 0 && QByteArray::fromPercentEncoding(item.left(equals)) == "state"
            && QByteArray::fromPercentEncoding(item.mid(equals + 1)) == State)
            return true;
    }
    return false;
}

// Reads as the listener does: each piece appended, at most one byte past the limit in all.
std::optional<LoopbackAnswer> ReadInPieces(
    const QByteArray& sent, qsizetype piece, bool foreign, const QUrl& authorize, bool settled, QByteArray& received)
{
    for (qsizetype at = 0; at < sent.size(); at += piece) {
        received += sent.mid(at, piece).left(LoopbackListener::MaxRequestBytes + 1 - received.size());
        if (auto answer = LoopbackListener::AnswerTo(received, foreign, State, authorize, settled))
            return answer;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = (data[0] & 0x1F) == 0x1F ? LoopbackListener::MaxRequestBytes + 1 : (data[0] & 0x1F) + 1;
    const bool foreign = data[0] & 0x20;
    const bool settled = data[0] & 0x40;
    const QUrl authorize = (data[0] & 0x80) ? Authorize : QUrl();
    QByteArray sent(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    sent.replace("{STATE}", State);

    QByteArray whole;
    const std::optional<LoopbackAnswer> once = ReadInPieces(sent, LoopbackListener::MaxRequestBytes + 1, foreign, authorize, settled, whole);
    // At most some hundred reads: each one reads the whole request so far again.
    QByteArray received;
    const std::optional<LoopbackAnswer> answer =
        ReadInPieces(sent, std::max(piece, sent.size() / 256 + 1), foreign, authorize, settled, received);
    Require(received.size() <= LoopbackListener::MaxRequestBytes + 1, "more than the limit was read");
    Require(once.has_value() == answer.has_value(), "whether an answer came depends on the pieces");
    if (!answer) {
        Require(sent.size() <= LoopbackListener::MaxRequestBytes && !sent.contains("\r\n\r\n"),
            "a whole or too long request went unanswered");
        return 0;
    }
    Require(once->Page == answer->Page && once->Redirect.Code == answer->Redirect.Code
            && once->Redirect.Failure == answer->Redirect.Failure,
        "the answer depends on the pieces");
    Require(FixedPages().contains(answer->Page), "the page is not one of the listener's own", QString::fromLatin1(answer->Page));

    const LoopbackRedirect& redirect = answer->Redirect;
    Require(!(redirect.Code && redirect.Failure), "a request brought both a code and a failure");
    if (redirect.Code || redirect.Failure) {
        Require(!foreign && !settled, "another user's request or one after the outcome ended the wait");
        Require(CarriesOurState(received), "a request without our state ended the wait", QString::fromLatin1(received));
    }
    if (redirect.Code)
        Require(!redirect.Code->isEmpty(), "an empty code was taken");
    if (redirect.Failure) {
        Require(redirect.Failure->size() <= 1000, "the refusal's sentence is longer than 1,000 characters", *redirect.Failure);
        Require(FuzzText::Showable(*redirect.Failure, false), "the refusal's sentence holds a control character", *redirect.Failure);
    }
    return 0;
}
