#include "core/Identity/BrowserSignIn.h"

#include "core/Identity/AuthenticationFailedException.h"
#include "core/Identity/BrowserCredential.h"
#include "core/Json.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <openssl/rand.h>

#include <memory>
#include <optional>

namespace Tarnwick::Core::Identity {

namespace {

constexpr qsizetype MaxRequestBytes = 8 * 1024;
constexpr int ConnectionMilliseconds = 10'000;

QByteArray Base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray RandomText()
{
    QByteArray bytes(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        throw Exception(QStringLiteral("The system could not give random bytes for the sign-in."));
    return Base64Url(bytes);
}

[[noreturn]] void Unreadable()
{
    throw AuthenticationFailedException(QStringLiteral("The sign-in service gave an answer that Tarnwick cannot read."));
}

Json DecodeSegment(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        Unreadable();
    std::optional<Json> json = JsonText::TryParse(*decoded);
    if (!json || !json->is_object())
        Unreadable();
    return *json;
}

QString Claim(const Json& claims, const char* name)
{
    return JsonText::GetText(claims, name).value_or(QString());
}

QByteArray Page(int status, const QByteArray& reason, const QByteArray& text)
{
    const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tarnwick</title></head><body><p>" + text
        + "</p></body></html>";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The redirect's outcome: the code, or the service's refusal.
struct Redirect {
    std::optional<QString> code;
    std::optional<QString> failure;
};

// The loopback listener and the wait for the redirect that carries our state.
class Listener {
public:
    explicit Listener(QByteArray state)
        : state_(std::move(state))
    {
        if (!v4_.listen(QHostAddress::LocalHost, 0))
            throw AuthenticationFailedException(
                QStringLiteral("The sign-in could not listen on the loopback interface: %1.").arg(v4_.errorString()));
        v6_.listen(QHostAddress::LocalHostIPv6, v4_.serverPort());
        for (QTcpServer* server : {&v4_, &v6_})
            QObject::connect(server, &QTcpServer::newConnection, &loop_, [this, server] { Accept(*server); });
    }
    ~Listener()
    {
        v4_.close();
        v6_.close();
    }

    quint16 Port() const { return v4_.serverPort(); }

    Redirect Wait(CancellationToken token)
    {
        std::stop_callback onStop(token, [this] { QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection); });
        if (!token.stop_requested())
            loop_.exec();
        ThrowIfCancellationRequested(token);
        return result_;
    }

private:
    void Accept(QTcpServer& server)
    {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setParent(&loop_);
            auto* timer = new QTimer(socket);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); socket->deleteLater(); });
            timer->start(ConnectionMilliseconds);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void Answer(QTcpSocket* socket, const QByteArray& page)
    {
        socket->write(page);
        socket->flush();
        socket->disconnectFromHost();
    }

    void Read(QTcpSocket* socket)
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
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        if (requestLine.size() != 3 || requestLine.at(0) != "GET" || target.path() != QLatin1String("/")) {
            Answer(socket, Page(404, "Not Found", "There is nothing here."));
            return;
        }
        const QUrlQuery query(target);
        if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toLatin1() != state_ || result_.code || result_.failure) {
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
            if (why.isEmpty())
                why = QStringLiteral("no reason given");
            result_.failure = QStringLiteral("The browser sign-in did not complete: ") + why;
            Answer(socket, Page(200, "OK", "The sign-in did not complete. You can close this window and return to Tarnwick."));
        } else {
            result_.code = code;
            Answer(socket, Page(200, "OK", "You are signed in to Tarnwick. You can close this window."));
        }
        // The page goes out before the listener closes.
        if (socket->bytesToWrite() > 0)
            socket->waitForBytesWritten(1000);
        // No further connections once the outcome is in.
        v4_.close();
        v6_.close();
        QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
    }

    QByteArray state_;
    QEventLoop loop_;
    QTcpServer v4_;
    QTcpServer v6_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    Redirect result_;
};

} // namespace

// The id_token's claims are read unchecked by signature, as they came straight from the
// token endpoint over verified TLS.
SignInRecord RecordOf(const SignInOptions& options, const TokenAnswer& answer)
{
    if (!answer.IdToken)
        Unreadable();
    const QStringList parts = answer.IdToken->split(QLatin1Char('.'));
    if (parts.size() != 3)
        Unreadable();
    const Json claims = DecodeSegment(parts.at(1));
    if (Claim(claims, "aud") != options.ClientId)
        throw AuthenticationFailedException(QStringLiteral("The sign-in service gave a sign-in meant for another application."));
    QString home;
    if (answer.ClientInfo) {
        const Json info = DecodeSegment(*answer.ClientInfo);
        if (!Claim(info, "uid").isEmpty() && !Claim(info, "utid").isEmpty())
            home = Claim(info, "uid") + QLatin1Char('.') + Claim(info, "utid");
    }
    if (home.isEmpty() && !Claim(claims, "oid").isEmpty() && !Claim(claims, "tid").isEmpty())
        home = Claim(claims, "oid") + QLatin1Char('.') + Claim(claims, "tid");
    if (home.isEmpty() || Claim(claims, "tid").isEmpty())
        Unreadable();
    return {Claim(claims, "preferred_username"), options.AuthorityName(), home, Claim(claims, "tid"), options.ClientId};
}

BrowserSignInResult SignInWithBrowser(const SignInOptions& options, HttpClient& http, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    const QUrl tokenEndpoint = TokenEndpoint(options, options.SignInTenant);
    const QByteArray verifier = RandomText();
    const QByteArray state = RandomText();
    const QByteArray challenge = Base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));

    Redirect redirect;
    QString redirectUri;
    {
        Listener listener(state);
        redirectUri = QStringLiteral("http://localhost:%1").arg(listener.Port());
        QUrl authorize = options.AuthorityHost;
        authorize.setPath(QLatin1Char('/') + options.SignInTenant + QStringLiteral("/oauth2/v2.0/authorize"));
        authorize.setFragment(QString());
        authorize.setQuery(QString::fromLatin1(FormBody({
            {QStringLiteral("client_id"), options.ClientId},
            {QStringLiteral("response_type"), QStringLiteral("code")},
            {QStringLiteral("redirect_uri"), redirectUri},
            {QStringLiteral("scope"), options.Scope + QStringLiteral(" openid profile offline_access")},
            {QStringLiteral("state"), QString::fromLatin1(state)},
            {QStringLiteral("code_challenge"), QString::fromLatin1(challenge)},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
            {QStringLiteral("client_info"), QStringLiteral("1")},
        })), QUrl::StrictMode);

        QProcess opener;
        opener.setProgram(options.Opener);
        opener.setArguments({authorize.toString(QUrl::FullyEncoded)});
        opener.setProcessEnvironment(options.OpenerEnvironment);
        opener.setStandardInputFile(QProcess::nullDevice());
        if (!opener.startDetached())
            throw AuthenticationFailedException(
                QStringLiteral("The system browser could not be opened: ") + options.Opener + QStringLiteral(" did not start."));
        redirect = listener.Wait(token);
    }
    if (redirect.failure)
        throw AuthenticationFailedException(*redirect.failure);

    HttpRequest post;
    post.Method = QByteArrayLiteral("POST");
    post.Url = tokenEndpoint;
    post.Headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")}};
    post.Body = FormBody({
        {QStringLiteral("client_id"), options.ClientId},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), *redirect.code},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)},
        {QStringLiteral("scope"), options.Scope + QStringLiteral(" openid profile offline_access")},
        {QStringLiteral("client_info"), QStringLiteral("1")},
    });
    const TokenAnswer answer = ReadTokenAnswer(http.Send(std::move(post), token), false);
    if (!answer.RefreshToken || answer.RefreshToken->isEmpty())
        Unreadable();
    return {RecordOf(options, answer), *answer.RefreshToken};
}

} // namespace Tarnwick::Core::Identity
