#include "core/Identity/LoopbackListener.h"

#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Identity/AuthenticationFailedException.h"
#include "core/Identity/SocketOwner.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <unistd.h>

namespace Tarnwick::Core::Identity {

namespace {

constexpr qsizetype MaxRequestBytes = 8 * 1024;
constexpr int ConnectionMilliseconds = 10'000;
constexpr int PortAttempts = 20;

QByteArray Page(int status, const QByteArray& reason, const QByteArray& text, const QByteArray& headers = {})
{
    const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tarnwick</title></head><body><p>" + text
        + "</p></body></html>";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + headers
        + "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

[[noreturn]] void CannotListen(const QString& why)
{
    throw AuthenticationFailedException(QStringLiteral("The sign-in could not listen on the loopback interface: %1.").arg(why));
}

} // namespace

LoopbackListener::LoopbackListener(QByteArray state)
    : state_(std::move(state))
{
    // Ports whose [::1] side someone else holds stay bound here until a pair is found,
    // so that the system does not offer them again.
    std::vector<std::unique_ptr<QTcpServer>> taken;
    for (int attempt = 0; attempt < PortAttempts && servers_.empty(); ++attempt) {
        auto v4 = std::make_unique<QTcpServer>();
        if (!v4->listen(QHostAddress::LocalHost, 0))
            CannotListen(v4->errorString());
        auto v6 = std::make_unique<QTcpServer>();
        if (v6->listen(QHostAddress::LocalHostIPv6, v4->serverPort())) {
            servers_.push_back(std::move(v4));
            servers_.push_back(std::move(v6));
        } else if (v6->serverError() == QAbstractSocket::AddressInUseError) {
            taken.push_back(std::move(v4));
        } else if (v6->serverError() == QAbstractSocket::SocketAddressNotAvailableError
            || v6->serverError() == QAbstractSocket::UnsupportedSocketOperationError) {
            // No IPv6 loopback on this system: nobody can hold [::1], and "localhost"
            // leads to 127.0.0.1.
            servers_.push_back(std::move(v4));
        } else {
            CannotListen(v6->errorString());
        }
    }
    if (servers_.empty())
        CannotListen(QStringLiteral("other programs hold the ports it tried"));
    port_ = servers_.front()->serverPort();
    for (const auto& server : servers_) {
        QTcpServer* raw = server.get();
        QObject::connect(raw, &QTcpServer::newConnection, &loop_, [this, raw] { Accept(*raw); });
        QObject::connect(raw, &QTcpServer::acceptError, &loop_, [this, raw] { OnAcceptError(*raw); });
    }
}

LoopbackListener::~LoopbackListener()
{
    Close();
}

QString LoopbackListener::RedirectUri() const
{
    return QStringLiteral("http://localhost:%1").arg(port_);
}

QString LoopbackListener::StartUri() const
{
    return RedirectUri() + QLatin1String(StartPath);
}

LoopbackRedirect LoopbackListener::Wait(CancellationToken token)
{
    std::stop_callback onStop(token, [this] { QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection); });
    if (!token.stop_requested())
        loop_.exec();
    ThrowIfCancellationRequested(token);
    return result_;
}

void LoopbackListener::Close()
{
    for (const auto& server : servers_)
        server->close();
    if (closed_)
        return;
    closed_ = true;
    // One entry for the whole sign-in: a flood of refused connections must not become a
    // flood of log lines.
    if (refused_ > 0) {
        QStringList owners;
        for (const std::optional<uint>& owner : refusedOwners_)
            owners << (owner ? QStringLiteral("user id %1").arg(*owner) : QStringLiteral("an owner the system does not show"));
        Diagnostics::DiagnosticLog::Write(QStringLiteral("SignIn"),
            QStringLiteral("Refused %1 to the sign-in from another user of this computer (%2).")
                .arg(refused_ == 1 ? QStringLiteral("a connection") : QStringLiteral("%1 connections").arg(refused_),
                     owners.join(QStringLiteral(", "))));
    }
}

void LoopbackListener::Refuse(std::optional<uint> owner)
{
    ++refused_;
    // A few owners tell the story; the count says the rest.
    if (!refusedOwners_.contains(owner) && refusedOwners_.size() < 5)
        refusedOwners_.append(owner);
}

void LoopbackListener::OnAcceptError(QTcpServer& server)
{
    // Qt stops accepting for good after a failed accept (too many open files, no
    // memory): once the other side lets descriptors go, the browser must still get in.
    if (!acceptFailureLogged_) {
        acceptFailureLogged_ = true;
        Diagnostics::DiagnosticLog::Write(QStringLiteral("SignIn"),
            QStringLiteral("The sign-in could not accept a connection (%1); it tries again.").arg(server.errorString()));
    }
    QTcpServer* raw = &server;
    QTimer::singleShot(AcceptRetryMs, raw, [raw] {
        if (raw->isListening())
            raw->resumeAccepting();
    });
}

void LoopbackListener::Accept(QTcpServer& server)
{
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        socket->setParent(&loop_);
        // The other end is looked up at once, while its socket surely still exists.
        const std::optional<uint> owner =
            owners_.PeerOwner(socket->peerAddress(), socket->peerPort(), socket->localAddress(), socket->localPort());
        if (owner != uint(::geteuid())) {
            Refuse(owner);
            if (foreign_.size() >= MaxForeignConnections) {
                // Held connections of other users would use up this process's
                // descriptors; beyond a few they are closed unanswered.
                socket->abort();
                socket->deleteLater();
                continue;
            }
            foreign_.insert(socket);
        }
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); socket->deleteLater(); });
        timer->start(ConnectionMilliseconds);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QObject::destroyed, &loop_, [this, socket] {
            buffers_.remove(socket);
            foreign_.remove(socket);
        });
    }
}

void LoopbackListener::Answer(QTcpSocket* socket, const QByteArray& page)
{
    socket->write(page);
    socket->flush();
    socket->disconnectFromHost();
}

void LoopbackListener::Read(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->read(MaxRequestBytes + 1 - buffer.size());
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > MaxRequestBytes) {
            buffers_.remove(socket);
            Answer(socket, Page(431, "Request Header Fields Too Large", "The request was too large."));
        }
        return;
    }
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffers_.remove(socket);
    if (foreign_.contains(socket)) {
        Answer(socket, Page(403, "Forbidden", "This sign-in belongs to another user of this computer."));
        return;
    }
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    const bool get = requestLine.size() == 3 && requestLine.at(0) == "GET";
    if (get && target.path() == QLatin1String(StartPath) && authorize_.isValid() && !result_.Code && !result_.Failure) {
        Answer(socket, Page(302, "Found", "Opening the sign-in page.",
                           "Location: " + authorize_.toEncoded() + "\r\nReferrer-Policy: no-referrer\r\n"));
        return;
    }
    if (!get || target.path() != QLatin1String("/")) {
        Answer(socket, Page(404, "Not Found", "There is nothing here."));
        return;
    }
    const QUrlQuery query(target);
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toLatin1() != state_ || result_.Code || result_.Failure) {
        Answer(socket, Page(400, "Bad Request", "This is not the sign-in Tarnwick is waiting for."));
        return;
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (query.hasQueryItem(QStringLiteral("error")) || code.isEmpty()) {
        QString why = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded)
                          .section(QLatin1Char('\n'), 0, 0)
                          .trimmed();
        if (why.isEmpty())
            why = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded).trimmed();
        why = Shortened(why, 300);
        if (why.isEmpty())
            why = QStringLiteral("no reason given");
        result_.Failure = QStringLiteral("The browser sign-in did not complete: ") + why;
        Answer(socket, Page(200, "OK", "The sign-in did not complete. You can close this window and return to Tarnwick."));
    } else {
        result_.Code = code;
        Answer(socket, Page(200, "OK", "You are signed in to Tarnwick. You can close this window."));
    }
    // The page goes out before the listener closes.
    if (socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(1000);
    // No further connections once the outcome is in.
    Close();
    QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
}

} // namespace Tarnwick::Core::Identity
