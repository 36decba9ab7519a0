// Quitting while a Windows sign-in that the user cancelled still waits for a silent KDC:
// the Kerberos call goes on on its helper thread, and the process must not tear the
// Kerberos library down under it. Each case runs in a process of its own (this test
// binary again), which sets up a real MIT KDC test realm, cancels a pick in the pick
// window over the real SQL service and the scripted server, and ends the way the
// application does, through Program::End; the test reads how it ended.
#include "app/Program.h"

#include "core/Async.h"
#include "sql/SqlConnection.h"
#include "support/certs/TestCertificates.h"
#include "support/core/ThisTestAgain.h"
#include "support/tds/KerberosRealm.h"
#include "support/tds/ScriptedTdsServer.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

const char* const ChildMode = "TARNWICK_QUIT_CASE";
const QString Alice = QStringLiteral("alice@TARNWICK.TEST");
constexpr int ExitCode = 7;

void Say(const char* line)
{
    std::fputs(line, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// The child's work: a Windows sign-in cancelled while the KDC is silent, then the end
// as the application has it, once the windows and services are gone. With answered, the
// KDC comes back and the abandoned call ends before the quit.
[[noreturn]] void CancelASignInAndQuit(bool answered)
{
    // Runs only on the way out through exit(): the libraries' clean-up runs then too.
    std::atexit([] { Say("exit clean-up ran"); });
    const QByteArray authority = Testing::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    setenv("SSL_CERT_FILE", authority.constData(), 1);
    auto realm = std::make_unique<Testing::KerberosRealm>();
    realm->AddUser(QStringLiteral("alice"));
    realm->StartKdc();
    realm->Kinit(QStringLiteral("alice"));
    {
        Testing::ScriptedTdsServer server;
        server.AddKerberos(realm->AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(server.Port())))
            .AddWindowsLogin(Alice);
        Testing::WorkspaceServices kit;
        SchemaCompareServices services = Testing::OverSqlService(kit);
        ViewModels::PickDatabaseViewModel pick(services, QStringLiteral("Source"), std::nullopt);
        pick.IsAzure.Set(false);
        pick.ServerName.Set(QStringLiteral("localhost,%1").arg(server.Port()));
        pick.DatabaseName.Set(QStringLiteral("Sales"));
        pick.UseWindows.Set(true);

        // The service's ticket is not in the cache yet: the sign-in asks the KDC, which
        // takes the request and never answers.
        realm->SilenceKdc();
        pick.PickCommand()->Execute();
        if (!Testing::WaitUntil([&] { return pick.IsBusy.Get(); }))
            Say("the pick did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pick.PickCancelCommand()->Execute();
        if (!Testing::WaitUntil([&] { return !pick.PickCommand()->IsRunning(); }, std::chrono::seconds(20)))
            Say("the cancel did not end the pick");
    }
    Say(Sql::SqlConnection::WaitForAbandonedCalls(std::chrono::milliseconds(0)) ? "nothing left running"
                                                                                 : "a Kerberos call left running");
    if (answered) {
        realm->StartKdc();
        if (!Sql::SqlConnection::WaitForAbandonedCalls(std::chrono::seconds(60)))
            Say("the abandoned call did not end once the KDC answered");
        realm.reset();
    } else {
        // The settings the call reads stay where they are, as at a real quit; the
        // process's end takes the silent sockets with it.
        (void)realm.release();
    }
    Program::End(ExitCode);
}

Testing::ThisTestRun RunCase(const char* mode)
{
    // The realm, the certificates and the KDC's files go to a folder this test removes:
    // a process ended at once leaves its temporary folders behind.
    QTemporaryDir temporary;
    QProcessEnvironment inner;
    inner.insert(QString::fromLatin1(ChildMode), QString::fromLatin1(mode));
    inner.insert(QStringLiteral("TMPDIR"), temporary.path());
    return Testing::RunThisTestAgain({}, inner);
}

void ExpectNoSanitizerReport(const QByteArray& output)
{
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer"})
        EXPECT_FALSE(output.contains(report)) << output.toStdString();
}

TEST(AppQuit, AKerberosCallLeftWaitingEndsTheProcessWithoutTheLibrariesExitCleanUp)
{
    if (qEnvironmentVariableIsSet(ChildMode))
        CancelASignInAndQuit(false);
    const auto ending = RunCase("waiting");
    ASSERT_EQ(ending.ExitCode, ExitCode) << ending.Output.toStdString();
    EXPECT_TRUE(ending.Output.contains(QByteArrayLiteral("a Kerberos call left running"))) << ending.Output.toStdString();
    EXPECT_FALSE(ending.Output.contains(QByteArrayLiteral("exit clean-up ran"))) << ending.Output.toStdString();
    EXPECT_FALSE(ending.Output.contains(QByteArrayLiteral("did not"))) << ending.Output.toStdString();
    ExpectNoSanitizerReport(ending.Output);
}

TEST(AppQuit, AKerberosCallThatEndedLetsTheProcessEndAsUsual)
{
    if (qEnvironmentVariableIsSet(ChildMode))
        CancelASignInAndQuit(true);
    const auto ending = RunCase("answered");
    ASSERT_EQ(ending.ExitCode, ExitCode) << ending.Output.toStdString();
    EXPECT_TRUE(ending.Output.contains(QByteArrayLiteral("a Kerberos call left running"))) << ending.Output.toStdString();
    EXPECT_TRUE(ending.Output.contains(QByteArrayLiteral("exit clean-up ran"))) << ending.Output.toStdString();
    EXPECT_FALSE(ending.Output.contains(QByteArrayLiteral("did not"))) << ending.Output.toStdString();
    ExpectNoSanitizerReport(ending.Output);
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
