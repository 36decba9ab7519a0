// The client against servers that try to harm it: host names that would turn the
// certificate check off, floods that would outlast timeouts and cancels, and servers that
// would collect a token. Over the scripted server and, where the bytes must be malformed
// on purpose, a raw socket on the loopback interface.

#include "HeapProbe.h"
#include "TdsClientFixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace TdsClientTest {
namespace {

// Accepts connections on 127.0.0.1 and hands each socket to `behaviour`, which ends when
// the client hangs up or the server stops.
class RawLoopbackServer {
public:
    using Behaviour = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    explicit RawLoopbackServer(Behaviour behaviour) : behaviour_(std::move(behaviour))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("The raw loopback server could not listen.");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Accept(); });
    }
    ~RawLoopbackServer()
    {
        stopping_ = true;
        thread_.join();
        ::close(listen_);
    }
    quint16 Port() const { return port_; }

private:
    void Accept()
    {
        while (!stopping_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            behaviour_(fd, stopping_);
            ::close(fd);
        }
    }

    Behaviour behaviour_;
    int listen_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Reads what the client sent first (its PRELOGIN), then sends `packet` again and again.
RawLoopbackServer::Behaviour Repeating(std::vector<std::uint8_t> packet, std::chrono::milliseconds pause)
{
    return [packet, pause](int fd, const std::atomic<bool>& stopping) {
        char buffer[4096];
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return;
        while (!stopping) {
            if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) <= 0)
                return;
            if (pause.count() > 0)
                std::this_thread::sleep_for(pause);
        }
    };
}

class TdsClientHostileServer : public ClientTest {};

TEST_F(TdsClientHostileServer, HostNamesWithControlCharactersAreRefusedBeforeAnythingIsSent)
{
    Testing::ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
    for (const QString& host : {QStringLiteral("localhost") + QChar(0) + QStringLiteral("anything"),
                                QStringLiteral("localhost\nx"), QStringLiteral("local\x01host"), QStringLiteral("localhost\x7f")}) {
        SCOPED_TRACE(QString(host).replace(QChar(0), QStringLiteral("\\0")).toStdString());
        TdsConnection connection(ConnectionStringFor(server.Port(), host));
        connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
        EXPECT_THROW(connection.Open(std::stop_token()), TdsArgumentException);
    }
    EXPECT_EQ(server.ConnectionCount(), 0);

    // A routing answer is held to the same rule: the hop is never made.
    Testing::ScriptedTdsServer target;
    target.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
    server.SetRouting(std::make_pair(QStringLiteral("localhost") + QChar(0) + QStringLiteral("x"), target.Port()));
    auto connection = SqlLoginConnection(server);
    try {
        connection->Open(std::stop_token());
        FAIL() << "opened";
    } catch (const TdsConnectionException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("control character"))) << e.what();
    }
    EXPECT_EQ(target.ConnectionCount(), 0);
    ExpectServerContent(server);
}

// The scripted server keeps sending rows and ignores the attention: the timeout or the
// cancel still ends the command, after the attention's grace at the latest.
TEST_F(TdsClientHostileServer, ARowFloodCannotOutlastTheTimeoutOrTheCancel)
{
    Testing::ScriptedTdsServer server;
    server.OnBatch(QStringLiteral("flood")).Returns(Testing::MixedRows(500'000'000));
    server.SetIgnoreAttention(true);
    struct Case {
        const char* name;
        int timeoutSeconds;
        int cancelAfterMs;
    };
    for (const Case& c : {Case{"timeout", 2, 0}, Case{"cancel", 0, 1000}}) {
        SCOPED_TRACE(c.name);
        auto connection = OpenSqlLogin(server);
        TdsCommand command;
        command.Text = QStringLiteral("flood");
        command.TimeoutSeconds = c.timeoutSeconds;
        std::stop_source source;
        std::thread canceller([&] {
            if (c.cancelAfterMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.cancelAfterMs));
                source.request_stop();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        bool stopped = false;
        try {
            connection->ExecuteNonQuery(command, source.get_token());
        } catch (const SqlException& e) {
            stopped = c.timeoutSeconds > 0 && e.IsTimeout();
        } catch (const TdsCanceled&) {
            stopped = c.cancelAfterMs > 0;
        }
        canceller.join();
        EXPECT_TRUE(stopped);
        // Two seconds, or one, then at most the ten seconds' grace the server gets to
        // acknowledge the attention.
        EXPECT_LT(SecondsSince(start), 16.0);
        EXPECT_FALSE(connection->IsOpen());
    }
    EXPECT_TRUE(server.WaitForAttention(std::chrono::milliseconds(0)));
}

// A server that answers with error after error: the client keeps the first hundred, each
// cut to a readable length, and counts the rest, so neither its memory nor the message the
// user reads grows with the flood; a login answered so is read no further.
TEST_F(TdsClientHostileServer, AnErrorFloodKeepsTheFirstHundredMessagesAndCountsTheRest)
{
    const QString longText = QStringLiteral("%1 is not a valid name. ").repeated(250); // 6,000 characters
    const QString shortText = QStringLiteral("Invalid object name 'flood'.");
    struct Case {
        const char* name;
        bool login;
        int errors;
        const QString& text;
        QString tail; // what the message ends with
        std::int64_t heapLimit; // the most the client may hold at once while it reads the answer
    } cases[] = {
        {"a command answered by 20,000 errors", false, 20'000, shortText, QStringLiteral("\n... and 19900 more messages"),
         1 << 20},
        // A hundred messages of 4,000 characters, their joined text and the failure's copies.
        {"a command answered by errors of 6,000 characters", false, 150, longText,
         QStringLiteral("...\n... and 50 more messages"), 8 << 20},
        {"a login answered by 5,000 errors", true, 5'000, shortText,
         QStringLiteral("\n... and more messages: the server sent more than 100 while signing in, so the connection was closed."),
         1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::ScriptedTdsServer server;
        server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
        std::vector<Testing::TdsMessage> flood;
        for (int i = 0; i < c.errors; ++i)
            flood.emplace_back(208 + i, 16, c.text);
        std::unique_ptr<TdsConnection> connection = SqlLoginConnection(server);
        if (c.login) {
            server.SetLoginErrors(flood);
        } else {
            Testing::ScriptedResponse& answer = server.OnBatch(QStringLiteral("flood"));
            for (const auto& message : flood)
                answer.Message(message);
            server.OnBatch(QStringLiteral("SELECT 1")).RowCount(1);
            connection->Open(std::stop_token());
        }
        const auto batch = [](const QString& text) {
            TdsCommand command;
            command.Text = text;
            return command;
        };
        std::optional<SqlException> failure;
        const std::int64_t peak = HeapProbe::PeakHeld([&] {
            try {
                if (c.login)
                    connection->Open(std::stop_token());
                else
                    connection->ExecuteNonQuery(batch(QStringLiteral("flood")), std::stop_token());
            } catch (const SqlException& e) {
                failure = e;
            }
        });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->Number(), 208);
        ASSERT_EQ(failure->Errors().size(), SqlException::MaxMessages);
        EXPECT_EQ(failure->Errors().back().Number, 307);
        for (const SqlMessage& message : failure->Errors())
            EXPECT_LE(message.Message.size(), SqlException::MaxMessageLength + 3);
        EXPECT_TRUE(failure->Message().endsWith(c.tail)) << failure->Message().right(200).toStdString();
        EXPECT_LT(failure->Message().size(), SqlException::MaxMessages * (SqlException::MaxMessageLength + 4) + 200);
        EXPECT_LT(peak, c.heapLimit);
        // A command's connection serves on; a flooded login's is closed.
        EXPECT_EQ(connection->IsOpen(), !c.login);
        if (!c.login) {
            EXPECT_EQ(connection->ExecuteNonQuery(batch(QStringLiteral("SELECT 1")), std::stop_token()), 1);
        }
    }
}

TEST_F(TdsClientHostileServer, FloodedOrDrippedPreloginAnswersEndWithinTheConnectTimeout)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> packet;
        std::chrono::milliseconds pause;
        bool timeout;
    };
    const Case cases[] = {
        // Empty packets that never end the message.
        {"empty packets", {0x04, 0x00, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00}, std::chrono::milliseconds(0), false},
        // One byte each, never the end of the message.
        {"one-byte packets", {0x04, 0x00, 0x00, 0x09, 0x00, 0x00, 0x01, 0x00, 0xAB}, std::chrono::milliseconds(0), false},
        // A slow server, one byte at a time: still cut off by the connect timeout.
        {"slow drip", {0x04}, std::chrono::milliseconds(200), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawLoopbackServer server(Repeating(c.packet, c.pause));
        TdsConnection connection(ConnectionStringFor(server.Port(), QStringLiteral("localhost"), false, 2));
        connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
        const auto start = std::chrono::steady_clock::now();
        try {
            connection.Open(std::stop_token());
            ADD_FAILURE() << "opened";
        } catch (const TdsConnectionException& e) {
            EXPECT_TRUE(c.timeout) << e.what();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("did not open within 2 seconds"))) << e.what();
        } catch (const TdsProtocolException& e) {
            EXPECT_FALSE(c.timeout) << e.what();
        }
        EXPECT_LT(SecondsSince(start), 4.0);
        EXPECT_FALSE(connection.IsOpen());
    }
}

TEST_F(TdsClientHostileServer, TokensAreSentOnlyToCloudSqlHosts)
{
    Testing::ScriptedTdsServer server;
    server.AddAccessToken(QStringLiteral("tok"));
    int calls = 0;
    const auto callback = [&](const TdsTokenRequest&, const std::stop_token&) {
        ++calls;
        return TdsAccessToken{QStringLiteral("tok"), {}};
    };

    // By default loopback is no cloud SQL host: refused before anything is sent.
    TdsConnection byDefault(ConnectionStringFor(server.Port()));
    byDefault.SetAccessTokenCallback(callback);
    try {
        byDefault.Open(std::stop_token());
        FAIL() << "opened";
    } catch (const TdsConnectionException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("only to Azure SQL servers"))) << e.what();
    }
    EXPECT_EQ(server.ConnectionCount(), 0);

    // Allowed by name, the host still cannot route the token to a host that is not.
    Testing::ScriptedTdsServer foreign;
    foreign.AddAccessToken(QStringLiteral("tok"));
    server.SetRouting(std::make_pair(QStringLiteral("127.0.0.1"), foreign.Port()));
    TdsConnection routed(ConnectionStringFor(server.Port()));
    routed.SetTokenHostSuffixes({QStringLiteral("localhost")});
    routed.SetAccessTokenCallback(callback);
    EXPECT_THROW(routed.Open(std::stop_token()), TdsConnectionException);
    EXPECT_EQ(calls, 1);  // the token for the allowed host only
    EXPECT_EQ(foreign.ConnectionCount(), 0);
}

TEST_F(TdsClientHostileServer, TheTokenCallbackGetsTheCanonicalResource)
{
    Testing::ScriptedTdsServer server;
    server.AddAccessToken(QStringLiteral("tok"));
    server.SetFedAuthInfo(QStringLiteral("https://login.microsoftonline.com/common"), QStringLiteral("HTTPS://Database.Windows.NET"));
    TdsConnection connection(ConnectionStringFor(server.Port()));
    connection.SetTokenHostSuffixes({QStringLiteral("localhost")});
    std::vector<QString> resources;
    connection.SetAccessTokenCallback([&](const TdsTokenRequest& request, const std::stop_token&) {
        resources.push_back(request.Resource);
        return TdsAccessToken{QStringLiteral("tok"), {}};
    });
    connection.Open(std::stop_token());
    EXPECT_EQ(resources, std::vector<QString>{QStringLiteral("https://database.windows.net/")});
    ExpectServerContent(server);
}

// A server that asks to renegotiate TLS is refused: the client never starts a second
// handshake, whose certificate nobody would check again.
TEST_F(TdsClientHostileServer, ARenegotiationRequestIsRefused)
{
    Testing::ScriptedTdsServer server;
    server.OnBatch(QStringLiteral("SELECT 1")).RowCount(1);
    server.SetRenegotiateAfterLogin(true);
    auto connection = OpenSqlLogin(server);
    TdsCommand command;
    command.Text = QStringLiteral("SELECT 1");
    for (int i = 0; i < 2; ++i) {
        try {
            connection->ExecuteNonQuery(command, std::stop_token());
        } catch (const TdsException&) {
            // The server gives up on the session once the client refuses.
        }
    }
    std::vector<QString> failures;
    for (int wait = 0; wait < 50 && failures.empty(); ++wait) {
        failures = server.Failures();
        if (failures.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("no renegotiation"), Qt::CaseInsensitive)) << failures[0].toStdString();
}

// The password serves the one login it was given for and is wiped after it, so opening
// again needs it again.
TEST_F(TdsClientHostileServer, TheSqlLoginsPasswordServesOneOpen)
{
    Testing::ScriptedTdsServer server;
    auto connection = OpenSqlLogin(server);
    connection->Close();
    EXPECT_THROW(connection->Open(std::stop_token()), TdsInvalidOperationException);
    connection->SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
    connection->Open(std::stop_token());
    EXPECT_TRUE(connection->IsOpen());
    ExpectServerContent(server);
}

// What a server that speaks TLS from the first byte (strict encryption, TDS 8) may
// answer this client's PRELOGIN with: a TLS alert record, whole or cut short by the close,
// or kept open; all of it is told as strict encryption, at once and not at the time-out.
// A close with nothing said cannot be told apart from any other.
TEST_F(TdsClientHostileServer, ATlsAnswerToPreloginIsToldAsStrictEncryption)
{
    const QString strict = QStringLiteral("The server requires strict encryption (TDS 8), which Tarnwick Quillfen does not support.");
    const struct {
        const char* what;
        std::vector<std::uint8_t> answer;
        bool close;
        QString failure;
    } cases[] = {
        {"a fatal alert, then the close", {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x0A}, true, strict},
        {"a fatal alert, the connection kept open", {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x0A}, false, strict},
        {"the first byte of an alert, then the close", {0x15}, true, strict},
        {"a TLS 1.0 handshake record", {0x16, 0x03, 0x01, 0x00, 0x05, 0x02, 0x00, 0x00, 0x01, 0x00}, false, strict},
        {"nothing, then the close", {}, true, QStringLiteral("The server closed the connection.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawLoopbackServer server([&c](int fd, const std::atomic<bool>& stopping) {
            char buffer[4096];
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
            if (!c.answer.empty())
                ::send(fd, c.answer.data(), c.answer.size(), MSG_NOSIGNAL);
            while (!c.close && !stopping && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        TdsConnection connection(ConnectionStringFor(server.Port(), QStringLiteral("localhost"), false, 30));
        connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(OpenFailure(connection).toStdString(), c.failure.toStdString());
        EXPECT_LT(SecondsSince(start), 10.0);
    }
}

} // namespace
} // namespace TdsClientTest
