// The SQL layer's face of the client against the scripted server: each client failure
// arrives as this layer's own kind, once, with the client's message and the original inside.

#include "core/Exception.h"
#include "sql/SqlCommand.h"
#include "sql/SqlConnection.h"
#include "sql/SqlDataReader.h"
#include "sql/SqlErrors.h"
#include "sql/SqlService.h"
#include "sql/SqlTransaction.h"
#include "support/certs/TestCertificates.h"
#include "support/tds/ScriptedTdsServer.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <functional>
#include <thread>
#include <typeinfo>

namespace {

using namespace Tarnwick;
using namespace Tarnwick::Sql;
namespace T = Tarnwick::Testing;

const QString Password = QStringLiteral("Face-Pa55!");

class SqlClientFace : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QByteArray file = T::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
        setenv("SSL_CERT_FILE", file.constData(), 1);
    }

    std::unique_ptr<SqlConnection> Connect(quint16 port, bool open = true)
    {
        SqlTarget target{QStringLiteral("localhost,%1").arg(port), QStringLiteral("Sales"), SqlSignIn::SqlLogin, false,
                         QStringLiteral("sa")};
        auto connection = std::make_unique<SqlConnection>(SqlService::BuildConnectionString(target));
        connection->SetCredential({QStringLiteral("sa"), Password});
        if (open)
            connection->Open({});
        return connection;
    }

    T::ScriptedTdsServer server_;
};

T::TdsResultSet OneText(T::TdsValue value)
{
    T::TdsResultSet set;
    set.Columns = {T::Column(QStringLiteral("v"), T::TdsType::NVarChar, 20)};
    set.Rows = {{std::move(value)}};
    return set;
}

TEST_F(SqlClientFace, ReadsRowsRunsParametersAndTransactions)
{
    server_.AddSqlLogin(QStringLiteral("sa"), Password);
    server_.OnBatch(QStringLiteral("SELECT v")).Returns(OneText(QStringLiteral("hello")));
    server_.OnRpc(QStringLiteral("SELECT @p")).Returns(OneText(QStringLiteral("x")));
    auto connection = Connect(server_.Port());
    EXPECT_EQ(connection->DataSource(), QStringLiteral("localhost,%1").arg(server_.Port()));

    SqlCommand select(*connection, QStringLiteral("SELECT v"));
    auto reader = select.ExecuteReader({});
    ASSERT_TRUE(reader->Read());
    EXPECT_EQ(reader->GetString(0), QStringLiteral("hello"));
    EXPECT_EQ(reader->GetValueText(0), QStringLiteral("hello"));
    EXPECT_FALSE(reader->Read());
    EXPECT_FALSE(reader->NextResult());
    reader.reset();

    SqlCommand parameterised(*connection, QStringLiteral("SELECT @p"));
    parameterised.AddParameter(QStringLiteral("@p"), QStringLiteral("a value"), 4000);
    EXPECT_EQ(parameterised.ExecuteScalarText({}), QStringLiteral("x"));

    auto transaction = connection->BeginTransaction({});
    EXPECT_TRUE(transaction->IsLive());
    transaction->Commit({});
    EXPECT_FALSE(transaction->IsLive());

    const auto requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(server_.Failures().empty());
}

struct FailureCase {
    const char* name;
    std::function<void(T::ScriptedTdsServer&)> script;
    std::function<void(SqlConnection&)> act;
    std::function<void(const std::exception_ptr&)> check;
};

// The failure as E; the exception_ptr keeps the object alive for the caller.
template <typename E>
const E& As(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "got " << typeid(e).name() << ": " << e.what();
        throw;
    }
}

TEST_F(SqlClientFace, TranslatesEachClientFailureOnce)
{
    const std::vector<FailureCase> cases = {
        {"server error",
         [](auto& s) { s.OnBatch(QStringLiteral("bad")).Error(208, 16, QStringLiteral("Invalid object name 'bad'.")); },
         [](SqlConnection& c) { SqlCommand(c, QStringLiteral("bad")).ExecuteNonQuery({}); },
         [](const std::exception_ptr& f) {
             const auto& e = As<SqlServerException>(f);
             EXPECT_EQ(e.Number(), 208);
             EXPECT_EQ(e.Class(), 16);
             EXPECT_EQ(e.Message(), QStringLiteral("Invalid object name 'bad'."));
             EXPECT_FALSE(e.IsTimeout());
             EXPECT_TRUE(e.Inner());
             EXPECT_FALSE(SqlErrors::IsCertificateProblem(f));
         }},
        {"time-out",
         [](auto& s) { s.OnBatch(QStringLiteral("slow")).Delay(std::chrono::seconds(5)); },
         [](SqlConnection& c) { SqlCommand(c, QStringLiteral("slow"), 1).ExecuteNonQuery({}); },
         [](const std::exception_ptr& f) { EXPECT_TRUE(As<SqlServerException>(f).IsTimeout()); }},
        {"NULL read as text",
         [](auto& s) { s.OnBatch(QStringLiteral("SELECT v")).Returns(OneText(nullptr)); },
         [](SqlConnection& c) {
             auto r = SqlCommand(c, QStringLiteral("SELECT v")).ExecuteReader({});
             r->Read();
             r->GetString(0);
         },
         [](const std::exception_ptr& f) { EXPECT_TRUE(As<SqlValueException>(f).Inner()); }},
        {"text read as a number",
         [](auto& s) { s.OnBatch(QStringLiteral("SELECT v")).Returns(OneText(QStringLiteral("12"))); },
         [](SqlConnection& c) {
             auto r = SqlCommand(c, QStringLiteral("SELECT v")).ExecuteReader({});
             r->Read();
             r->GetInt32(0);
         },
         [](const std::exception_ptr& f) { As<SqlValueException>(f); }},
        {"cancel while the server works",
         [](auto& s) { s.OnBatch(QStringLiteral("slow")).Delay(std::chrono::seconds(20)); },
         [](SqlConnection& c) {
             std::stop_source stop;
             std::jthread canceller([&] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                 stop.request_stop();
             });
             SqlCommand(c, QStringLiteral("slow"), 0).ExecuteNonQuery(stop.get_token());
         },
         [](const std::exception_ptr& f) { As<Core::OperationCanceled>(f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        T::ScriptedTdsServer server;
        server.AddSqlLogin(QStringLiteral("sa"), Password);
        c.script(server);
        auto connection = Connect(server.Port());
        std::exception_ptr failure;
        try {
            c.act(*connection);
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure) << "no failure";
        c.check(failure);
    }
}

TEST_F(SqlClientFace, ConnectionFailuresArriveAsConnectionOrTlsFailures)
{
    // A port that was free a moment ago: nothing listens there.
    quint16 freePort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    auto unreachable = Connect(freePort, false);
    try {
        unreachable->Open({});
        FAIL() << "opened a closed port";
    } catch (const SqlTlsException&) {
        FAIL() << "a closed port is no TLS failure";
    } catch (const SqlConnectionException& e) {
        EXPECT_FALSE(SqlErrors::IsCertificateProblem(std::current_exception())) << e.Message().toStdString();
    }

    T::ScriptedTdsServer wrongName;
    wrongName.AddSqlLogin(QStringLiteral("sa"), Password);
    wrongName.SetCertificate(T::TestCertificates::Shared().WrongName());
    auto connection = Connect(wrongName.Port(), false);
    try {
        connection->Open({});
        FAIL() << "accepted a certificate for another host";
    } catch (const SqlTlsException& e) {
        EXPECT_EQ(typeid(e), typeid(SqlTlsException));
        EXPECT_TRUE(SqlErrors::IsCertificateProblem(std::current_exception()));
    }
}

TEST(SqlErrorsTest, CertificateProblemWalksTheChain)
{
    const auto chain = [](std::exception_ptr inner, const QString& message) {
        return std::make_exception_ptr(Core::Exception(message, std::move(inner)));
    };
    struct Case {
        const char* name;
        std::exception_ptr failure;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"none", nullptr, false},
        {"TLS failure itself", std::make_exception_ptr(SqlTlsException(QStringLiteral("handshake failed"))), true},
        {"TLS failure inside", chain(std::make_exception_ptr(SqlTlsException(QStringLiteral("x"))), QStringLiteral("y")),
         true},
        {"inner message names a Certificate",
         chain(std::make_exception_ptr(Core::Exception(QStringLiteral("The CERTIFICATE chain is bad."))),
               QStringLiteral("Opening failed.")),
         true},
        {"plain connection failure", std::make_exception_ptr(SqlConnectionException(QStringLiteral("refused"))),
         false},
        {"chain without either", chain(chain(nullptr, QStringLiteral("a")), QStringLiteral("b")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SqlErrors::IsCertificateProblem(c.failure), c.expected) << c.name;
}

} // namespace
