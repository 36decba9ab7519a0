// One session's login: PRELOGIN (and the TLS it settles), LOGIN7 with its feature
// extension, the federated-authentication exchange, and the server's verdict.

#include "support/tds/ScriptedTdsSession.h"
#include "support/tds/KerberosAcceptor.h"

#include <algorithm>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

namespace Tarnwick::Testing::ScriptedTds {

using namespace TdsWire;

namespace {

constexpr quint8 EncryptOff = 0, EncryptOn = 1, EncryptNotSup = 2, EncryptReq = 3;

// The server's answer to a client's ENCRYPTION option, and whether the server hangs
// up after sending it.
std::pair<quint8, bool> EncryptionAnswer(ServerEncryption mode, quint8 client)
{
    switch (mode) {
    case ServerEncryption::Supported:
        return {client == EncryptNotSup ? EncryptNotSup : client == EncryptOff ? EncryptOff : EncryptOn, false};
    case ServerEncryption::Required:
        return {EncryptReq, client == EncryptNotSup};
    case ServerEncryption::NotSupported:
    case ServerEncryption::Strict:
        break;
    }
    return {EncryptNotSup, false};
}

QByteArray PreloginAnswer(quint8 encryption, bool fedAuthRequired, bool otherInstance)
{
    struct Option {
        quint8 Id;
        QByteArray Data;
    };
    std::vector<Option> options{
        {0x00, QByteArray::fromHex("100007d00000")},  // version 16.0.2000.0
        {0x01, QByteArray(1, static_cast<char>(encryption))},
        {0x02, QByteArray(1, otherInstance ? '\x01' : '\0')},
        {0x03, QByteArray()},
        {0x04, QByteArray(1, '\0')},
    };
    if (fedAuthRequired)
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
    return out.Bytes;
}

QString Utf16Text(const QByteArray& bytes)
{
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

QByteArray FedAuthInfo(const QString& stsUrl, const QString& spn)
{
    const QString values[2] = {stsUrl, spn};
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
    Writer info;
    info.U8(TokenFedAuthInfo);
    info.U32(static_cast<quint32>(body.Bytes.size()));
    info.Raw(body.Bytes);
    return info.Bytes;
}

} // namespace

bool Session::Prelogin()
{
    if (server_.SettingsNow().Encryption == ServerEncryption::Strict) {
        // A TLS record header is five bytes: content type, version, length.
        while (input_.size() < 5)
            Fill(-1);
        if (static_cast<quint8>(input_[0]) == 0x16)
            Fail(QStringLiteral("The client opened with TLS, which this server does not play past the first bytes."));
        // Not a TLS record (a PRELOGIN packet, type 0x12): the TLS stack answers with a
        // fatal alert, unexpected_message, in a TLS 1.2 record, and hangs up.
        SendRaw(QByteArray::fromHex("1503030002020a"));
        return false;
    }
    const Packet message = ReadMessage();
    if (message.Type != PacketPrelogin)
        Fail(QStringLiteral("The first message was of type %1, not PRELOGIN.").arg(Hex(message.Type)));
    Reader in(message.Payload);
    std::optional<quint8> clientEncryption;
    preloginInstance_.clear();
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
        if (option == 0x02) {
            // INSTOPT: the instance name in the server's code page, ended by a zero byte.
            const QByteArray field = message.Payload.mid(offset, length);
            const qsizetype end = field.indexOf('\0');
            preloginInstance_ = QString::fromLatin1(end < 0 ? field : field.left(end));
        }
        if (option == 0x06)
            offerFedAuthRequired_ = true;
    }
    if (!clientEncryption)
        Fail(QStringLiteral("PRELOGIN carried no ENCRYPTION option."));

    const Config settings = server_.SettingsNow();
    const auto [answer, closeAfterAnswer] = EncryptionAnswer(settings.Encryption, *clientEncryption);
    encryptLoginOnly_ = answer == EncryptOff;
    // An empty name asks for no check; the server compares ignoring case, as SQL Server does.
    const bool otherInstance = !preloginInstance_.isEmpty()
                               && preloginInstance_.compare(settings.InstanceName, Qt::CaseInsensitive) != 0;
    SendMessage(PacketReply, PreloginAnswer(answer, offerFedAuthRequired_, otherInstance));
    if (closeAfterAnswer)
        return false;
    if (answer != EncryptNotSup)
        StartTls();
    return true;
}

void Session::Login()
{
    const Packet message = ReadMessage();
    if (message.Type != PacketLogin7)
        Fail(QStringLiteral("After PRELOGIN the client sent a message of type %1, not LOGIN7.").arg(Hex(message.Type)));
    if (encryptLoginOnly_) {
        // Only the login packet was to be encrypted; the rest of the session is clear.
        tlsOn_ = false;
    }
    RecordedLogin login = ReadLogin7(message);
    const Config settings = server_.SettingsNow();
    if (login.FedAuth == FedAuthWorkflow::Library)
        FedAuthLibraryExchange(settings, login);
    QByteArray sspiReply;
    if (login.IntegratedSecurity)
        sspiReply = KerberosExchange(settings, login, sspiToken_);

    const quint32 asked = login.PacketSize == 0 ? DefaultPacketSize : login.PacketSize;
    login.NegotiatedPacketSize = std::clamp<quint32>(settings.PacketSize.value_or(asked), 512, 32767);
    if (settings.LoginDelay.count() > 0)
        WaitOutLoginDelay(settings.LoginDelay);

    const std::vector<TdsMessage> refusal = Judge(settings, login);
    login.Accepted = refusal.empty();
    {
        std::lock_guard lock(server_.Mutex);
        server_.LoginLog.push_back(login);
    }
    if (!refusal.empty()) {
        RejectLogin(refusal);
        throw ConnectionClosed{};
    }
    AcceptLogin(settings, login, sspiReply);
    if (settings.Routing)
        throw ConnectionClosed{};  // a routed client goes elsewhere
    if (settings.RenegotiateAfterLogin && tlsOn_) {
        if (SSL_renegotiate(ssl_) != 1 || SSL_do_handshake(ssl_) <= 0)
            Fail(QStringLiteral("The server could not ask for a renegotiation."));
        SendRaw(QByteArray());  // the HelloRequest
    }
}

RecordedLogin Session::ReadLogin7(const Packet& message)
{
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
    login.IntegratedSecurity = (in.U8() & 0x80) != 0;  // option flags 2: fIntSecurity
    login.ReadOnlyIntent = (in.U8() & 0x20) != 0;
    const bool hasExtension = (in.U8() & 0x10) != 0;
    in.Seek(36);
    struct Field {
        quint16 Offset;
        quint16 Length;
    };
    Field fields[9];
    for (Field& f : fields) {
        f.Offset = in.U16();
        f.Length = in.U16();
    }
    auto text = [&data, &fields](int index) {
        Reader field(data, fields[index].Offset);
        return field.Utf16(fields[index].Length);
    };
    login.HostName = text(0);
    login.UserName = text(1);
    {
        Reader field(data, fields[2].Offset);
        login.Password = DecodePassword(field.Bytes(fields[2].Length * 2));
    }
    login.AppName = text(3);
    login.ServerName = text(4);
    login.ClientLibrary = text(6);
    login.Language = text(7);
    login.Database = text(8);
    login.FullyEncrypted = tlsOn_;
    login.Instance = preloginInstance_;
    {
        Reader sspi(data, 78);
        const quint16 offset = sspi.U16();
        quint32 size = sspi.U16();
        sspi.Seek(90);
        const quint32 longSize = sspi.U32();
        if (size == 0xFFFF)
            size = longSize;
        if (offset + static_cast<qint64>(size) > data.size())
            Fail(QStringLiteral("LOGIN7's SSPI field runs past the message."));
        sspiToken_ = data.mid(offset, size);
    }
    if (hasExtension) {
        // ibExtension points at a DWORD holding the offset of the feature list.
        Reader pointer(data, fields[5].Offset);
        ReadFeatures(data, pointer.U32(), login);
    }
    return login;
}

void Session::ReadFeatures(const QByteArray& data, quint32 offset, RecordedLogin& login)
{
    Reader features(data, offset);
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
            login.AccessToken = Utf16Text(fedAuth.Bytes(tokenLength));
        } else if (library == 0x02) {
            login.FedAuth = FedAuthWorkflow::Library;
            login.FedAuthLibraryWorkflow = fedAuth.U8();
        } else {
            Fail(QStringLiteral("The FEDAUTH feature names library %1, which the server does not offer.").arg(library));
        }
    }
}

void Session::FedAuthLibraryExchange(const Config& settings, RecordedLogin& login)
{
    // Tell the client where to get a token, then wait for it.
    SendMessage(PacketReply, FedAuthInfo(settings.StsUrl, settings.Spn));
    const Packet tokenMessage = ReadMessage();
    if (tokenMessage.Type != PacketFedAuthToken)
        Fail(QStringLiteral("After FEDAUTHINFO the client sent a message of type %1, not a FEDAUTH token.")
                 .arg(Hex(tokenMessage.Type)));
    Reader token(tokenMessage.Payload);
    const quint32 dataLength = token.U32();
    if (dataLength != static_cast<quint32>(tokenMessage.Payload.size() - 4))
        Fail(QStringLiteral("The FEDAUTH message says it holds %1 bytes but %2 follow.")
                 .arg(dataLength)
                 .arg(tokenMessage.Payload.size() - 4));
    login.AccessToken = Utf16Text(token.Bytes(token.U32()));
}

void Session::WaitOutLoginDelay(std::chrono::milliseconds delay)
{
    // Sleep, but notice a client that gives up and closes.
    const auto until = std::chrono::steady_clock::now() + delay;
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

std::vector<TdsMessage> Session::Judge(const Config& settings, const RecordedLogin& login) const
{
    if (!settings.LoginErrors.empty())
        return settings.LoginErrors;
    if (login.IntegratedSecurity && settings.ExtendedProtection != ScriptedTdsServer::ExtendedProtection::Off
        && (bindingRefused_
            || (settings.ExtendedProtection == ScriptedTdsServer::ExtendedProtection::Required && !login.KerberosChannelBound)))
        return {TdsMessage(18452, 14,
                           QStringLiteral("Login failed. The login is from an untrusted domain and cannot be used with "
                                          "Windows authentication."),
                           1)};
    const bool federated = login.FedAuth != FedAuthWorkflow::None;
    bool good = false;
    if (login.IntegratedSecurity) {
        good = !login.WindowsPrincipal.isEmpty() && settings.WindowsLogins.contains(login.WindowsPrincipal);
    } else if (federated) {
        good = login.FedAuthEcho == offerFedAuthRequired_ && login.AccessToken
               && settings.AccessTokens.contains(*login.AccessToken);
    } else {
        const auto found = settings.SqlLogins.constFind(login.UserName);
        good = found != settings.SqlLogins.constEnd() && *found == login.Password;
        const auto contained = settings.ContainedUsers.constFind(login.UserName);
        if (!good && contained != settings.ContainedUsers.constEnd()) {
            const QString database = login.Database.isEmpty() ? settings.DefaultDatabase : login.Database;
            good = contained->second == login.Password && database == contained->first;
        }
    }
    if (good)
        return {};
    const QString who = login.IntegratedSecurity ? login.WindowsPrincipal
                        : federated             ? QStringLiteral("<token-identified principal>")
                                                : login.UserName;
    return {TdsMessage(18456, 14, QStringLiteral("Login failed for user '%1'.").arg(who), 1)};
}

void Session::RejectLogin(const std::vector<TdsMessage>& messages)
{
    Writer out;
    for (const TdsMessage& message : messages)
        WriteMessage(out, message, ServerName);
    WriteDone(out, TokenDone, DoneError, 0, 0);
    SendMessage(PacketReply, out.Bytes);
}

QByteArray Session::KerberosExchange(const Config& settings, RecordedLogin& login, QByteArray token)
{
    if (settings.Keytab.isEmpty())
        Fail(QStringLiteral("The client asked for Windows sign-in, and the server has no keytab."));
    KerberosAcceptor acceptor(settings.Keytab);
    // With Extended Protection the acceptor checks the client's binding against the TLS
    // channel this server sees: "tls-unique:" and the first Finished message of the
    // handshake. A relay sits between two channels, so the one it sees is another.
    QByteArray channelBinding;
    if (settings.ExtendedProtection != ScriptedTdsServer::ExtendedProtection::Off && ssl_) {
        channelBinding = QByteArrayLiteral("tls-unique:") + TlsUnique();
        if (settings.KerberosFault == ScriptedTdsServer::KerberosFault::RelayedChannel)
            channelBinding[channelBinding.size() - 1] = static_cast<char>(channelBinding.back() ^ 0x5A);
    }
    bindingRefused_ = false;
    for (int round = 0; round < 8; ++round) {
        auto result = acceptor.Step(std::vector<std::uint8_t>(token.begin(), token.end()), channelBinding);
        if (!result.Failure.isEmpty()) {
            bindingRefused_ = result.BadBindings;
            return {};  // no principal: the login is refused
        }
        QByteArray reply(reinterpret_cast<const char*>(result.Reply.data()), static_cast<qsizetype>(result.Reply.size()));
        if (result.Complete) {
            login.WindowsPrincipal = acceptor.ClientPrincipal();
            login.KerberosMechanism = acceptor.Mechanism();
            login.KerberosMutual = acceptor.Mutual();
            login.KerberosDelegation = acceptor.Delegation();
            login.KerberosChannelBound = acceptor.ChannelBound();
            if (settings.KerberosFault == ScriptedTdsServer::KerberosFault::LoginAckWithoutReply)
                return {};
            if (settings.KerberosFault == ScriptedTdsServer::KerberosFault::GarbageToken)
                return QByteArray(40, '\x5A');
            return reply;
        }
        // More rounds: the token goes alone, and the client answers with an SSPI message.
        Writer out;
        out.U8(TokenSspi);
        out.U16(static_cast<quint16>(reply.size()));
        out.Raw(reply);
        SendMessage(PacketReply, out.Bytes);
        const Packet answer = ReadMessage();
        if (answer.Type != PacketSspi)
            Fail(QStringLiteral("After an SSPI token the client sent a message of type %1, not SSPI.").arg(Hex(answer.Type)));
        token = answer.Payload;
    }
    Fail(QStringLiteral("The Windows sign-in took more than 8 rounds."));
}

QByteArray Session::TlsUnique() const
{
    // The first Finished message of the handshake: the client's in a full handshake, this
    // server's own when the session was resumed.
    unsigned char finished[EVP_MAX_MD_SIZE];
    const std::size_t size = SSL_session_reused(ssl_) ? SSL_get_finished(ssl_, finished, sizeof finished)
                                                      : SSL_get_peer_finished(ssl_, finished, sizeof finished);
    return QByteArray(reinterpret_cast<const char*>(finished), static_cast<qsizetype>(std::min(size, sizeof finished)));
}

void Session::AcceptLogin(const Config& settings, const RecordedLogin& login, const QByteArray& sspiReply)
{
    const QString database = login.Database.isEmpty() ? settings.DefaultDatabase : login.Database;
    login_ = login;
    login_.Database = database;
    Writer out;
    WriteEnvChangeText(out, 1, database, QStringLiteral("master"));
    WriteMessage(out, TdsMessage(5701, 0, QStringLiteral("Changed database context to '%1'.").arg(database), 2),
                 ServerName);
    WriteEnvChangeBytes(out, 7, DefaultCollation(), QByteArray());
    WriteEnvChangeText(out, 2, QStringLiteral("us_english"), QString());
    WriteMessage(out, TdsMessage(5703, 0, QStringLiteral("Changed language setting to us_english."), 1),
                 ServerName);
    if (!sspiReply.isEmpty()) {
        out.U8(TokenSspi);
        out.U16(static_cast<quint16>(sspiReply.size()));
        out.Raw(sspiReply);
    }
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
}

} // namespace Tarnwick::Testing::ScriptedTds
