#include "sql/tds/TdsConnection.h"

#include "sql/tds/SqlBrowser.h"
#include "sql/tds/TdsDataReader.h"
#include "sql/tds/TdsKerberos.h"
#include "sql/tds/TdsLogin.h"
#include "sql/tds/TdsRequests.h"
#include "sql/tds/TdsSocketSource.h"
#include "sql/tds/TdsTransaction.h"
#include "sql/tds/TdsWire.h"

#include <limits>
#include <utility>
#include <unistd.h>

namespace Tarnwick::Sql::Tds {

namespace {

// How many redirects a login follows; Azure SQL routes once, a loop must not spin.
constexpr int MaxRoutingHops = 3;
// How long the server gets to acknowledge an attention before the connection is dropped.
constexpr auto AttentionGrace = std::chrono::seconds(10);
TdsClock::time_point DeadlineAfter(int seconds)
{
    return seconds > 0 ? TdsClock::now() + std::chrono::seconds(seconds) : TdsClock::time_point::max();
}

// Adds a DONE token's count to the rows affected so far (-1: none yet). The server's
// 64-bit counts are unsigned; the total stops at the largest count it can hold.
std::int64_t AddRowCount(std::int64_t sofar, std::uint64_t count)
{
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    const auto base = static_cast<std::uint64_t>(std::max<std::int64_t>(sofar, 0));
    return count > static_cast<std::uint64_t>(most) - base ? most : static_cast<std::int64_t>(base + count);
}

QString LocalHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name).left(128);
}

// After a call that cannot watch the stop token or the deadline itself (an access-token
// callback).
void CheckLimits(const IoLimits& limits)
{
    if (limits.Stop && limits.Stop->stop_requested())
        throw TransportInterrupted{TransportInterrupted::Reason::Canceled};
    if (TdsClock::now() >= limits.Deadline)
        throw TransportInterrupted{TransportInterrupted::Reason::Timeout};
}

} // namespace

// ---- packet input ----------------------------------------------------------------

void TdsConnection::PacketInput::BeginMessage()
{
    endOfMessage_ = false;
    pos_ = end_ = nullptr;
}

bool TdsConnection::PacketInput::Refill()
{
    while (!endOfMessage_) {
        TdsPacket packet;
        try {
            packet = owner_.transport_.ReadPacket(Limits);
        } catch (const TransportInterrupted& interrupted) {
            if (!owner_.allowAttention_)
                throw;
            owner_.OnInterrupted(interrupted.Why);
            continue;
        }
        if (packet.Type != PacketType::TabularResult)
            throw TdsProtocolException(QStringLiteral("The server sent a packet of unexpected type 0x%1.")
                                           .arg(packet.Type, 2, 16, QLatin1Char('0')));
        owner_.answerRead_ += packet.Size;
        if (owner_.answerLimit_ != 0 && owner_.answerRead_ > owner_.answerLimit_)
            throw TdsAnswerTooLargeException::Answer(owner_.answerLimit_);
        endOfMessage_ = packet.EndOfMessage();
        pos_ = packet.Data;
        end_ = packet.Data + packet.Size;
        if (packet.Size > 0)
            return true;
    }
    return false;
}

// ---- construction and sign-in ----------------------------------------------------

TdsConnection::TdsConnection(TdsConnectionString connectionString)
    : TdsConnection(std::move(connectionString), std::make_unique<TdsSocketSource>())
{
}

TdsConnection::TdsConnection(TdsConnectionString connectionString, std::unique_ptr<TdsByteSource> source)
    : connectionString_(std::move(connectionString))
    , tokenHostSuffixes_(DefaultTokenHostSuffixes())
    , transport_(std::move(source))
    , input_(*this)
    , tokens_(input_)
{
}

TdsConnection::~TdsConnection()
{
    if (activeReader_) {
        activeReader_->connection_ = nullptr;
        activeReader_->state_ = TdsDataReader::State::Finished;
    }
    if (transaction_) {
        transaction_->connection_ = nullptr;
        transaction_->ending_ = TdsTransaction::Ending::Other;
    }
    Close();
}

void TdsConnection::SetCredential(TdsCredential credential)
{
    credential_ = std::move(credential);
}

void TdsConnection::SetAccessTokenCallback(TdsAccessTokenCallback callback)
{
    tokenCallback_ = std::move(callback);
}

void TdsConnection::SetTokenHostSuffixes(QList<QString> suffixes)
{
    tokenHostSuffixes_ = std::move(suffixes);
}

void TdsConnection::SetInfoMessageHandler(std::function<void(const SqlMessage&)> handler)
{
    infoHandler_ = std::move(handler);
}

void TdsConnection::Close() noexcept
{
    transport_.Close();
    open_ = false;
    responseActive_ = false;
    attention_.reset();
    if (transaction_) {
        transaction_->ending_ = TdsTransaction::Ending::Other;
        transaction_ = nullptr;
    }
    transactionDescriptor_ = 0;
}

void TdsConnection::Open(const std::stop_token& stop)
{
    if (open_)
        throw TdsInvalidOperationException(QStringLiteral("The connection is already open."));
    const TdsDataSource source = TdsDataSource::Parse(connectionString_.DataSource());
    if (connectionString_.IntegratedSecurity() && (tokenCallback_ || credential_))
        throw TdsInvalidOperationException(QStringLiteral(
            "Integrated Security signs in with the Kerberos ticket alone; a SQL login or an access-token callback "
            "cannot be used beside it."));
    if (!connectionString_.IntegratedSecurity() && !tokenCallback_ && !credential_)
        throw TdsInvalidOperationException(
            QStringLiteral("The connection has neither a SQL login nor an access-token callback to sign in with."));

    const int timeout = connectionString_.ConnectTimeoutSeconds();
    const IoLimits limits{DeadlineAfter(timeout), &stop};
    QString host = source.Host;
    quint16 port = source.Port;
    try {
        if (!source.Instance.isEmpty())
            port = SqlBrowser::LookUpTcpPort(host, source.Instance, limits, browserPort_);
        for (int hop = 0;; ++hop) {
            // The Browser's answer is not authenticated: the server is asked to be the
            // instance it named. A routed hop goes where the proven server sent it.
            // The user trusted the certificate of the server they named, not of any host
            // that server sends the connection on to: another host's is checked in full,
            // or an impostor there would be handed the password.
            const bool trust = connectionString_.TrustServerCertificate() && (hop == 0 || IsSameHost(host, source.Host));
            const auto routing = Login(host, port, hop == 0 ? source.Instance : QString(),
                                       hop == 0 ? QString() : source.Host, trust, limits, stop);
            if (!routing)
                break;
            if (hop >= MaxRoutingHops)
                throw TdsConnectionException(QStringLiteral("The server redirected the connection more than %1 times.").arg(MaxRoutingHops));
            transport_.Close();
            host = routing->Host;
            port = routing->Port;
        }
    } catch (const TransportInterrupted& interrupted) {
        WipeCredential();
        Close();
        if (interrupted.Why == TransportInterrupted::Reason::Canceled)
            throw TdsCanceled();
        throw TdsConnectionException(QStringLiteral("The connection to %1,%2 did not open within %3 seconds.")
                                         .arg(host).arg(port).arg(timeout));
    } catch (...) {
        WipeCredential();
        Close();
        throw;
    }
    WipeCredential();
    open_ = true;
}

void TdsConnection::WipeCredential() noexcept
{
    if (!credential_)
        return;
    // Overwritten where it lies when this connection holds the only reference; a text the
    // caller still shares is the caller's to wipe, and this connection only lets it go.
    QString& password = credential_->Password;
    if (password.isDetached())
        std::fill(password.data(), password.data() + password.size(), QChar(0));
    credential_.reset();
}

std::optional<TdsConnection::Routing> TdsConnection::Login(const QString& host, quint16 port, const QString& instance,
    const QString& named, bool trustCertificate, const IoLimits& limits, const std::stop_token& stop)
{
    const bool fedAuth = static_cast<bool>(tokenCallback_);
    // Checked for every hop before connecting: a project file or a routing answer that
    // names a foreign server must not be able to collect the user's token.
    if (fedAuth && !IsUnderHostSuffix(host, tokenHostSuffixes_))
        throw TdsConnectionException(QStringLiteral(
            "Entra sign-in sends an access token only to Azure SQL servers (host names under %1); "
            "\"%2\" is not one, so nothing was sent to it.")
                .arg(tokenHostSuffixes_.join(QStringLiteral(", ")), host.left(200)));
    // Windows sign-in: the credential and the service's ticket are had before connecting,
    // so a missing ticket or an unknown service costs no connection. Each hop runs it afresh.
    std::unique_ptr<KerberosClientContext> kerberos;
    if (connectionString_.IntegratedSecurity())
        kerberos = std::make_unique<KerberosClientContext>(SqlServerServicePrincipal(host, port, limits), limits);
    transport_.SetPacketSize(4096);
    transport_.Connect(TdsDataSource{host, port, {}}, limits);

    const auto preLogin = BuildPreLogin(fedAuth, instance);
    transport_.SendMessage(PacketType::PreLogin, preLogin.data(), preLogin.size(), limits);
    const PreLoginResponse response = ParsePreLogin(transport_.ReadPreLoginAnswer(limits, 1 << 16));
    if (!instance.isEmpty() && response.InstanceRefused)
        throw TdsConnectionException(QStringLiteral(
            "The server at %1,%2 is not instance %3, so the connection was closed. Check the instance name, or write "
            "its port as %1\\%3,<port>.").arg(host).arg(port).arg(instance));
    if (response.Encryption != PreLoginEncryption::On && response.Encryption != PreLoginEncryption::Required)
        throw TdsConnectionException(QStringLiteral(
            "The server %1 cannot encrypt the connection, and this client never connects without encryption.").arg(host));
    try {
        transport_.StartTls(host, trustCertificate, limits);
    } catch (const TlsException& failure) {
        if (named.isEmpty())
            throw;
        // The user knows the server they named; the host it sent them on to is news.
        throw TlsException(QStringLiteral("The server %1 sent the connection on to %2,%3. %4%5")
                               .arg(named.left(200), host.left(200))
                               .arg(port)
                               .arg(failure.Message(),
                                    connectionString_.TrustServerCertificate() && !trustCertificate
                                        ? QStringLiteral(" Trusting the certificate of %1 does not extend to another server.")
                                              .arg(named.left(200))
                                        : QString()));
    }

    // The first token is bound to this TLS channel, so that a sign-in relayed through
    // another channel is refused (the server's Extended Protection checks the binding).
    std::vector<std::uint8_t> firstToken;
    const ScopedWipe wipeFirstToken(firstToken);
    if (kerberos) {
        kerberos->BindToTlsChannel(transport_.TlsUnique());
        firstToken = kerberos->Step(nullptr, 0, limits);
    }

    Login7Request request;
    request.HostName = LocalHostName();
    request.AppName = connectionString_.ApplicationName();
    request.ServerName = host;
    request.Database = connectionString_.InitialCatalog();
    request.ClientPid = static_cast<std::uint32_t>(getpid());
    request.FedAuth = fedAuth;
    request.FedAuthEcho = response.FedAuthRequired;
    if (kerberos) {
        request.IntegratedSecurity = true;
        request.Sspi = std::move(firstToken);
    } else if (!fedAuth) {
        request.UserName = credential_->UserName;
        request.Password = credential_->Password;
    }
    {
        auto login = BuildLogin7(request);
        // The message is wiped as soon as it is out. The request only shares the stored
        // password's text (filling it would wipe a fresh copy and leave the original), so
        // it lets go of it; Open wipes the stored one.
        const ScopedWipe wipe(login);
        const ScopedWipe wipeSspi(request.Sspi);
        request.Password = QString();
        transport_.SendMessage(PacketType::Login7, login.data(), login.size(), limits);
    }

    BeginResponse(limits, false);
    std::optional<TdsLoginAck> ack;
    bool tokenSent = false;
    bool awaitingLoginResponse = false;
    for (;;) {
        const TdsToken token = RawNextToken();
        if (moreErrors_ > 0) {
            // A login answered with more errors than are kept is read no further.
            auto errors = std::exchange(errors_, {});
            moreErrors_ = 0;
            responseActive_ = false;
            throw SqlException::TooManyAtLogin(std::move(errors));
        }
        if (token == TdsToken::EndOfMessage) {
            if (awaitingLoginResponse) {
                // FEDAUTHINFO comes alone in its message; the login response follows the token.
                awaitingLoginResponse = false;
                input_.BeginMessage();
                continue;
            }
            break;
        }
        switch (token) {
        case TdsToken::LoginAck:
            ack = tokens_.LoginAck();
            break;
        case TdsToken::FedAuthInfo: {
            if (!fedAuth || tokenSent)
                throw TdsProtocolException(QStringLiteral("The server sent federated sign-in information that was not asked for."));
            const auto& data = tokens_.FedAuthInfoData();
            const FedAuthInfo info = ParseFedAuthInfo(data.data(), data.size());
            const std::optional<QString> resource = CanonicalSqlDatabaseResource(info.Spn);
            if (!resource)
                throw TdsException(QStringLiteral(
                    "The server asked for an access token for \"%1\", which is not an Azure SQL Database resource, "
                    "so the sign-in was stopped and no token was handed out.").arg(info.Spn.left(200)));
            const TdsAccessToken accessToken = tokenCallback_(TdsTokenRequest{*resource, info.StsUrl}, stop);
            CheckLimits(limits);
            auto message = BuildFedAuthToken(accessToken.Token, response.Nonce);
            const ScopedWipe wipe(message);
            transport_.SendMessage(PacketType::FedAuthToken, message.data(), message.size(), limits);
            tokenSent = true;
            awaitingLoginResponse = true;
            break;
        }
        case TdsToken::Sspi: {
            if (!kerberos || kerberos->IsComplete())
                throw TdsProtocolException(QStringLiteral("The server sent a security token that was not asked for."));
            const auto& data = tokens_.SspiData();
            auto reply = kerberos->Step(data.data(), data.size(), limits);
            const ScopedWipe wipe(reply);
            if (!reply.empty()) {
                transport_.SendMessage(PacketType::Sspi, reply.data(), reply.size(), limits);
                awaitingLoginResponse = true;
            }
            break;
        }
        default:
            break;
        }
    }
    responseActive_ = false;
    // The verdict in this order: the server's errors, its acceptance, and the proof of the
    // sign-in. Only a proven server may send the connection elsewhere: a routing answer
    // acted on before these checks would let any server move a Windows sign-in to a host
    // of its choosing, which would then get a ticket for its service.
    if (!errors_.isEmpty())
        throw SqlException(std::exchange(errors_, {}));
    if (!ack)
        throw TdsProtocolException(QStringLiteral("The server ended the login without accepting it."));
    if (kerberos && !kerberos->IsComplete())
        throw TdsKerberosException(QStringLiteral(
            "The server accepted the Windows sign-in without proving its identity through Kerberos, so the connection was closed."));
    if (fedAuth && !tokenSent)
        throw TdsProtocolException(QStringLiteral("The server accepted an Entra sign-in without asking for a token."));
    if (routing_) {
        auto routing = *routing_;
        routing_.reset();
        // An alternate server may be written with an instance name; the port says where.
        const qsizetype backslash = routing.Host.indexOf(QLatin1Char('\\'));
        if (backslash >= 0)
            routing.Host = routing.Host.left(backslash);
        if (routing.Host.isEmpty() || routing.Port == 0)
            throw TdsProtocolException(QStringLiteral("The server routed the connection to an empty address."));
        return routing;
    }
    serverVersion_ = QString::asprintf("%02u.%02u.%04u", ack->Major, ack->Minor, ack->Build);
    return std::nullopt;
}

// ---- responses -------------------------------------------------------------------

void TdsConnection::CheckReady() const
{
    if (!IsOpen())
        throw TdsInvalidOperationException(QStringLiteral("The connection is not open."));
    if (responseActive_ || activeReader_)
        throw TdsInvalidOperationException(QStringLiteral("The connection is still reading the results of another command; close its reader first."));
}

void TdsConnection::Send(std::uint8_t type, const std::vector<std::uint8_t>& payload, const IoLimits& limits)
{
    try {
        transport_.SendMessage(type, payload.data(), payload.size(), limits);
    } catch (const TransportInterrupted& interrupted) {
        // Half a request cannot be taken back, so the connection goes.
        Close();
        if (interrupted.Why == TransportInterrupted::Reason::Canceled)
            throw TdsCanceled();
        throw SqlException::Timeout();
    } catch (...) {
        Close();
        throw;
    }
}

void TdsConnection::BeginResponse(const IoLimits& limits, bool allowAttention, std::uint64_t maxAnswerBytes,
    std::uint32_t maxValueBytes)
{
    input_.Limits = limits;
    answerLimit_ = maxAnswerBytes;
    answerRead_ = 0;
    tokens_.SetMaxValueSize(maxValueBytes);
    input_.BeginMessage();
    allowAttention_ = allowAttention;
    attention_.reset();
    errors_.clear();
    moreErrors_ = 0;
    rowsAffected_ = -1;
    routing_.reset();
    responseActive_ = true;
}

void TdsConnection::EndResponse() noexcept
{
    responseActive_ = false;
}

void TdsConnection::OnInterrupted(TransportInterrupted::Reason why)
{
    if (attention_) {
        // The server did not acknowledge the attention in time: the connection is lost.
        const auto first = *attention_;
        Close();
        if (first == TransportInterrupted::Reason::Canceled)
            throw TdsCanceled();
        throw SqlException::Timeout();
    }
    attention_ = why;
    const IoLimits grace{TdsClock::now() + AttentionGrace, nullptr};
    input_.Limits = grace;
    try {
        const auto attention = BuildAttention();
        transport_.SendMessage(PacketType::Attention, attention.data(), attention.size(), grace);
    } catch (...) {
        Close();
        if (why == TransportInterrupted::Reason::Canceled)
            throw TdsCanceled();
        throw SqlException::Timeout();
    }
}

TdsToken TdsConnection::RawNextToken()
{
    TdsToken token;
    try {
        token = tokens_.Next();
    } catch (const TdsProtocolException&) {
        Close();
        throw;
    } catch (const TdsConnectionException&) {
        Close();
        throw;
    } catch (const TlsException&) {
        Close();
        throw;
    }
    switch (token) {
    case TdsToken::EnvChange:
        ApplyEnvChange(tokens_.EnvChange());
        break;
    case TdsToken::Info:
        if (infoHandler_) {
            try {
                infoHandler_(tokens_.Message());
            } catch (...) {
                // An informational message never fails the command.
            }
        }
        break;
    case TdsToken::Error:
        if (errors_.size() < SqlException::MaxMessages) {
            SqlMessage message = tokens_.Message();
            if (message.Message.size() > SqlException::MaxMessageLength)
                message.Message = message.Message.left(SqlException::MaxMessageLength) + QStringLiteral("...");
            errors_.append(std::move(message));
        } else {
            ++moreErrors_;
        }
        break;
    case TdsToken::Done:
    case TdsToken::DoneProc:
    case TdsToken::DoneInProc:
        // Like other clients, count what statements changed, not the rows a SELECT sent.
        if ((tokens_.Done().Status & DoneStatus::Count) && tokens_.Done().CurrentCommand != 0xC1)
            rowsAffected_ = AddRowCount(rowsAffected_, tokens_.Done().RowCount);
        break;
    case TdsToken::EndOfMessage:
        responseActive_ = false;
        break;
    default:
        break;
    }
    return token;
}

TdsToken TdsConnection::NextToken()
{
    const TdsToken token = RawNextToken();
    if (attention_)
        FinishAttention(token);
    return token;
}

void TdsConnection::FinishAttention(TdsToken token)
{
    // Everything up to the acknowledging DONE belongs to the abandoned request; the token
    // just read may be that DONE already.
    const auto why = *attention_;
    allowAttention_ = true; // a second interruption (the grace deadline) drops the connection
    for (;; token = RawNextToken()) {
        if ((token == TdsToken::Done || token == TdsToken::DoneProc || token == TdsToken::DoneInProc)
            && (tokens_.Done().Status & DoneStatus::Attention)) {
            break;
        }
        if (token == TdsToken::EndOfMessage) {
            input_.BeginMessage();
            responseActive_ = true;
        }
    }
    // The acknowledgement ends its message; read to its end so the next request starts clean.
    while (responseActive_ && RawNextToken() != TdsToken::EndOfMessage) {
    }
    attention_.reset();
    responseActive_ = false;
    if (why == TransportInterrupted::Reason::Canceled)
        throw TdsCanceled();
    throw SqlException::Timeout();
}

void TdsConnection::DrainAndThrow()
{
    while (NextToken() != TdsToken::EndOfMessage) {
    }
    SqlException error(std::exchange(errors_, {}), false, std::exchange(moreErrors_, 0));
    if (error.Class() >= 20)
        Close();
    throw error;
}

void TdsConnection::DrainQuietly() noexcept
{
    try {
        while (responseActive_ && NextToken() != TdsToken::EndOfMessage) {
        }
    } catch (const TdsCanceled&) {
    } catch (const SqlException&) {
    } catch (...) {
        Close();
    }
    errors_.clear();
    moreErrors_ = 0;
    responseActive_ = false;
}

void TdsConnection::ApplyEnvChange(const TdsEnvChange& change)
{
    switch (change.Type) {
    case EnvChangeType::Database:
        database_ = change.NewValue;
        break;
    case EnvChangeType::PacketSize: {
        bool ok = false;
        const int size = change.NewValue.toInt(&ok);
        if (!ok || size < 512 || size > 32767)
            throw TdsProtocolException(QStringLiteral("The server set an invalid packet size."));
        transport_.SetPacketSize(static_cast<std::size_t>(size));
        break;
    }
    case EnvChangeType::BeginTransaction:
        if (change.NewBytes.size() != 8)
            throw TdsProtocolException(QStringLiteral("The server sent an invalid transaction descriptor."));
        std::memcpy(&transactionDescriptor_, change.NewBytes.data(), 8);
        break;
    case EnvChangeType::CommitTransaction:
    case EnvChangeType::RollbackTransaction:
    case EnvChangeType::DefectTransaction:
    case EnvChangeType::TransactionEnded:
        transactionDescriptor_ = 0;
        if (transaction_) {
            // Whether it was a commit is what a commit cut short by a broken connection or
            // a cancel is judged by.
            transaction_->ending_ = change.Type == EnvChangeType::CommitTransaction ? TdsTransaction::Ending::Committed
                : change.Type == EnvChangeType::RollbackTransaction                 ? TdsTransaction::Ending::RolledBack
                                                                                    : TdsTransaction::Ending::Other;
            transaction_ = nullptr;
        }
        break;
    case EnvChangeType::Routing:
        routing_ = Routing{change.RoutingServer, change.RoutingPort};
        break;
    default:
        break;
    }
}

// ---- commands --------------------------------------------------------------------

std::unique_ptr<TdsDataReader> TdsConnection::ExecuteReader(const TdsCommand& command, const std::stop_token& stop)
{
    CheckReady();
    if (command.TimeoutSeconds < 0)
        throw TdsArgumentException(QStringLiteral("TimeoutSeconds"), QStringLiteral("A command timeout cannot be negative."));
    const TdsRequest request = BuildCommandRequest(command, transactionDescriptor_);
    const IoLimits limits{DeadlineAfter(command.TimeoutSeconds), nullptr};
    std::unique_ptr<TdsDataReader> reader(new TdsDataReader(*this, stop));
    IoLimits withStop = limits;
    withStop.Stop = &reader->stop_;
    Send(request.Type, request.Payload, withStop);
    BeginResponse(withStop, true, command.MaxAnswerBytes, command.MaxValueBytes);
    activeReader_ = reader.get();
    reader->MoveToResultSet();
    return reader;
}

std::int64_t TdsConnection::ExecuteNonQuery(const TdsCommand& command, const std::stop_token& stop)
{
    auto reader = ExecuteReader(command, stop);
    while (reader->NextResult()) {
    }
    return reader->RecordsAffected();
}

TdsValue TdsConnection::ExecuteScalar(const TdsCommand& command, const std::stop_token& stop)
{
    auto reader = ExecuteReader(command, stop);
    TdsValue value;
    if (reader->FieldCount() > 0 && reader->Read())
        value = reader->GetValue(0);
    while (reader->NextResult()) {
    }
    return value;
}

// ---- transactions ----------------------------------------------------------------

void TdsConnection::RunTransactionRequest(TdsTransactionRequest request, const std::stop_token& stop, int timeoutSeconds)
{
    CheckReady();
    const IoLimits limits{DeadlineAfter(timeoutSeconds), &stop};
    Send(PacketType::TransactionManager, BuildTransactionRequest(request, transactionDescriptor_), limits);
    BeginResponse(limits, true);
    for (;;) {
        const TdsToken token = NextToken();
        if (token == TdsToken::Error)
            DrainAndThrow();
        if (token == TdsToken::EndOfMessage)
            break;
    }
}

std::unique_ptr<TdsTransaction> TdsConnection::BeginTransaction(const std::stop_token& stop)
{
    if (transaction_ || transactionDescriptor_ != 0)
        throw TdsInvalidOperationException(QStringLiteral("The connection already has a transaction."));
    RunTransactionRequest(TdsTransactionRequest::Begin, stop, 30);
    if (transactionDescriptor_ == 0)
        throw TdsProtocolException(QStringLiteral("The server did not report the transaction it began."));
    std::unique_ptr<TdsTransaction> transaction(new TdsTransaction(*this, transactionDescriptor_));
    transaction_ = transaction.get();
    return transaction;
}

} // namespace Tarnwick::Sql::Tds
