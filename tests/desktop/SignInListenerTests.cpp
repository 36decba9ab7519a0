// The browser sign-in's loopback listener under pressure on its descriptors, through the
// account view model where the user signs in, over the real sign-in service and the fake
// identity provider: an accept that fails once does not keep the browser out for good,
// and another user who holds connections open cannot use up the descriptors it needs.
#include "core/Async.h"
#include "core/Identity/LoopbackListener.h"
#include "core/Identity/SignInService.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "support/core/FakeIdentityProvider.h"
#include "support/core/LogCapture.h"
#include "support/core/TestHttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Tarnwick::Core::Identity;
using Tarnwick::Desktop::Settings::SettingsStore;
using Tarnwick::Desktop::ViewModels::AccountViewModel;
using Tarnwick::Testing::FakeIdentityProvider;
using Tarnwick::Testing::LogCapture;
using Tarnwick::Testing::MemorySecretItem;
using Tarnwick::Testing::TestHttpClient;

namespace {

// Waits for a file to appear or go without opening anything (stat needs no descriptor).
bool WaitForFile(const QString& path, bool present, std::chrono::seconds limit = 30s)
{
    const QByteArray name = QFile::encodeName(path);
    const auto end = std::chrono::steady_clock::now() + limit;
    struct stat info {};
    while ((::stat(name.constData(), &info) == 0) != present) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

off_t SizeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_size : -1;
}

class ListenerAccount : public ::testing::Test {
protected:
    // The account view model over the real sign-in service; the browser is the fake
    // provider's, started by the opener script written here first.
    void Make(const QByteArray& openerScript)
    {
        SignInOptions options = idp.Options();
        options.Opener = folder.filePath(QStringLiteral("opener"));
        QFile opener(options.Opener);
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(openerScript);
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        service = std::make_shared<SignInService>(options, cache, &TestHttpClient());
        service->RecordPath = folder.filePath(QStringLiteral("account.json"));
        store = std::make_unique<SettingsStore>(folder.filePath(QStringLiteral("desktop.json")));
        vm = std::make_unique<AccountViewModel>(service, store.get());
    }

    // Signs in as the user does, cancelled after a while so that a listener that stopped
    // for good fails the test instead of hanging it.
    void SignIn()
    {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [this] { vm->SignInCancelCommand()->Execute(); });
        deadline.start(40'000);
        Tarnwick::Core::WaitFor(vm->SignInCommand()->ExecuteAsync());
    }

    QString Signal(const char* name) const { return folder.filePath(QLatin1String(name)); }

    LogCapture log;
    FakeIdentityProvider idp;
    QTemporaryDir folder;
    std::shared_ptr<MemorySecretItem> item = std::make_shared<MemorySecretItem>();
    std::shared_ptr<TokenCache> cache = std::make_shared<TokenCache>(item);
    std::shared_ptr<SignInService> service;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<AccountViewModel> vm;
};

} // namespace

// The process runs out of descriptors just as the browser's first connection arrives
// (another program of the user's held them, say), and gets them back a moment later.
TEST_F(ListenerAccount, ABrowserThatCameWhileNoDescriptorWasFreeStillSignsIn)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty()) << "This test's opener needs bash.";
    // The opener connects once where the browser goes first, [::1], and tells the test;
    // it goes on, to the browser, once the test has let descriptors free again.
    Make("#!/bin/bash\n"
         "cd '" + folder.path().toUtf8() + "' || exit 1\n"
         "port=$(echo \"$1\" | sed -n 's|^http://localhost:\\([0-9]*\\)/.*|\\1|p')\n"
         ": > ready\n"
         "while [ -e ready ]; do sleep 0.01; done\n"
         "exec 3<>/dev/tcp/::1/$port || exit 1\n"
         ": > connected\n"
         "while [ ! -e go ]; do sleep 0.01; done\n"
         "exec 3<&-\n"
         "exec '" + idp.BrowserScript().toUtf8() + "' \"$@\"\n");

    std::atomic<bool> limited{false};
    std::jthread pressure([&] {
        if (!WaitForFile(Signal("ready"), true))
            return;
        const off_t logBefore = SizeOf(log.Path());
        struct rlimit before {};
        ::getrlimit(RLIMIT_NOFILE, &before);
        // The lowest free descriptor becomes the limit: nothing new can be opened.
        const int lowest = ::dup(0);
        ::close(lowest);
        struct rlimit none = before;
        none.rlim_cur = rlim_t(lowest);
        limited = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
        ::unlink(QFile::encodeName(Signal("ready")).constData());
        // The connection waits to be accepted; the listener's try fails and is logged.
        const bool connected = WaitForFile(Signal("connected"), true);
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (connected && SizeOf(log.Path()) == logBefore && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        ::setrlimit(RLIMIT_NOFILE, &before);
        QFile go(Signal("go"));
        go.open(QIODevice::WriteOnly);
    });
    SignIn();
    pressure.join();

    ASSERT_TRUE(limited.load()) << "the descriptor limit could not be lowered";
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_EQ(vm->AccountText.Get(), QStringLiteral("Signed in as ") + idp.UserName);
    const QStringList entries = log.Entries(QStringLiteral("SignIn"));
    ASSERT_GE(entries.size(), 2) << entries.join(u'\n').toStdString();
    EXPECT_EQ(entries[1], QStringLiteral("The sign-in could not accept a connection (Out of resources); it tries again."));
    EXPECT_EQ(entries.filter(QStringLiteral("could not accept")).size(), 1) << entries.join(u'\n').toStdString();
}

// Another user of the computer opens hundreds of connections to the listener and holds
// them, while the process may open only a few dozen descriptors more: the browser still
// gets in, and the log has one line for all of them.
TEST_F(ListenerAccount, AnotherUserHoldingConnectionsDoesNotKeepTheBrowserOut)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        << "This test acts as another user with setpriv (util-linux), which is missing.";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty()) << "This test's opener needs bash.";
    ASSERT_EQ(::geteuid(), 0u) << "This test acts as another user (65534), which needs root, as in CI.";
    constexpr int Held = 300;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0777);
    // The holder connects where the browser goes first, so that the listener has taken
    // every one of its connections before the browser's. It lets go when released, or
    // when the test's folder is gone (the test ended early), and never holds the test's
    // output open, so that it cannot outlive the test.
    Make("#!/bin/bash\n"
         "cd '" + folder.path().toUtf8() + "' || exit 1\n"
         "port=$(echo \"$1\" | sed -n 's|^http://localhost:\\([0-9]*\\)/.*|\\1|p')\n"
         // The holder is not held to this process's low limit.
         "setpriv --reuid=65534 --regid=65534 --clear-groups -- bash -c 'ulimit -S -n 1024; "
         "for i in $(seq " + QByteArray::number(Held) + "); do exec {fd}<>/dev/tcp/::1/'$port' || exit 1; done; "
         ": > held; while [ ! -e release ] && [ -e held ]; do sleep 0.05; done' </dev/null >/dev/null 2>&1 &\n"
         "holder=$!\n"
         "while [ ! -e held ]; do kill -0 $holder 2>/dev/null || exit 1; sleep 0.01; done\n"
         "'" + idp.BrowserScript().toUtf8() + "' \"$@\"\n"
         ": > release\n"
         "wait $holder\n");

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowest = ::dup(0);
    ::close(lowest);
    struct rlimit few = before;
    few.rlim_cur = rlim_t(lowest + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    SignIn();
    ::setrlimit(RLIMIT_NOFILE, &before);

    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_EQ(vm->AccountText.Get(), QStringLiteral("Signed in as ") + idp.UserName);
    EXPECT_TRUE(QFileInfo::exists(Signal("held"))) << "the other user's connections were not all made";
    EXPECT_EQ(log.Entries(QStringLiteral("SignIn")),
              QStringList({QStringLiteral("Opening the browser to sign in."),
                           QStringLiteral("Refused %1 connections to the sign-in from another user of this computer (user "
                                          "id 65534).")
                               .arg(Held),
                           QStringLiteral("Signed in, in tenant ") + idp.HomeTenant + QLatin1Char('.')}));
}
