#include "support/tds/ScriptedTdsServer.h"

#include "support/certs/KitFailure.h"
#include "support/tds/ScriptedTdsWire.h"

#include <QHash>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace Tarnwick::Testing {

using namespace TdsWire;

// --- Scripted responses --------------------------------------------------------------

struct ScriptedResponse::Step {
    enum class Kind { Result, Message, RowCount, ReturnStatus, ReturnValue, Delay, Begin, Commit, Rollback, Drop };
    Kind What = Kind::Result;
    TdsResultSet Result;
    TdsMessage Msg;
    qint64 Number = 0;
    std::chrono::milliseconds Wait{0};
    QString Name;
    TdsValue Value;
};

namespace {

ScriptedResponse::Step StepOf(ScriptedResponse::Step::Kind kind)
{
    ScriptedResponse::Step step;
    step.What = kind;
    return step;
}

std::shared_ptr<const ScriptedResponse::Step> MakeStep(ScriptedResponse::Step step)
{
    return std::make_shared<const ScriptedResponse::Step>(std::move(step));
}

const QString ServerName = QStringLiteral("scripted");
constexpr quint32 DefaultPacketSize = 4096;
constexpr quint16 SpExecuteSqlProcId = 10;

// The connection ended, from either side. Not a failure worth recording.
struct ConnectionClosed {};

} // namespace

ScriptedResponse& ScriptedResponse::Returns(TdsResultSet resultSet)
{
    Step step;
    step.What = Step::Kind::Result;
    step.Result = std::move(resultSet);
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::Message(TdsMessage message)
{
    Step step;
    step.What = Step::Kind::Message;
    step.Msg = std::move(message);
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::Error(qint32 number, quint8 severityClass, QString text, quint8 state)
{
    return Message(TdsMessage(number, severityClass, std::move(text), state));
}

ScriptedResponse& ScriptedResponse::Info(qint32 number, QString text)
{
    return Message(TdsMessage(number, 0, std::move(text), 1));
}

ScriptedResponse& ScriptedResponse::RowCount(qint64 rows)
{
    Step step;
    step.What = Step::Kind::RowCount;
    step.Number = rows;
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::ReturnStatus(qint32 status)
{
    Step step;
    step.What = Step::Kind::ReturnStatus;
    step.Number = status;
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::ReturnValue(QString name, TdsColumn type, TdsValue value)
{
    Step step = StepOf(Step::Kind::ReturnValue);
    step.Name = std::move(name);
    step.Result.Columns = {std::move(type)};
    step.Value = std::move(value);
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::Delay(std::chrono::milliseconds delay)
{
    Step step;
    step.What = Step::Kind::Delay;
    step.Wait = delay;
    steps_.push_back(MakeStep(std::move(step)));
    return *this;
}

ScriptedResponse& ScriptedResponse::BeginsTransaction()
{
    steps_.push_back(MakeStep(StepOf(Step::Kind::Begin)));
    return *this;
}

ScriptedResponse& ScriptedResponse::CommitsTransaction()
{
    steps_.push_back(MakeStep(StepOf(Step::Kind::Commit)));
    return *this;
}

ScriptedResponse& ScriptedResponse::RollsBackTransaction()
{
    steps_.push_back(MakeStep(StepOf(Step::Kind::Rollback)));
    return *this;
}

ScriptedResponse& ScriptedResponse::DropsConnection()
{
    steps_.push_back(MakeStep(StepOf(Step::Kind::Drop)));
    return *this;
}

// --- Server state ------------------------------------------------------------------

class ScriptedTdsServer::Impl {
public:
    struct Config {
        ServerEncryption Encryption = ServerEncryption::Supported;
        TestCertificate Certificate;
        std::optional<quint32> PacketSize;
        QHash<QString, QString> SqlLogins;
        QList<QString> AccessTokens;
        QString StsUrl = QStringLiteral("https://login.microsoftonline.com/common");
        QString Spn = QStringLiteral("https://database.windows.net/");
        std::optional<TdsMessage> LoginError;
        std::chrono::milliseconds LoginDelay{0};
        std::optional<std::pair<QString, quint16>> Routing;
        QString DefaultDatabase = QStringLiteral("master");
    };

    struct Connection {
        int Fd = -1;
        std::thread Thread;
    };

    mutable std::mutex Mutex;
    mutable std::condition_variable AttentionArrived;
    Config Settings;
    // Responses live in deques so the references OnBatch hands out stay valid.
    std::deque<ScriptedResponse> Responses;
    QHash<QString, ScriptedResponse*> Batches;
    std::vector<std::pair<QRegularExpression, ScriptedResponse*>> BatchPatterns;
    QHash<QString, ScriptedResponse*> RpcCalls;
    std::vector<RecordedLogin> LoginLog;
    std::vector<RecordedRequest> RequestLog;
    std::vector<QString> FailureLog;
    int Connections = 0;
    int Attentions = 0;
    quint64 NextTransaction = 1;

    int ListenFd = -1;
    quint16 ListenPort = 0;
    std::atomic<bool> Stopping{false};
    std::thread AcceptThread;
    std::list<Connection> Sessions;

    void Start();
    void Stop();
    void AcceptLoop();
    void Serve(int fd);

    void RecordFailure(const QString& what)
    {
        std::lock_guard lock(Mutex);
        FailureLog.push_back(what);
    }
};

namespace {

[[noreturn]] void Fail(const QString& message)
{
    throw KitFailure(message);
}

QString OpenSslError()
{
    QString text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromLatin1(buffer);
    }
    return text.isEmpty() ? QStringLiteral("no detail") : text;
}

RecordedRequest AttentionRequest()
{
    RecordedRequest request;
    request.Kind = RequestKind::Attention;
    return request;
}

struct Packet {
    quint8 Type = 0;
    quint8 Status = 0;
    QByteArray Payload;
};

// One client connection: packet framing, TLS and the login and request state.
class Session {
public:
    Session(ScriptedTdsServer::Impl& server, int fd) : server_(server), fd_(fd) {}
    ~Session()
    {
        if (ssl_)
            SSL_free(ssl_);  // frees both memory BIOs
        if (context_)
            SSL_CTX_free(context_);
    }

    void Run();

private:
    // --- Transport ---
    bool Fill(int timeoutMs);
    std::optional<Packet> TryReadPacket(int timeoutMs);
    Packet ReadPacket();
    Packet ReadMessage();
    void SendRaw(const QByteArray& bytes);
    void SendPackets(quint8 type, const QByteArray& payload, bool endOfMessage);
    void SendMessage(quint8 type, const QByteArray& payload) { SendPackets(type, payload, true); }
    void StartTls();
    void DrainTlsOutput(QByteArray& into);

    // --- Login ---
    bool Prelogin();
    void Login();
    void RejectLogin(const TdsMessage& message);

    // --- Requests ---
    void Requests();
    QByteArray ReadAllHeaders(Reader& in);
    void Answer(const ScriptedResponse* response, const QString& text, bool rpc);
    void TransactionManager(const QByteArray& payload);

    ScriptedTdsServer::Impl& server_;
    int fd_;
    QByteArray input_;  // received bytes, decrypted when TLS is on
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* tlsIn_ = nullptr;
    BIO* tlsOut_ = nullptr;
    bool tlsOn_ = false;
    bool encryptLoginOnly_ = false;
    bool offerFedAuthRequired_ = false;
    quint32 packetSize_ = DefaultPacketSize;
    quint8 packetId_ = 1;
    QByteArray transaction_ = QByteArray(8, '\0');
};

bool Session::Fill(int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready == 0)
        return false;
    if (ready < 0)
        throw ConnectionClosed{};
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0 || server_.Stopping)
        throw ConnectionClosed{};
    if (!tlsOn_) {
        input_.append(buffer, n);
        return true;
    }
    BIO_write(tlsIn_, buffer, static_cast<int>(n));
    for (;;) {
        const int got = SSL_read(ssl_, buffer, sizeof buffer);
        if (got > 0) {
            input_.append(buffer, got);
            continue;
        }
        const int error = SSL_get_error(ssl_, got);
        if (error == SSL_ERROR_WANT_READ)
            break;
        if (error == SSL_ERROR_ZERO_RETURN)
            throw ConnectionClosed{};
        Fail(QStringLiteral("TLS read failed: %1.").arg(OpenSslError()));
    }
    return true;
}

std::optional<Packet> Session::TryReadPacket(int timeoutMs)
{
    for (;;) {
        if (input_.size() >= 8) {
            // Judge the header at once: a peer that speaks something else would
            // otherwise leave the server waiting for a length it made up.
            static constexpr quint8 knownTypes[] = {0x01, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x0E, 0x0F, 0x10, 0x11, 0x12};
            const auto type = static_cast<quint8>(input_[0]);
            if (std::find(std::begin(knownTypes), std::end(knownTypes), type) == std::end(knownTypes))
                Fail(QStringLiteral("The client sent a packet of unknown type 0x%1.").arg(type, 2, 16, QLatin1Char('0')));
            const int length = (static_cast<quint8>(input_[2]) << 8) | static_cast<quint8>(input_[3]);
            if (length < 8)
                Fail(QStringLiteral("The client sent a packet whose length, %1, is shorter than its header.").arg(length));
            if (input_.size() >= length) {
                Packet packet{static_cast<quint8>(input_[0]), static_cast<quint8>(input_[1]), input_.mid(8, length - 8)};
                input_.remove(0, length);
                return packet;
            }
        }
        if (!Fill(timeoutMs))
            return std::nullopt;
    }
}

Packet Session::ReadPacket()
{
    return *TryReadPacket(-1);
}

Packet Session::ReadMessage()
{
    Packet message = ReadPacket();
    Packet packet = message;
    while ((packet.Status & 0x01) == 0) {
        packet = ReadPacket();
        if (packet.Type != message.Type)
            Fail(QStringLiteral("A message of type 0x%1 went on with a packet of type 0x%2.")
                     .arg(message.Type, 2, 16, QLatin1Char('0'))
                     .arg(packet.Type, 2, 16, QLatin1Char('0')));
        message.Payload.append(packet.Payload);
    }
    message.Status = packet.Status;
    return message;
}

void Session::DrainTlsOutput(QByteArray& into)
{
    char buffer[16384];
    int n;
    while ((n = BIO_read(tlsOut_, buffer, sizeof buffer)) > 0)
        into.append(buffer, n);
}

void Session::SendRaw(const QByteArray& bytes)
{
    QByteArray wire;
    if (tlsOn_) {
        if (!bytes.isEmpty() && SSL_write(ssl_, bytes.constData(), static_cast<int>(bytes.size())) <= 0)
            Fail(QStringLiteral("TLS write failed: %1.").arg(OpenSslError()));
        DrainTlsOutput(wire);
    } else {
        wire = bytes;
    }
    qsizetype sent = 0;
    while (sent < wire.size()) {
        const ssize_t n = ::send(fd_, wire.constData() + sent, static_cast<size_t>(wire.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            throw ConnectionClosed{};
        sent += n;
    }
}

void Session::SendPackets(quint8 type, const QByteArray& payload, bool endOfMessage)
{
    const qsizetype room = static_cast<qsizetype>(packetSize_) - 8;
    QByteArray wire;
    qsizetype at = 0;
    do {
        const qsizetype n = std::min(room, payload.size() - at);
        const bool last = at + n >= payload.size();
        Writer header;
        header.U8(type);
        header.U8(last && endOfMessage ? 0x01 : 0x00);
        header.U16BE(static_cast<quint16>(n + 8));
        header.U16BE(0);  // SPID
        header.U8(packetId_++);
        header.U8(0);
        wire.append(header.Bytes);
        wire.append(payload.constData() + at, n);
        at += n;
    } while (at < payload.size());
    SendRaw(wire);
}

void Session::StartTls()
{
    TestCertificate certificate;
    {
        std::lock_guard lock(server_.Mutex);
        certificate = server_.Settings.Certificate;
    }
    context_ = SSL_CTX_new(TLS_server_method());
    // TLS 1.2 only, as SQL Server speaks it inside TDS 7.4: a TLS 1.3 client's last
    // handshake flight (change-cipher-spec, then an encrypted Finished) is not reliably
    // wrapped in PRELOGIN packets (FreeTDS sends the Finished bare), and session tickets
    // would come after the client stopped expecting handshake records.
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_num_tickets(context_, 0);
    SSL_CTX_set_options(context_, SSL_OP_NO_TICKET);
    BIO* certBio = BIO_new_mem_buf(certificate.CertificatePem.constData(), static_cast<int>(certificate.CertificatePem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(certificate.PrivateKeyPem.constData(), static_cast<int>(certificate.PrivateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool loaded = cert && key && SSL_CTX_use_certificate(context_, cert) == 1
                        && SSL_CTX_use_PrivateKey(context_, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!loaded)
        Fail(QStringLiteral("The server certificate could not be loaded: %1.").arg(OpenSslError()));

    ssl_ = SSL_new(context_);
    tlsIn_ = BIO_new(BIO_s_mem());
    tlsOut_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, tlsIn_, tlsOut_);
    SSL_set_accept_state(ssl_);

    // The handshake travels inside PRELOGIN packets until it is done.
    while (SSL_is_init_finished(ssl_) == 0) {
        const int result = SSL_do_handshake(ssl_);
        QByteArray output;
        DrainTlsOutput(output);
        if (!output.isEmpty())
            SendMessage(PacketPrelogin, output);
        if (result == 1)
            break;
        const int error = SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ)
            Fail(QStringLiteral("The TLS handshake failed: %1.").arg(OpenSslError()));
        const Packet packet = ReadPacket();
        if (packet.Type != PacketPrelogin)
            Fail(QStringLiteral("During the TLS handshake the client sent a packet of type 0x%1 instead of PRELOGIN.")
                     .arg(packet.Type, 2, 16, QLatin1Char('0')));
        BIO_write(tlsIn_, packet.Payload.constData(), static_cast<int>(packet.Payload.size()));
    }
    // From here TLS records travel bare on the socket; whatever already arrived is one.
    tlsOn_ = true;
    if (!input_.isEmpty()) {
        BIO_write(tlsIn_, input_.constData(), static_cast<int>(input_.size()));
        input_.clear();
    }
}

// --- Login -------------------------------------------------------------------------

bool Session::Prelogin()
{
    const Packet message = ReadMessage();
    if (message.Type != PacketPrelogin)
        Fail(QStringLiteral("The first message was of type 0x%1, not PRELOGIN.").arg(message.Type, 2, 16, QLatin1Char('0')));
    Reader in(message.Payload);
    std::optional<quint8> clientEncryption;
    for (;;) {
        const quint8 option = in.U8();
        if (option == 0xFF)
            break;
        const quint16 offset = in.U16BE();
        const quint16 length = in.U16BE();
        if (offset + length > message.Payload.size())
            Fail(QStringLiteral("PRELOGIN option %1 points past the end of the message.").arg(option));
        if (option == 0x01 && length >= 1)
            clientEncryption = static_cast<quint8>(message.Payload[offset]) & 0x0F;
        if (option == 0x06)
            offerFedAuthRequired_ = true;
    }
    if (!clientEncryption)
        Fail(QStringLiteral("PRELOGIN carried no ENCRYPTION option."));

    ServerEncryption mode;
    {
        std::lock_guard lock(server_.Mutex);
        mode = server_.Settings.Encryption;
    }
    constexpr quint8 Off = 0, On = 1, NotSup = 2, Req = 3;
    quint8 answer = NotSup;
    bool closeAfterAnswer = false;
    switch (mode) {
    case ServerEncryption::Supported:
        answer = *clientEncryption == NotSup ? NotSup : *clientEncryption == Off ? Off : On;
        break;
    case ServerEncryption::Required:
        answer = Req;
        closeAfterAnswer = *clientEncryption == NotSup;
        break;
    case ServerEncryption::NotSupported:
        answer = NotSup;
        break;
    }
    encryptLoginOnly_ = answer == Off;

    struct Option {
        quint8 Id;
        QByteArray Data;
    };
    std::vector<Option> options{
        {0x00, QByteArray::fromHex("100007d00000")},  // version 16.0.2000.0
        {0x01, QByteArray(1, static_cast<char>(answer))},
        {0x02, QByteArray(1, '\0')},
        {0x03, QByteArray()},
        {0x04, QByteArray(1, '\0')},
    };
    if (offerFedAuthRequired_)
        options.push_back({0x06, QByteArray(1, '\x01')});
    Writer out;
    quint16 offset = static_cast<quint16>(options.size() * 5 + 1);
    for (const Option& o : options) {
        out.U8(o.Id);
        out.U16BE(offset);
        out.U16BE(static_cast<quint16>(o.Data.size()));
        offset = static_cast<quint16>(offset + o.Data.size());
    }
    out.U8(0xFF);
    for (const Option& o : options)
        out.Raw(o.Data);
    SendMessage(PacketReply, out.Bytes);
    if (closeAfterAnswer)
        return false;
    if (answer != NotSup)
        StartTls();
    return true;
}

void Session::RejectLogin(const TdsMessage& message)
{
    Writer out;
    WriteMessage(out, message, ServerName);
    WriteDone(out, TokenDone, DoneError, 0, 0);
    SendMessage(PacketReply, out.Bytes);
}

void Session::Login()
{
    const Packet message = ReadMessage();
    if (message.Type != PacketLogin7)
        Fail(QStringLiteral("After PRELOGIN the client sent a message of type 0x%1, not LOGIN7.")
                 .arg(message.Type, 2, 16, QLatin1Char('0')));
    if (encryptLoginOnly_) {
        // Only the login packet was to be encrypted; the rest of the session is clear.
        tlsOn_ = false;
    }
    const QByteArray& data = message.Payload;
    Reader in(data);
    RecordedLogin login;
    const quint32 length = in.U32();
    if (length != static_cast<quint32>(data.size()))
        Fail(QStringLiteral("LOGIN7 says it is %1 bytes long but %2 arrived.").arg(length).arg(data.size()));
    login.TdsVersion = in.U32();
    login.PacketSize = in.U32();
    in.Seek(24);
    in.U8();  // option flags 1
    in.U8();  // option flags 2
    login.ReadOnlyIntent = (in.U8() & 0x20) != 0;
    const bool hasExtension = (in.U8() & 0x10) != 0;
    in.Seek(36);
    auto text = [&data](quint16 offset, quint16 characters) {
        Reader field(data, offset);
        return field.Utf16(characters);
    };
    struct Field {
        quint16 Offset;
        quint16 Length;
    };
    Field fields[9];
    for (Field& f : fields) {
        f.Offset = in.U16();
        f.Length = in.U16();
    }
    login.HostName = text(fields[0].Offset, fields[0].Length);
    login.UserName = text(fields[1].Offset, fields[1].Length);
    {
        Reader field(data, fields[2].Offset);
        login.Password = DecodePassword(field.Bytes(fields[2].Length * 2));
    }
    login.AppName = text(fields[3].Offset, fields[3].Length);
    login.ServerName = text(fields[4].Offset, fields[4].Length);
    login.ClientLibrary = text(fields[6].Offset, fields[6].Length);
    login.Language = text(fields[7].Offset, fields[7].Length);
    login.Database = text(fields[8].Offset, fields[8].Length);
    login.FullyEncrypted = tlsOn_;

    if (hasExtension) {
        // ibExtension points at a DWORD holding the offset of the feature list.
        Reader pointer(data, fields[5].Offset);
        Reader features(data, pointer.U32());
        for (;;) {
            const quint8 id = features.U8();
            if (id == 0xFF)
                break;
            const quint32 size = features.U32();
            const QByteArray feature = features.Bytes(size);
            if (id != 0x02)
                continue;
            Reader fedAuth(feature);
            const quint8 options = fedAuth.U8();
            login.FedAuthEcho = (options & 0x01) != 0;
            const quint8 library = options >> 1;
            if (library == 0x01) {
                login.FedAuth = FedAuthWorkflow::SecurityToken;
                const quint32 tokenLength = fedAuth.U32();
                const QByteArray token = fedAuth.Bytes(tokenLength);
                login.AccessToken = QString(reinterpret_cast<const QChar*>(token.constData()), token.size() / 2);
            } else if (library == 0x02) {
                login.FedAuth = FedAuthWorkflow::Library;
                login.FedAuthLibraryWorkflow = fedAuth.U8();
            } else {
                Fail(QStringLiteral("The FEDAUTH feature names library %1, which the server does not offer.").arg(library));
            }
        }
    }

    ScriptedTdsServer::Impl::Config settings;
    {
        std::lock_guard lock(server_.Mutex);
        settings = server_.Settings;
    }

    if (login.FedAuth == FedAuthWorkflow::Library) {
        // Tell the client where to get a token, then wait for it.
        Writer info;
        const QString values[2] = {settings.StsUrl, settings.Spn};
        const quint32 headerSize = 4 + 2 * 9;
        Writer body;
        body.U32(2);
        quint32 offset = headerSize;
        for (int i = 0; i < 2; ++i) {
            body.U8(static_cast<quint8>(i + 1));  // 1 STS URL, 2 SPN
            body.U32(static_cast<quint32>(values[i].size() * 2));
            body.U32(offset);
            offset += static_cast<quint32>(values[i].size() * 2);
        }
        for (const QString& v : values)
            body.Utf16(v);
        info.U8(TokenFedAuthInfo);
        info.U32(static_cast<quint32>(body.Bytes.size()));
        info.Raw(body.Bytes);
        SendMessage(PacketReply, info.Bytes);

        const Packet tokenMessage = ReadMessage();
        if (tokenMessage.Type != PacketFedAuthToken)
            Fail(QStringLiteral("After FEDAUTHINFO the client sent a message of type 0x%1, not a FEDAUTH token.")
                     .arg(tokenMessage.Type, 2, 16, QLatin1Char('0')));
        Reader token(tokenMessage.Payload);
        const quint32 dataLength = token.U32();
        if (dataLength != static_cast<quint32>(tokenMessage.Payload.size() - 4))
            Fail(QStringLiteral("The FEDAUTH message says it holds %1 bytes but %2 follow.")
                     .arg(dataLength)
                     .arg(tokenMessage.Payload.size() - 4));
        const QByteArray bytes = token.Bytes(token.U32());
        login.AccessToken = QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    }

    const quint32 asked = login.PacketSize == 0 ? DefaultPacketSize : login.PacketSize;
    login.NegotiatedPacketSize = std::clamp<quint32>(settings.PacketSize.value_or(asked), 512, 32767);

    if (settings.LoginDelay.count() > 0) {
        // Sleep, but notice a client that gives up and closes.
        const auto until = std::chrono::steady_clock::now() + settings.LoginDelay;
        while (std::chrono::steady_clock::now() < until) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<qint64>(1, left.count()))) > 0) {
                char probe;
                if (::recv(fd_, &probe, 1, MSG_PEEK) <= 0 || server_.Stopping)
                    throw ConnectionClosed{};
                // Data while waiting (an attention): keep it for later and keep waiting.
                Fill(0);
            }
        }
    }

    std::optional<TdsMessage> refusal = settings.LoginError;
    if (!refusal) {
        bool good = false;
        if (login.FedAuth != FedAuthWorkflow::None) {
            good = login.FedAuthEcho == offerFedAuthRequired_ && login.AccessToken
                   && settings.AccessTokens.contains(*login.AccessToken);
        } else {
            const auto found = settings.SqlLogins.constFind(login.UserName);
            good = found != settings.SqlLogins.constEnd() && *found == login.Password;
        }
        if (!good) {
            const QString who = login.FedAuth != FedAuthWorkflow::None ? QStringLiteral("<token-identified principal>")
                                                                       : login.UserName;
            refusal = TdsMessage(18456, 14, QStringLiteral("Login failed for user '%1'.").arg(who), 1);
        }
    }
    login.Accepted = !refusal;
    {
        std::lock_guard lock(server_.Mutex);
        server_.LoginLog.push_back(login);
    }
    if (refusal) {
        RejectLogin(*refusal);
        throw ConnectionClosed{};
    }

    const QString database = login.Database.isEmpty() ? settings.DefaultDatabase : login.Database;
    Writer out;
    WriteEnvChangeText(out, 1, database, QStringLiteral("master"));
    WriteMessage(out, TdsMessage(5701, 0, QStringLiteral("Changed database context to '%1'.").arg(database), 2),
                 ServerName);
    WriteEnvChangeBytes(out, 7, DefaultCollation(), QByteArray());
    WriteEnvChangeText(out, 2, QStringLiteral("us_english"), QString());
    WriteMessage(out, TdsMessage(5703, 0, QStringLiteral("Changed language setting to us_english."), 1),
                 ServerName);
    out.U8(TokenLoginAck);
    Writer ack;
    ack.U8(1);  // T-SQL
    ack.U32BE(0x74000004);
    ack.BVarChar(QStringLiteral("Microsoft SQL Server"));
    ack.Raw(QByteArray::fromHex("100007d0"));
    out.U16(static_cast<quint16>(ack.Bytes.size()));
    out.Raw(ack.Bytes);
    if (login.FedAuth != FedAuthWorkflow::None) {
        out.U8(TokenFeatureExtAck);
        out.U8(0x02);
        out.U32(0);
        out.U8(0xFF);
    }
    WriteEnvChangeText(out, 4, QString::number(login.NegotiatedPacketSize), QString::number(DefaultPacketSize));
    if (settings.Routing)
        WriteRoutingEnvChange(out, settings.Routing->first, settings.Routing->second);
    WriteDone(out, TokenDone, DoneFinal, 0, 0);
    SendMessage(PacketReply, out.Bytes);
    packetSize_ = login.NegotiatedPacketSize;
    if (settings.Routing)
        throw ConnectionClosed{};  // a routed client goes elsewhere
}

// --- Requests ----------------------------------------------------------------------

QByteArray Session::ReadAllHeaders(Reader& in)
{
    QByteArray descriptor(8, '\0');
    const qsizetype start = in.Position();
    const quint32 total = in.U32();
    if (total < 4 || static_cast<qsizetype>(total) > in.Remaining() + 4)
        Fail(QStringLiteral("ALL_HEADERS says it is %1 bytes long.").arg(total));
    while (in.Position() < start + static_cast<qsizetype>(total)) {
        const qsizetype headerStart = in.Position();
        const quint32 length = in.U32();
        const quint16 type = in.U16();
        if (length < 6)
            Fail(QStringLiteral("An ALL_HEADERS entry says it is %1 bytes long.").arg(length));
        if (type == 2) {
            descriptor = in.Bytes(8);
            in.U32();  // outstanding requests
        }
        in.Seek(headerStart + length);
    }
    if (in.Position() != start + static_cast<qsizetype>(total))
        Fail(QStringLiteral("The ALL_HEADERS entries do not add up to its length."));
    return descriptor;
}

void Session::Requests()
{
    for (;;) {
        const Packet message = ReadMessage();
        Reader in(message.Payload);
        switch (message.Type) {
        case PacketSqlBatch: {
            RecordedRequest request;
            request.Kind = RequestKind::Batch;
            request.TransactionDescriptor = ReadAllHeaders(in);
            request.Text = in.Utf16(in.Remaining() / 2);
            const ScriptedResponse* response = nullptr;
            {
                std::lock_guard lock(server_.Mutex);
                server_.RequestLog.push_back(request);
                response = server_.Batches.value(request.Text, nullptr);
                for (size_t i = 0; !response && i < server_.BatchPatterns.size(); ++i)
                    if (server_.BatchPatterns[i].first.match(request.Text).hasMatch())
                        response = server_.BatchPatterns[i].second;
            }
            Answer(response, request.Text, false);
            break;
        }
        case PacketRpc: {
            RecordedRequest request;
            request.Kind = RequestKind::Rpc;
            request.TransactionDescriptor = ReadAllHeaders(in);
            const quint16 nameLength = in.U16();
            if (nameLength == 0xFFFF) {
                const quint16 procId = in.U16();
                request.Text = procId == SpExecuteSqlProcId ? QStringLiteral("sp_executesql")
                                                            : QStringLiteral("#%1").arg(procId);
            } else {
                request.Text = in.Utf16(nameLength);
            }
            in.U16();  // option flags
            while (!in.AtEnd()) {
                const quint8 next = static_cast<quint8>(message.Payload[in.Position()]);
                if (next == 0xFF || next == 0x80)
                    Fail(QStringLiteral("The scripted server takes one RPC call per request."));
                request.Parameters.push_back(ReadParameter(in));
            }
            const ScriptedResponse* response = nullptr;
            QString statement = request.Text;
            if (request.Text.toUpper() == QStringLiteral("SP_EXECUTESQL") && !request.Parameters.empty()
                && request.Parameters[0].Text) {
                statement = *request.Parameters[0].Text;
            }
            {
                std::lock_guard lock(server_.Mutex);
                server_.RequestLog.push_back(request);
                if (statement != request.Text)
                    response = server_.RpcCalls.value(statement, nullptr);
            }
            Answer(response, statement, true);
            break;
        }
        case PacketTransactionManager:
            TransactionManager(message.Payload);
            break;
        case PacketAttention: {
            {
                std::lock_guard lock(server_.Mutex);
                server_.RequestLog.push_back(AttentionRequest());
                ++server_.Attentions;
            }
            server_.AttentionArrived.notify_all();
            Writer out;
            WriteDone(out, TokenDone, DoneAttention, 0, 0);
            SendMessage(PacketReply, out.Bytes);
            break;
        }
        default:
            Fail(QStringLiteral("A logged-in client sent a message of type 0x%1.").arg(message.Type, 2, 16, QLatin1Char('0')));
        }
    }
}

void Session::TransactionManager(const QByteArray& payload)
{
    Reader in(payload);
    RecordedRequest request;
    request.TransactionDescriptor = ReadAllHeaders(in);
    const quint16 type = in.U16();
    Writer out;
    bool error = false;
    auto begin = [&] {
        Writer descriptor;
        {
            std::lock_guard lock(server_.Mutex);
            descriptor.U64(server_.NextTransaction++);
        }
        WriteEnvChangeBytes(out, 8, descriptor.Bytes, QByteArray());
        transaction_ = descriptor.Bytes;
    };
    const bool inTransaction = transaction_ != QByteArray(8, '\0');
    // Transaction names travel with their length in bytes (B_VARBYTE of UTF-16), not
    // in characters as most names do.
    auto name = [&in] {
        const quint8 bytes = in.U8();
        return in.Utf16(bytes / 2);
    };
    switch (type) {
    case 5:  // begin
        request.Kind = RequestKind::BeginTransaction;
        in.U8();  // isolation level
        request.Text = name();
        begin();
        break;
    case 7: case 8: {  // commit, rollback
        request.Kind = type == 7 ? RequestKind::CommitTransaction : RequestKind::RollbackTransaction;
        request.Text = name();
        const quint8 flags = in.U8();
        if (!inTransaction) {
            error = true;
            WriteMessage(out,
                         TdsMessage(type == 7 ? 3902 : 3903, 16, type == 7
                                                ? QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")
                                                : QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."), 1),
                         ServerName);
            break;
        }
        WriteEnvChangeBytes(out, type == 7 ? 9 : 10, QByteArray(), transaction_);
        transaction_ = QByteArray(8, '\0');
        if ((flags & 0x01) != 0) {
            in.U8();
            name();
            begin();
        }
        break;
    }
    default:
        Fail(QStringLiteral("The scripted server does not handle transaction manager request %1.").arg(type));
    }
    {
        std::lock_guard lock(server_.Mutex);
        server_.RequestLog.push_back(request);
    }
    WriteDone(out, TokenDone, error ? DoneError : DoneFinal, 0, 0);
    SendMessage(PacketReply, out.Bytes);
}

void Session::Answer(const ScriptedResponse* response, const QString& text, bool rpc)
{
    std::vector<std::shared_ptr<const ScriptedResponse::Step>> steps;
    if (response) {
        steps = response->Steps();
    } else {
        ScriptedResponse unscripted;
        unscripted.Error(50000, 16, QStringLiteral("The scripted server has no response for: %1").arg(text));
        steps = unscripted.Steps();
    }

    Writer out;
    bool failed = false;
    bool attention = false;
    const qsizetype room = static_cast<qsizetype>(packetSize_) - 8;
    // Sends whole packets of what is ready, keeping the rest; between packets an
    // ATTENTION can end the answer.
    auto flush = [&]() {
        if (out.Bytes.size() < room)
            return;
        const qsizetype whole = out.Bytes.size() - out.Bytes.size() % room;
        const qsizetype send = whole == out.Bytes.size() ? whole - room : whole;  // keep the last for EOM
        if (send > 0) {
            SendPackets(PacketReply, out.Bytes.left(send), false);
            out.Bytes.remove(0, send);
        }
        if (auto packet = TryReadPacket(0)) {
            if (packet->Type != PacketAttention)
                Fail(QStringLiteral("The client sent a message of type 0x%1 before the previous answer ended.")
                         .arg(packet->Type, 2, 16, QLatin1Char('0')));
            attention = true;
        }
    };
    const quint8 doneToken = rpc ? TokenDoneInProc : TokenDone;
    bool returnStatusSent = false;
    std::vector<const ScriptedResponse::Step*> returnValues;

    // In a batch, the last DONE-bearing step carries the final DONE itself when nothing
    // but waiting follows it.
    using Kind = ScriptedResponse::Step::Kind;
    size_t lastDone = steps.size();
    if (!rpc) {
        for (size_t i = steps.size(); i-- > 0;) {
            if (steps[i]->What == Kind::Result || steps[i]->What == Kind::RowCount) {
                lastDone = i;
                break;
            }
            if (steps[i]->What != Kind::Delay)
                break;
        }
    }
    bool finalSent = false;

    for (size_t i = 0; i < steps.size() && !attention; ++i) {
        const auto& step = *steps[i];
        const bool isLast = i == lastDone;
        const quint16 more = isLast ? DoneFinal : DoneMore;
        switch (step.What) {
        case Kind::Result: {
            const TdsResultSet& result = step.Result;
            WriteColMetadata(out, result.Columns);
            qint64 sent = 0;
            if (result.Generate) {
                TdsRow row(result.Columns.size());
                for (qint64 r = 0; r < result.GeneratedRowCount && !attention; ++r) {
                    result.Generate(r, row);
                    WriteRow(out, result.Columns, row, result.NullBitmapRows, result.PlpChunkSize);
                    ++sent;
                    flush();
                }
            } else {
                for (const TdsRow& row : result.Rows) {
                    if (attention)
                        break;
                    WriteRow(out, result.Columns, row, result.NullBitmapRows, result.PlpChunkSize);
                    ++sent;
                    flush();
                }
            }
            if (attention)
                break;
            WriteDone(out, doneToken, static_cast<quint16>(more | DoneCount | (failed && isLast ? DoneError : 0)), 0xC1,
                      static_cast<quint64>(sent));
            finalSent = finalSent || isLast;
            break;
        }
        case Kind::Message:
            WriteMessage(out, step.Msg, ServerName);
            failed = failed || step.Msg.Class > 10;
            break;
        case Kind::RowCount:
            WriteDone(out, doneToken, static_cast<quint16>(more | DoneCount | (failed && isLast ? DoneError : 0)), 0xC3,
                      static_cast<quint64>(step.Number));
            finalSent = finalSent || isLast;
            break;
        case Kind::ReturnStatus:
            WriteReturnStatus(out, static_cast<qint32>(step.Number));
            returnStatusSent = true;
            break;
        case Kind::ReturnValue:
            if (rpc)
                returnValues.push_back(&step);
            else
                WriteReturnValue(out, 0, step.Name, step.Result.Columns.front(), step.Value);
            break;
        case Kind::Delay: {
            // Send what is ready (not as the end of the message), then wait for the
            // time or an attention, whichever comes first.
            if (!out.Bytes.isEmpty()) {
                SendPackets(PacketReply, out.Bytes, false);
                out.Bytes.clear();
            }
            const auto until = std::chrono::steady_clock::now() + step.Wait;
            while (!attention) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                if (auto packet = TryReadPacket(static_cast<int>(left.count()))) {
                    if (packet->Type != PacketAttention)
                        Fail(QStringLiteral("The client sent a message of type 0x%1 before the previous answer ended.")
                                 .arg(packet->Type, 2, 16, QLatin1Char('0')));
                    attention = true;
                }
            }
            break;
        }
        case Kind::Begin: {
            Writer descriptor;
            {
                std::lock_guard lock(server_.Mutex);
                descriptor.U64(server_.NextTransaction++);
            }
            WriteEnvChangeBytes(out, 8, descriptor.Bytes, QByteArray());
            transaction_ = descriptor.Bytes;
            break;
        }
        case Kind::Drop:
            throw ConnectionClosed{};
        case Kind::Commit: case Kind::Rollback:
            WriteEnvChangeBytes(out, step.What == Kind::Commit ? 9 : 10, QByteArray(), transaction_);
            transaction_ = QByteArray(8, '\0');
            break;
        }
    }

    if (attention) {
        {
            std::lock_guard lock(server_.Mutex);
            server_.RequestLog.push_back(AttentionRequest());
            ++server_.Attentions;
        }
        server_.AttentionArrived.notify_all();
        // The answer in flight ends as a message of its own; the acknowledgement follows
        // as the next message, which is where clients such as tedious look for it.
        WriteDone(out, TokenDone, failed ? DoneError : DoneFinal, 0, 0);
        SendMessage(PacketReply, out.Bytes);
        out.Bytes.clear();
        WriteDone(out, TokenDone, DoneAttention, 0, 0);
    } else if (rpc) {
        if (!returnStatusSent)
            WriteReturnStatus(out, 0);
        for (size_t i = 0; i < returnValues.size(); ++i)
            WriteReturnValue(out, static_cast<quint16>(i + 1), returnValues[i]->Name, returnValues[i]->Result.Columns.front(),
                             returnValues[i]->Value);
        WriteDone(out, TokenDoneProc, failed ? DoneError : DoneFinal, 0xE0, 0);
    } else if (!finalSent) {
        WriteDone(out, TokenDone, failed ? DoneError : DoneFinal, 0, 0);
    }
    SendMessage(PacketReply, out.Bytes);
}

void Session::Run()
{
    try {
        if (!Prelogin())
            return;
        Login();
        Requests();
    } catch (const ConnectionClosed&) {
    } catch (const KitFailure& e) {
        server_.RecordFailure(e.Message());
    } catch (const std::exception& e) {
        server_.RecordFailure(QString::fromUtf8(e.what()));
    }
}

} // namespace

// --- Listener ----------------------------------------------------------------------

void ScriptedTdsServer::Impl::Start()
{
    ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ListenFd < 0)
        throw KitFailure(QStringLiteral("The scripted server could not make a socket."));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(ListenFd, 16) != 0
        || ::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(ListenFd);
        throw KitFailure(QStringLiteral("The scripted server could not listen on 127.0.0.1."));
    }
    ListenPort = ntohs(address.sin_port);
    AcceptThread = std::thread([this] { AcceptLoop(); });
}

void ScriptedTdsServer::Impl::AcceptLoop()
{
    while (!Stopping) {
        pollfd p{ListenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(Mutex);
        if (Stopping) {
            ::close(fd);
            break;
        }
        ++Connections;
        Sessions.push_back(Connection{fd, {}});
        Sessions.back().Thread = std::thread([this, fd] { Serve(fd); });
    }
}

void ScriptedTdsServer::Impl::Serve(int fd)
{
    Session session(*this, fd);
    session.Run();
    // Closing is left to Stop, so a descriptor number is never reused while Stop may
    // still shut it down; shutting down here ends the client's side at once.
    ::shutdown(fd, SHUT_RDWR);
}

void ScriptedTdsServer::Impl::Stop()
{
    Stopping = true;
    if (AcceptThread.joinable())
        AcceptThread.join();
    std::list<Connection> sessions;
    {
        std::lock_guard lock(Mutex);
        sessions.swap(Sessions);
    }
    for (Connection& c : sessions)
        ::shutdown(c.Fd, SHUT_RDWR);
    for (Connection& c : sessions) {
        if (c.Thread.joinable())
            c.Thread.join();
        ::close(c.Fd);
    }
    if (ListenFd >= 0)
        ::close(ListenFd);
}

// --- Public face -------------------------------------------------------------------

ScriptedTdsServer::ScriptedTdsServer() : impl_(std::make_unique<Impl>())
{
    impl_->Settings.Certificate = TestCertificates::Shared().Server();
    impl_->Start();
}

ScriptedTdsServer::~ScriptedTdsServer()
{
    impl_->Stop();
}

quint16 ScriptedTdsServer::Port() const
{
    return impl_->ListenPort;
}

ScriptedTdsServer& ScriptedTdsServer::SetEncryption(ServerEncryption encryption)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.Encryption = encryption;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetCertificate(TestCertificate certificate)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.Certificate = std::move(certificate);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetPacketSize(std::optional<quint32> packetSize)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.PacketSize = packetSize;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::AddSqlLogin(QString userName, QString password)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.SqlLogins.insert(std::move(userName), std::move(password));
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::AddAccessToken(QString token)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.AccessTokens.append(std::move(token));
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetFedAuthInfo(QString stsUrl, QString spn)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.StsUrl = std::move(stsUrl);
    impl_->Settings.Spn = std::move(spn);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetLoginError(std::optional<TdsMessage> error)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.LoginError = std::move(error);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetLoginDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.LoginDelay = delay;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetRouting(std::optional<std::pair<QString, quint16>> target)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.Routing = std::move(target);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetDefaultDatabase(QString database)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.DefaultDatabase = std::move(database);
    return *this;
}

ScriptedResponse& ScriptedTdsServer::OnBatch(const QString& sqlText)
{
    std::lock_guard lock(impl_->Mutex);
    ScriptedResponse* response = &impl_->Responses.emplace_back();
    impl_->Batches.insert(sqlText, response);
    return *response;
}

ScriptedResponse& ScriptedTdsServer::OnBatchMatching(const QRegularExpression& pattern)
{
    std::lock_guard lock(impl_->Mutex);
    ScriptedResponse* response = &impl_->Responses.emplace_back();
    impl_->BatchPatterns.emplace_back(pattern, response);
    return *response;
}

ScriptedResponse& ScriptedTdsServer::OnRpc(const QString& sqlText)
{
    std::lock_guard lock(impl_->Mutex);
    ScriptedResponse* response = &impl_->Responses.emplace_back();
    impl_->RpcCalls.insert(sqlText, response);
    return *response;
}

std::vector<RecordedLogin> ScriptedTdsServer::Logins() const
{
    std::lock_guard lock(impl_->Mutex);
    return impl_->LoginLog;
}

std::vector<RecordedRequest> ScriptedTdsServer::Requests() const
{
    std::lock_guard lock(impl_->Mutex);
    return impl_->RequestLog;
}

int ScriptedTdsServer::ConnectionCount() const
{
    std::lock_guard lock(impl_->Mutex);
    return impl_->Connections;
}

bool ScriptedTdsServer::WaitForAttention(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(impl_->Mutex);
    return impl_->AttentionArrived.wait_for(lock, timeout, [this] { return impl_->Attentions > 0; });
}

std::vector<QString> ScriptedTdsServer::Failures() const
{
    std::lock_guard lock(impl_->Mutex);
    return impl_->FailureLog;
}

} // namespace Tarnwick::Testing
