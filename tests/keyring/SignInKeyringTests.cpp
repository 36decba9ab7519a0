// The browser sign-in over the real Secret Service of a throw-away session (CTest entry
// keyring.unlocked): what a new sign-in does to the account signed in before, through the
// account view model where the user meets it.
#include "core/Async.h"
#include "core/Identity/AuthenticationRequiredException.h"
#include "core/Identity/BrowserCredential.h"
#include "core/Identity/SecretItem.h"
#include "core/Identity/SignInService.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "support/core/FakeIdentityProvider.h"
#include "support/core/TestHttpClient.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Tarnwick::Core::Identity;
using Tarnwick::Core::CancellationTokenSource;
using Tarnwick::Core::OperationCanceled;
using Tarnwick::Core::SharedList;
using Tarnwick::Core::WaitFor;
using Tarnwick::Desktop::Settings::SettingsStore;
using Tarnwick::Desktop::ViewModels::AccountViewModel;
using Tarnwick::Testing::FakeIdentityProvider;
using Tarnwick::Testing::HttpScriptedResponse;
using Tarnwick::Testing::TestHttpClient;

namespace {

TokenRequestContext Request()
{
    return {SharedList<QString>::Of({QStringLiteral("https://database.windows.net/.default")}), std::nullopt};
}

// A user signed in as another account than the one the provider signs in next, the token
// cache on the session's keyring, the sign-in service and the account view model.
class KeyringSignIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qEnvironmentVariable("TARNWICK_KEYRING_TEST"), QStringLiteral("unlocked"))
            << "This test needs a throw-away keyring: run it through tests/keyring/keyring-session.sh unlocked "
               "(ctest -R keyring).";
        item.Clear();
    }
    void TearDown() override { item.Clear(); }

    void Make(QString recordPath)
    {
        service = std::make_shared<SignInService>(idp.Options(), cache, &TestHttpClient());
        service->RecordPath = std::move(recordPath);
        store = std::make_unique<SettingsStore>(folder.filePath(QStringLiteral("desktop.json")));
        vm = std::make_unique<AccountViewModel>(service, store.get());
    }
    // Bob's sign-in as a finished one leaves it; the record is written as it is, so that
    // a path the record cannot be saved to still holds one.
    SignInRecord RememberBob(bool sameAsNext = false)
    {
        const SignInRecord bob{sameAsNext ? idp.UserName : QStringLiteral("bob@fabrikam.example"), idp.Options().AuthorityName(),
            sameAsNext ? idp.HomeAccountId() : QStringLiteral("0b0b0b0b-0000-4000-8000-00000000b0b0.") + idp.HomeTenant,
            idp.HomeTenant, idp.ClientId};
        QFile record(service->RecordPath);
        EXPECT_TRUE(record.open(QIODevice::WriteOnly)) << record.errorString().toStdString();
        record.write(bob.ToJson());
        record.close();
        cache->Save(bob.HomeAccountId, {bob.Authority, bob.ClientId, idp.IssueRefreshToken()}, true);
        return bob;
    }
    QByteArray RecordBytes() const
    {
        QFile record(service->RecordPath);
        record.open(QIODevice::ReadOnly);
        return record.readAll();
    }

    SecretItem item{QStringLiteral("Token cache")};
    FakeIdentityProvider idp;
    QTemporaryDir folder;
    std::shared_ptr<TokenCache> cache = std::make_shared<TokenCache>();
    std::shared_ptr<SignInService> service;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<AccountViewModel> vm;
};

} // namespace

TEST_F(KeyringSignIn, ASignInThatCannotBeRememberedLeavesTheAccountBeforeAsItWas)
{
    // The system takes this name, but not that of its temporary file, 38 characters longer.
    Make(folder.filePath(QString(220, QLatin1Char('a')) + QStringLiteral(".json")));
    RememberBob();
    WaitFor(vm->RefreshAsync());
    ASSERT_EQ(vm->AccountText.Get(), QStringLiteral("Signed in as bob@fabrikam.example"));
    const auto credential = WaitFor(vm->GetCredentialAsync({}));
    const AccessToken token = credential->GetToken(Request(), {});
    const QByteArray record = RecordBytes();
    const std::optional<QByteArray> keyring = item.Lookup();
    ASSERT_TRUE(keyring.has_value());

    WaitFor(vm->SignInCommand()->ExecuteAsync());
    EXPECT_EQ(idp.Redemptions(), 1) << "the browser sign-in itself went through";
    ASSERT_TRUE(vm->Error.Get().has_value());
    EXPECT_TRUE(vm->Error.Get()->startsWith(QStringLiteral("Sign in failed: "))) << vm->Error.Get()->toStdString();
    EXPECT_EQ(RecordBytes(), record);
    EXPECT_EQ(item.Lookup(), keyring) << "the keyring is not as it was";
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
    WaitFor(vm->RefreshAsync());
    EXPECT_EQ(vm->AccountText.Get(), QStringLiteral("Signed in as bob@fabrikam.example"));
    const auto again = WaitFor(vm->GetCredentialAsync({}));
    try {
        EXPECT_EQ(again->GetToken(Request(), {}), token);
    } catch (const AuthenticationRequiredException&) {
        ADD_FAILURE() << "Bob's sign-in lost its tokens";
    }
}

TEST_F(KeyringSignIn, ACancelAsTheSignInIsRememberedLeavesTheKeyringAsItWas)
{
    for (const bool sameAccount : {false, true}) {
        SCOPED_TRACE(sameAccount ? "the same account signed in again" : "another account");
        Make(folder.filePath(QStringLiteral("account.json")));
        RememberBob(sameAccount);
        const QByteArray record = RecordBytes();
        const std::optional<QByteArray> keyring = item.Lookup();
        BrowserCredential credential(std::nullopt, idp.Options(), false, cache, TestHttpClient());
        CancellationTokenSource stop;
        EXPECT_THROW(credential.Authenticate(stop.get_token(),
                         [&](const SignInRecord& signedIn) {
                             stop.request_stop(); // the user cancels just as the record is written
                             signedIn.Save(service->RecordPath, stop.get_token());
                         }),
            OperationCanceled);
        EXPECT_EQ(RecordBytes(), record);
        EXPECT_EQ(item.Lookup(), keyring) << "the keyring is not as it was";
        EXPECT_EQ(credential.Record(), std::nullopt);
    }
}

TEST_F(KeyringSignIn, ARefreshOfTheAccountBeforeThatEndsAfterASignInKeepsNoToken)
{
    Make(folder.filePath(QStringLiteral("account.json")));
    RememberBob();
    const auto bobs = WaitFor(vm->GetCredentialAsync({}));
    // Bob's refresh is under way while the user signs in as Ada.
    HttpScriptedResponse slow = HttpScriptedResponse::Json(200, "OK",
        R"({"access_token":"at-bob-canary","expires_in":3599,"refresh_token":"rt-bob-canary"})");
    slow.Delay = 6000ms;
    idp.ScriptNextToken(slow);
    std::atomic<bool> refreshed = false;
    std::optional<AccessToken> inFlight;
    std::thread worker([&] {
        inFlight = bobs->GetToken(Request(), {});
        refreshed = true;
    });
    while (idp.TokenRequests().isEmpty())
        std::this_thread::sleep_for(10ms);

    WaitFor(vm->SignInCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_EQ(vm->AccountText.Get(), QStringLiteral("Signed in as ada@contoso.example"));
    ASSERT_FALSE(refreshed) << "Bob's refresh ended before the sign-in: this machine is too slow for the test";
    worker.join();
    ASSERT_TRUE(inFlight.has_value());
    EXPECT_EQ(inFlight->Token, QStringLiteral("at-bob-canary")) << "the refresh's own caller gets its token";

    try {
        const AccessToken kept = bobs->GetToken(Request(), {});
        ADD_FAILURE() << "Bob's credential still gives a token after Ada signed in: " << kept.Token.toStdString();
    } catch (const AuthenticationRequiredException&) {
    }
    const auto adas = WaitFor(vm->GetCredentialAsync({}));
    EXPECT_TRUE(adas->GetToken(Request(), {}).Token.startsWith(QStringLiteral("at-") + idp.HomeTenant));
    const std::optional<QByteArray> keyring = item.Lookup();
    ASSERT_TRUE(keyring.has_value());
    EXPECT_TRUE(keyring->startsWith("{\"" + idp.HomeAccountId().toUtf8() + "\":{")) << keyring->constData();
    EXPECT_FALSE(keyring->contains("0b0b0b0b")) << "Bob's refresh token is still kept";
}

// Another user of the machine who learnt the state brings a code of their own to the
// listener first, on both loopback addresses, as user 65534: the account view signs in
// with the user's own code, and the other one is never redeemed.
TEST_F(KeyringSignIn, ACodeThatAnotherUserBringsFirstNeverSignsIn)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        << "This test acts as another user with setpriv (util-linux), which is missing.";
    ASSERT_EQ(::geteuid(), 0u) << "This test acts as another user (65534), which needs root, as in CI.";
    idp.InjectAsAnotherUser = true;
    Make(folder.filePath(QStringLiteral("account.json")));

    WaitFor(vm->SignInCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_EQ(vm->AccountText.Get(), QStringLiteral("Signed in as ") + idp.UserName);
    const QStringList pages = idp.BrowserPages().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 3) << idp.BrowserPages().toStdString() << idp.BrowserRecord(QStringLiteral("errors")).toStdString();
    EXPECT_TRUE(pages[0].endsWith(QStringLiteral(" 403"))) << pages[0].toStdString();
    EXPECT_TRUE(pages[1].endsWith(QStringLiteral(" 403"))) << pages[1].toStdString();
    EXPECT_TRUE(pages[2].endsWith(QStringLiteral(" 200"))) << pages[2].toStdString();
    // The browser's authorize visit came first, and its code is the one redeemed.
    ASSERT_EQ(idp.TokenRequests().size(), 1);
    EXPECT_TRUE(idp.TokenRequests().at(0).Body.contains("code=code-1-canary&")) << idp.TokenRequests().at(0).Body.constData();
    EXPECT_TRUE(item.Lookup().has_value());
}
