#include "LoopbackHttpsServer.h"

#include "support/certs/KitFailure.h"
#include "support/certs/TestCertificates.h"

#include <QHostAddress>
#include <QMap>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <mutex>

namespace Tarnwick::Testing {

std::optional<QByteArray> RecordedHttpRequest::Header(const QByteArray& name) const
{
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

HttpScriptedResponse HttpScriptedResponse::Json(int status, QByteArray reason, QByteArray body)
{
    HttpScriptedResponse response;
    response.Status = status;
    response.Reason = std::move(reason);
    response.Headers = {{"Content-Type", "application/json; charset=utf-8"}};
    response.Body = std::move(body);
    return response;
}

HttpScriptedResponse HttpScriptedResponse::Redirect(int status, const QUrl& location)
{
    HttpScriptedResponse response;
    response.Status = status;
    response.Reason = QByteArrayLiteral("Temporary Redirect");
    response.Headers = {{"Location", location.toEncoded()}};
    return response;
}

QByteArray HttpScriptedResponse::Wire() const
{
    QByteArray wire = "HTTP/1.1 " + QByteArray::number(Status) + ' ' + Reason + "\r\n";
    for (const auto& [name, value] : Headers)
        wire += name + ": " + value + "\r\n";
    const bool chunked = Framing == BodyFraming::Chunked;
    if (!Endless.isEmpty()) {
        // The head and the start of a body that the server goes on sending.
        wire += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Connection: close\r\n\r\n";
        if (!Body.isEmpty())
            wire += chunked ? QByteArray::number(Body.size(), 16) + "\r\n" + Body + "\r\n" : Body;
        return wire;
    }
    switch (Framing) {
    case BodyFraming::Sized:
        wire += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n\r\n" + Body;
        break;
    case BodyFraming::CloseDelimited:
        wire += "Connection: close\r\n\r\n" + Body;
        break;
    case BodyFraming::Chunked: {
        wire += "Transfer-Encoding: chunked\r\n\r\n";
        qsizetype at = 0;
        QList<qsizetype> sizes = ChunkSizes;
        sizes.append(Body.size());
        for (qsizetype size : sizes) {
            size = std::min(size, Body.size() - at);
            if (size <= 0)
                continue;
            wire += QByteArray::number(size, 16) + "\r\n" + Body.mid(at, size) + "\r\n";
            at += size;
        }
        wire += "0\r\n\r\n";
        break;
    }
    }
    return wire;
}

struct LoopbackHttpsServer::Impl {
    LoopbackCertificate certificate;
    QThread thread;
    QObject* home = nullptr;   // lives on the thread; parent of the listener
    QTcpServer* listener = nullptr;
    quint16 port = 0;

    mutable std::mutex lock;
    QMap<QPair<QByteArray, QByteArray>, LoopbackHandler> handlers;
    QList<RecordedHttpRequest> requests;
    int connections = 0;

    void Listen();
    void Serve(QTcpSocket* socket);
    HttpScriptedResponse Answer(const RecordedHttpRequest& request);
};

namespace {

// A request parsed from the front of the buffer, or none when more bytes are needed.
std::optional<RecordedHttpRequest> TakeRequest(QByteArray& buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    RecordedHttpRequest request;
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.Method = start.value(0);
    request.Target = start.value(1);
    request.Path = request.Target.left(request.Target.indexOf('?') < 0 ? request.Target.size() : request.Target.indexOf('?'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.Headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    const qsizetype length = request.Header("Content-Length").value_or("0").toLongLong();
    if (buffer.size() < end + 4 + length)
        return std::nullopt;
    request.Body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    return request;
}

// Keeps about a megabyte queued on the socket with copies of the endless part, until the
// client goes away and the socket with it.
void SendForever(QTcpSocket* socket, const HttpScriptedResponse& response)
{
    const bool chunked = response.Framing == HttpScriptedResponse::BodyFraming::Chunked;
    const auto framed = [chunked](const QByteArray& bytes) {
        return chunked ? QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n" : bytes;
    };
    qsizetype perBlock = 0;
    QByteArray block;
    while (block.size() < 64 * 1024) {
        block += response.Endless;
        ++perBlock;
    }
    block = framed(block);
    // With a count, the blocks that hold it, then the rest and the tail: the body's end.
    struct Count {
        qsizetype blocksLeft = 0;
        bool ended = false;
    };
    std::shared_ptr<Count> count;
    QByteArray last;
    if (response.EndlessRepeats) {
        count = std::make_shared<Count>(Count{*response.EndlessRepeats / perBlock});
        last = framed(response.Endless.repeated(*response.EndlessRepeats % perBlock) + response.EndlessTail);
        if (chunked)
            last += "0\r\n\r\n";
    }
    // A TLS socket counts its plain bytes and the encrypted ones apart; what the client
    // has not yet taken is both.
    auto* tls = qobject_cast<QSslSocket*>(socket);
    auto topUp = [socket, tls, block, last, count] {
        while (socket->state() == QAbstractSocket::ConnectedState
               && socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0) < 1024 * 1024) {
            if (count && count->ended)
                return;
            if (count && count->blocksLeft == 0) {
                socket->write(last);
                count->ended = true;
                // The connection ends with the body (a body without a length ends by it),
                // so the next request comes on a new one.
                socket->disconnectFromHost();
                return;
            }
            socket->write(block);
            if (count)
                --count->blocksLeft;
        }
    };
    QObject::connect(socket, &QIODevice::bytesWritten, socket, topUp);
    if (tls)
        QObject::connect(tls, &QSslSocket::encryptedBytesWritten, socket, topUp);
    topUp();
}

struct Connection {
    QTcpSocket* socket;
    QByteArray buffer;
    bool busy = false;
};

} // namespace

HttpScriptedResponse LoopbackHttpsServer::Impl::Answer(const RecordedHttpRequest& request)
{
    LoopbackHandler handler;
    {
        std::lock_guard guard(lock);
        requests.append(request);
        handler = handlers.value({request.Method, request.Path});
    }
    if (!handler) {
        HttpScriptedResponse missing;
        missing.Status = 404;
        missing.Reason = QByteArrayLiteral("Not Found");
        missing.Body = QByteArrayLiteral("no handler");
        return missing;
    }
    return handler(request);
}

void LoopbackHttpsServer::Impl::Serve(QTcpSocket* socket)
{
    {
        std::lock_guard guard(lock);
        ++connections;
    }
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto pump = std::make_shared<std::function<void()>>();
    *pump = [this, connection, pump] {
        if (connection->busy)
            return;
        connection->buffer += connection->socket->readAll();
        auto request = TakeRequest(connection->buffer);
        if (!request)
            return;
        connection->busy = true;
        const HttpScriptedResponse response = Answer(*request);
        if (response.HoldOpen)
            return;
        QByteArray wire = response.Wire();
        if (response.CutAfter)
            wire.truncate(*response.CutAfter);
        QList<qsizetype> starts = response.Pieces;
        starts.prepend(0);
        starts.append(wire.size());
        auto delay = response.Delay;
        QTcpSocket* socket = connection->socket;
        for (qsizetype i = 0; i + 1 < starts.size(); ++i) {
            const QByteArray piece = wire.mid(starts[i], starts[i + 1] - starts[i]);
            QTimer::singleShot(delay, socket, [socket, piece] { socket->write(piece); socket->flush(); });
            delay += response.PieceDelay;
        }
        if (!response.Endless.isEmpty()) {
            QTimer::singleShot(delay, socket, [socket, response] { SendForever(socket, response); });
            return;
        }
        const bool close = response.CutAfter || response.Framing == HttpScriptedResponse::BodyFraming::CloseDelimited;
        QTimer::singleShot(delay, socket, [connection, pump, close] {
            if (close) {
                connection->socket->disconnectFromHost();
                return;
            }
            connection->busy = false;
            (*pump)();
        });
    };
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [pump] { (*pump)(); });
    // The pump refers to itself; the socket's end breaks the cycle.
    QObject::connect(socket, &QObject::destroyed, [pump] { *pump = nullptr; });
    (*pump)();
}

void LoopbackHttpsServer::Impl::Listen()
{
    if (certificate == LoopbackCertificate::PlainHttp) {
        listener = new QTcpServer(home);
        QObject::connect(listener, &QTcpServer::pendingConnectionAvailable, home, [this] {
            while (QTcpSocket* socket = listener->nextPendingConnection())
                Serve(socket);
        });
    } else {
        const TestCertificates& certificates = TestCertificates::Shared();
        const TestCertificate& chosen = certificate == LoopbackCertificate::Server ? certificates.Server()
            : certificate == LoopbackCertificate::WrongName                        ? certificates.WrongName()
                                                                                   : certificates.SelfSigned();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(chosen.CertificatePem));
        tls.setPrivateKey(QSslKey(chosen.PrivateKeyPem, QSsl::Ec));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto* server = new QSslServer(home);
        server->setSslConfiguration(tls);
        listener = server;
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, home, [this] {
            while (QTcpSocket* socket = listener->nextPendingConnection())
                Serve(socket);
        });
    }
    if (listener->listen(QHostAddress::LocalHost, 0))
        port = listener->serverPort();
}

LoopbackHttpsServer::LoopbackHttpsServer(LoopbackCertificate certificate)
    : impl_(std::make_unique<Impl>())
{
    impl_->certificate = certificate;
    // Make the certificates here, not on the server's thread, so a failure lands in the test.
    if (certificate != LoopbackCertificate::PlainHttp)
        TestCertificates::Shared();
    impl_->home = new QObject;
    impl_->home->moveToThread(&impl_->thread);
    impl_->thread.setObjectName(QStringLiteral("LoopbackHttpsServer"));
    impl_->thread.start();
    QMetaObject::invokeMethod(impl_->home, [this] { impl_->Listen(); }, Qt::BlockingQueuedConnection);
    if (impl_->port == 0) {
        QObject* home = impl_->home;
        QMetaObject::invokeMethod(home, [home] { delete home; }, Qt::BlockingQueuedConnection);
        impl_->thread.quit();
        impl_->thread.wait();
        throw KitFailure(QStringLiteral("The loopback HTTPS server could not listen on 127.0.0.1."));
    }
}

LoopbackHttpsServer::~LoopbackHttpsServer()
{
    QObject* home = impl_->home;
    QMetaObject::invokeMethod(home, [home] { delete home; }, Qt::BlockingQueuedConnection);
    impl_->thread.quit();
    impl_->thread.wait();
}

quint16 LoopbackHttpsServer::Port() const
{
    return impl_->port;
}

QUrl LoopbackHttpsServer::Url(const QString& pathAndQuery) const
{
    const QString scheme = impl_->certificate == LoopbackCertificate::PlainHttp ? QStringLiteral("http") : QStringLiteral("https");
    return QUrl(scheme + QStringLiteral("://127.0.0.1:") + QString::number(impl_->port) + pathAndQuery);
}

void LoopbackHttpsServer::On(const QByteArray& method, const QByteArray& path, LoopbackHandler handler)
{
    std::lock_guard guard(impl_->lock);
    impl_->handlers.insert({method, path}, std::move(handler));
}

void LoopbackHttpsServer::On(const QByteArray& method, const QByteArray& path, HttpScriptedResponse response)
{
    On(method, path, [response](const RecordedHttpRequest&) { return response; });
}

QList<RecordedHttpRequest> LoopbackHttpsServer::Requests() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->requests;
}

int LoopbackHttpsServer::Connections() const
{
    std::lock_guard guard(impl_->lock);
    return impl_->connections;
}

} // namespace Tarnwick::Testing
