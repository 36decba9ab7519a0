#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Tarnwick::Testing {

using LoopbackHeaders = QList<QPair<QByteArray, QByteArray>>;

// The certificate the server shows, from TestCertificates, or none (plain HTTP).
enum class LoopbackCertificate { Server, WrongName, SelfSigned, PlainHttp };

// One request as it arrived.
struct RecordedHttpRequest {
    QByteArray Method;
    // The request target as sent: path and query.
    QByteArray Target;
    QByteArray Path;
    LoopbackHeaders Headers;
    QByteArray Body;

    std::optional<QByteArray> Header(const QByteArray& name) const;
};

// What the server answers, byte for byte.
struct HttpScriptedResponse {
    enum class BodyFraming { Sized, Chunked, CloseDelimited };

    int Status = 200;
    // Empty: the status line carries no reason phrase.
    QByteArray Reason = QByteArrayLiteral("OK");
    LoopbackHeaders Headers;
    QByteArray Body;
    BodyFraming Framing = BodyFraming::Sized;
    // Chunked: the body's chunk sizes, the rest as a last chunk.
    QList<qsizetype> ChunkSizes;
    // Offsets into the answer as sent (status line to last byte) where a new piece
    // starts; each piece is written on its own, PieceDelay apart.
    QList<qsizetype> Pieces;
    std::chrono::milliseconds Delay{0};
    std::chrono::milliseconds PieceDelay{0};
    // Closes the connection after this many bytes of the answer.
    std::optional<qsizetype> CutAfter;
    // Answers nothing and keeps the connection open until the server stops.
    bool HoldOpen = false;
    // When not empty, the body never ends: after Body these bytes follow again and again
    // (in chunks when Chunked; Sized framing is sent as CloseDelimited) for as long as
    // the client reads, as a hostile server would send them.
    QByteArray Endless;
    // With Endless: sends it this many times only, then EndlessTail, and ends the body and
    // the connection; a long answer of a known size that the server never holds whole.
    std::optional<qsizetype> EndlessRepeats;
    QByteArray EndlessTail;

    static HttpScriptedResponse Json(int status, QByteArray reason, QByteArray body);
    static HttpScriptedResponse Redirect(int status, const QUrl& location);
    // The answer as written to the wire.
    QByteArray Wire() const;
};

using LoopbackHandler = std::function<HttpScriptedResponse(const RecordedHttpRequest&)>;

// An HTTP/1.1 server on 127.0.0.1 and a port of the system's choosing, on a thread of
// its own so that a test may block in a client call while it answers. TLS with one of
// the test certificates, or plain HTTP. A request without a handler gets 404.
class LoopbackHttpsServer {
public:
    explicit LoopbackHttpsServer(LoopbackCertificate certificate = LoopbackCertificate::Server);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    quint16 Port() const;
    // "https://127.0.0.1:<port>" (or http) followed by the path and query.
    QUrl Url(const QString& pathAndQuery = QStringLiteral("/")) const;

    // The handler of a method and path (the query is not part of the match); the
    // latest one of a method and path wins.
    void On(const QByteArray& method, const QByteArray& path, LoopbackHandler handler);
    void On(const QByteArray& method, const QByteArray& path, HttpScriptedResponse response);

    QList<RecordedHttpRequest> Requests() const;
    // Connections accepted (for TLS: whose handshake finished).
    int Connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Tarnwick::Testing
