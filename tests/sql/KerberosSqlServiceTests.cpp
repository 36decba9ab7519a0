// The SQL service with Windows sign-in against a real MIT KDC: nothing but the ticket is
// attached, a refusal passes as the SQL error (no password is asked for), and a missing
// ticket says what to do without looking like a certificate fault. The realm points this
// process's Kerberos settings at a temporary folder, so these tests run in a CTest entry
// of their own (sql.kerberos).

#include "CatalogueReadTestKit.h"

#include "sql/SqlErrors.h"
#include "sql/SqlPasswordRequiredException.h"
#include "support/core/FakeSecretStore.h"
#include "support/core/LogCapture.h"
#include "support/tds/KerberosRealm.h"

#include <QRegularExpression>

namespace {

using namespace CatalogueReadTest;
using namespace Tarnwick;

const QString Alice = QStringLiteral("alice@TARNWICK.TEST");

class KerberosSqlService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TrustTestAuthority();
        realm_ = new Testing::KerberosRealm();
        realm_->AddUser(QStringLiteral("alice"));
        realm_->StartKdc();
    }
    static void TearDownTestSuite() { delete realm_; }
    void SetUp() override { realm_->Kinit(QStringLiteral("alice")); }

    static Testing::KerberosRealm* realm_;
};

Testing::KerberosRealm* KerberosSqlService::realm_ = nullptr;

TEST_F(KerberosSqlService, OpensWithTheTicketOrPassesTheServersRefusal)
{
    struct Case {
        const char* what;
        bool aLogin;   // alice is one of the server's logins
        bool ticket;   // alice holds a ticket
        QString failure; // empty: opened
        QString logLine;
    } cases[] = {
        {"a login of the server", true, true, QString(),
         QStringLiteral(R"(^Opened Sales on localhost,\d+ with Windows sign-in in \d+ ms, SQL Server \S+$)")},
        {"not a login of the server", false, true, QStringLiteral("Login failed for user 'alice@TARNWICK.TEST'."),
         QStringLiteral(R"(^Opening Sales on localhost,\d+ with Windows sign-in after \d+ ms failed: )")},
        {"no ticket", true, false,
         QStringLiteral("Windows sign-in needs a Kerberos ticket, and there is none. Run kinit (or sign in to your "
                        "domain) and try again."),
         QStringLiteral(R"(^Opening Sales on localhost,\d+ with Windows sign-in after \d+ ms failed: )")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        T::ScriptedTdsServer server;
        server.AddKerberos(realm_->AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(server.Port())));
        if (c.aLogin)
            server.AddWindowsLogin(Alice);
        if (!c.ticket)
            realm_->DestroyTickets();
        T::FakeSecretStore store;
        SqlPasswords passwords(store);
        T::LogCapture log;
        SqlService service(nullptr, passwords, {}, {});
        SqlTarget target = TargetFor(server);
        target.SignIn = SqlSignIn::Windows;
        target.UserName = std::nullopt;

        std::exception_ptr failure;
        try {
            EXPECT_TRUE(service.Open(target, {})->IsOpen());
        } catch (...) {
            failure = std::current_exception();
        }
        if (c.failure.isEmpty()) {
            EXPECT_FALSE(failure) << Core::DescribeException(failure).Message.toStdString();
            ASSERT_EQ(server.Logins().size(), 1u);
            EXPECT_EQ(server.Logins()[0].WindowsPrincipal, Alice);
            EXPECT_TRUE(server.Logins()[0].UserName.isEmpty());
            EXPECT_TRUE(server.Logins()[0].Password.isEmpty());
        } else {
            ASSERT_TRUE(failure);
            const auto info = Core::DescribeException(failure);
            EXPECT_EQ(info.Message.toStdString(), c.failure.toStdString());
            EXPECT_FALSE(SqlErrors::IsCertificateProblem(failure));
            try {
                std::rethrow_exception(failure);
            } catch (const SqlPasswordRequiredException&) {
                ADD_FAILURE() << "Windows sign-in asked for a password";
            } catch (const SqlServerException& e) {
                EXPECT_TRUE(c.aLogin == false) << "only the server's refusal is a SQL error";
                EXPECT_EQ(e.Number(), 18456);
            } catch (...) {
                EXPECT_FALSE(c.ticket) << "only the missing ticket fails before the server answers";
            }
            if (!c.ticket) {
                EXPECT_EQ(server.ConnectionCount(), 0);
            }
        }
        // Nothing was asked of, or written to, the password store.
        EXPECT_EQ(store.Calls(), 0);
        const QStringList lines = log.Entries(QStringLiteral("Sql"));
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(QRegularExpression(c.logLine).match(lines[0]).hasMatch()) << lines[0].toStdString();
    }
}

} // namespace
