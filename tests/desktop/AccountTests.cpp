#include "core/Async.h"
#include "core/HttpClient.h"
#include "core/Identity/ISignInService.h"
#include "core/Identity/SignInRequiredException.h"
#include "core/Identity/SignInService.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "desktop/Views/AccountMenu.h"
#include "desktop/Views/StyleClass.h"
#include "support/core/FakeIdentityProvider.h"
#include "support/certs/TestCertificates.h"
#include "support/widgets/FakeSignIn.h"
#include "support/widgets/WidgetTestKit.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace Tarnwick;
using namespace Tarnwick::Core::Identity;
using Tarnwick::Testing::FakeSignIn;
using Core::OptionalText;
using Desktop::Settings::DesktopSettings;
using Desktop::Settings::SettingsStore;
using Desktop::ViewModels::AccountViewModel;

namespace {

class AccountTest : public ::testing::Test {
protected:
    void Make(DesktopSettings settings = {})
    {
        store = std::make_unique<SettingsStore>(folder.filePath(QStringLiteral("desktop.json")), settings);
        vm = std::make_unique<AccountViewModel>(service, store.get());
    }

    QTemporaryDir folder;
    std::shared_ptr<FakeSignIn> service = std::make_shared<FakeSignIn>();
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<AccountViewModel> vm;
};

} // namespace

TEST(AccountInitials, TakesTheFirstTwoPiecesThatStartWithALetterOrDigit)
{
    const struct {
        OptionalText name;
        OptionalText initials;
    } cases[] = {
        {QStringLiteral("jane.smith@contoso.com"), QStringLiteral("JS")},
        {QStringLiteral("@contoso.com"), QStringLiteral("C")},
        {QStringLiteral("mary-jane_o smith"), QStringLiteral("MJ")},
        {QStringLiteral("9lives.cat"), QStringLiteral("9C")},
        {QStringLiteral("_.-admin"), QStringLiteral("A")},
        {QStringLiteral("ünal.öz"), QStringLiteral("ÜÖ")},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("._- -"), std::nullopt},
        {QStringLiteral("!bang.#hash"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccountViewModel::InitialsOf(c.name), c.initials) << Core::ValueOr(c.name, QStringLiteral("(none)")).toStdString();
}

TEST_F(AccountTest, RefreshShowsTheRememberedAccountWithTheRightTenant)
{
    service->remembered = SignInAccount{QStringLiteral("jane.smith@contoso.com"), QStringLiteral("home-tenant")};
    Make();
    Core::WaitFor(vm->RefreshAsync());
    EXPECT_TRUE(vm->IsSignedIn.Get());
    EXPECT_EQ(vm->AccountText.Get(), QStringLiteral("Signed in as jane.smith@contoso.com"));
    EXPECT_EQ(vm->Initials.Get(), OptionalText(QStringLiteral("JS")));
    EXPECT_EQ(vm->UserName.Get(), OptionalText(QStringLiteral("jane.smith@contoso.com")));
    EXPECT_EQ(vm->TenantText.Get(), OptionalText(QStringLiteral("Tenant home-tenant")));

    DesktopSettings chosen;
    chosen.TenantId = QStringLiteral("chosen-tenant");
    store->Save(chosen);
    Core::WaitFor(vm->RefreshAsync());
    EXPECT_EQ(vm->TenantText.Get(), OptionalText(QStringLiteral("Tenant chosen-tenant")));

    service->remembered.reset();
    Core::WaitFor(vm->RefreshAsync());
    EXPECT_FALSE(vm->IsSignedIn.Get());
    EXPECT_EQ(vm->AccountText.Get(), QStringLiteral("Not signed in"));
    EXPECT_FALSE(vm->Initials.Get() || vm->UserName.Get() || vm->TenantText.Get());
}

TEST_F(AccountTest, RefreshWithAzCliNeedsNoRememberedAccount)
{
    for (const OptionalText& tenant : {OptionalText(QStringLiteral("cli-tenant")), OptionalText()}) {
        DesktopSettings settings;
        settings.UseAzureCli = true;
        settings.TenantId = tenant;
        Make(settings);
        QSignalSpy changed(vm.get(), &AccountViewModel::PropertyChanged);
        Core::WaitFor(vm->RefreshAsync());
        EXPECT_TRUE(changed.contains(QVariantList{QStringLiteral("UsesAzureCli")}));
        EXPECT_TRUE(vm->IsSignedIn.Get());
        EXPECT_EQ(vm->AccountText.Get(), QStringLiteral("Signed in through az login"));
        EXPECT_FALSE(vm->Initials.Get().has_value());
        EXPECT_EQ(vm->TenantText.Get(), tenant ? OptionalText(QStringLiteral("Tenant ") + *tenant) : std::nullopt);
        EXPECT_FALSE(service->calls.contains(QStringLiteral("account")));
    }
}

TEST_F(AccountTest, ConcurrentCredentialRequestsMakeOneCredential)
{
    DesktopSettings settings;
    settings.UseAzureCli = true;
    Make(settings);
    service->credentialDelayMs = 20;
    auto first = Testing::Start(vm->GetCredentialAsync({}));
    auto second = Testing::Start(vm->GetCredentialAsync({}));
    const auto a = first.Result();
    const auto b = second.Result();
    EXPECT_EQ(a, b);
    EXPECT_EQ(service->calls, QStringList{QStringLiteral("credential az")});

    // A refresh forgets it; the next request makes a new one.
    Core::WaitFor(vm->RefreshAsync());
    EXPECT_NE(Core::WaitFor(vm->GetCredentialAsync({})), a);
}

TEST_F(AccountTest, WorkerThreadGetsTheSameCredentialAsTheScreen)
{
    Make();
    const auto onScreen = Core::WaitFor(vm->GetCredentialAsync({}));
    std::shared_ptr<TokenCredential> onWorker;
    std::unique_ptr<QThread> worker(QThread::create([&] { onWorker = Core::WaitFor(vm->GetCredentialAsync({})); }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(onWorker, onScreen);
    EXPECT_EQ(service->calls, QStringList{QStringLiteral("credential browser")});
}

TEST_F(AccountTest, CredentialFailureReachesTheCallerAndCachesNothing)
{
    Make();
    service->credentialFailure = std::make_exception_ptr(SignInRequiredException());
    EXPECT_THROW(Core::WaitFor(vm->GetCredentialAsync({})), SignInRequiredException);
    service->credentialFailure = nullptr;
    EXPECT_NE(Core::WaitFor(vm->GetCredentialAsync({})), nullptr);
    EXPECT_EQ(service->calls, (QStringList{QStringLiteral("credential browser"), QStringLiteral("credential browser")}));
}

TEST_F(AccountTest, SignInSucceedsFailsOrIsCancelled)
{
    Make();
    Core::WaitFor(vm->SignInCommand()->ExecuteAsync());
    EXPECT_TRUE(vm->IsSignedIn.Get());
    EXPECT_EQ(vm->AccountText.Get(), QStringLiteral("Signed in as jane.smith@contoso.com"));
    EXPECT_FALSE(vm->IsBusy.Get());

    service->signInFailure = std::make_exception_ptr(Core::Exception(QStringLiteral("The browser was closed.")));
    Core::WaitFor(vm->SignInCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get(), OptionalText(QStringLiteral("Sign in failed: The browser was closed.")));
    EXPECT_TRUE(vm->IsSignedIn.Get()) << "a failed sign-in keeps the state shown";
    EXPECT_FALSE(vm->IsBusy.Get());

    service->signInFailure = nullptr;
    service->signInWaitsForCancel = true;
    auto running = Testing::Start(vm->SignInCommand()->ExecuteAsync());
    ASSERT_TRUE(Testing::WaitUntil([&] { return vm->IsBusy.Get(); }));
    EXPECT_FALSE(vm->Error.Get().has_value()) << "a new sign-in clears the old error";
    ASSERT_TRUE(vm->SignInCancelCommand()->CanExecute());
    vm->SignInCancelCommand()->Execute();
    running.Result();
    EXPECT_FALSE(vm->IsBusy.Get());
    EXPECT_FALSE(vm->Error.Get().has_value());
    EXPECT_TRUE(vm->IsSignedIn.Get());
    EXPECT_EQ(vm->AccountText.Get(), QStringLiteral("Signed in as jane.smith@contoso.com"));
}

TEST_F(AccountTest, SignOutKeepsTheGateUntilTheRecordIsGone)
{
    service->remembered = SignInAccount{QStringLiteral("ann"), QString()};
    Make();
    Core::WaitFor(vm->RefreshAsync());
    // A credential asked for in the middle of the sign-out must wait until it is over,
    // or it would be made from the record that is being deleted.
    std::optional<Testing::StartedTask<std::shared_ptr<TokenCredential>>> midway;
    service->duringSignOut = [&] { midway.emplace(vm->GetCredentialAsync({})); };
    Core::WaitFor(vm->SignOutCommand()->ExecuteAsync());
    ASSERT_TRUE(midway);
    midway->Result();
    EXPECT_EQ(service->calls,
        (QStringList{QStringLiteral("account"), QStringLiteral("sign out begins"), QStringLiteral("sign out ends"),
            QStringLiteral("credential browser")}));
    EXPECT_FALSE(vm->IsSignedIn.Get());
}

TEST_F(AccountTest, WithAzCliSignInAndOutOnlySayWhatToDo)
{
    DesktopSettings settings;
    settings.UseAzureCli = true;
    Make(settings);
    Core::WaitFor(vm->RefreshAsync());
    service->calls.clear();
    Core::WaitFor(vm->SignOutCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get(), OptionalText(QStringLiteral("Tarnwick is set to use az login. Run az logout in a terminal to sign out.")));
    EXPECT_TRUE(vm->IsSignedIn.Get());
    Core::WaitFor(vm->SignInCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get(),
        OptionalText(QStringLiteral("Tarnwick is set to use az login. Run az login in a terminal to change who is signed in.")));
    EXPECT_FALSE(vm->IsBusy.Get());
    EXPECT_TRUE(service->calls.isEmpty());
}

TEST_F(AccountTest, MenuFollowsTheAccount)
{
    Make();
    Desktop::Views::AccountMenu menu(vm.get());
    QSignalSpy settingsClicked(&menu, &Desktop::Views::AccountMenu::SettingsClick);
    auto visibleTexts = [&] {
        QStringList texts;
        for (QAction* action : menu.Menu()->actions()) {
            if (action->isVisible())
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return texts;
    };
    EXPECT_EQ(visibleTexts(), (QStringList{QStringLiteral("Sign in"), QStringLiteral("Settings...")}));
    EXPECT_FALSE(Desktop::Views::StyleClass::Has(menu.Button(), QStringLiteral("accent")));
    EXPECT_EQ(menu.Button()->toolTip(), QStringLiteral("Not signed in"));
    EXPECT_EQ(menu.Button()->accessibleName(), QStringLiteral("Account"));

    Core::WaitFor(vm->SignInCommand()->ExecuteAsync());
    // The first entry (shown as the account and tenant lines) reads as the account line.
    EXPECT_EQ(visibleTexts(),
        (QStringList{QStringLiteral("Signed in as jane.smith@contoso.com"), QStringLiteral("-"), QStringLiteral("Settings..."), QStringLiteral("Sign out")}));
    EXPECT_TRUE(Desktop::Views::StyleClass::Has(menu.Button(), QStringLiteral("accent")));
    EXPECT_TRUE(Desktop::Views::StyleClass::Has(menu.Button(), QStringLiteral("account")));
    EXPECT_EQ(menu.Button()->toolTip(), QStringLiteral("Signed in as jane.smith@contoso.com"));

    for (QAction* action : menu.Menu()->actions()) {
        if (action->text() == QStringLiteral("Settings..."))
            action->trigger();
    }
    EXPECT_EQ(settingsClicked.count(), 1);
}

// What the browser brings back from a refused sign-in is the service's words, or whatever a
// page that learnt the sign-in's state sent: the account view shows their first line
// without control characters, cut at 400 characters.
TEST(AccountSignIn, ARefusalShowsTheFirstLineOfItsReasonShortAndWithoutControlCharacters)
{
    Testing::FakeIdentityProvider idp;
    idp.Authorize = Testing::FakeIdentityProvider::AuthorizeAnswer::Error;
    idp.ErrorDescription = QStringLiteral("AADSTS65004:\u001b[31m User\u0007 declined ") + QString(1000, u'x')
        + QStringLiteral("\r\nTrace ID: 1234");
    QTemporaryDir folder;
    // A client of its own, stopped before the test ends.
    Core::HttpClient http({QSslCertificate(Testing::TestCertificates::Shared().Authority().CertificatePem)});
    auto service = std::make_shared<SignInService>(idp.Options(),
        std::make_shared<TokenCache>(std::make_shared<Testing::MemorySecretItem>()), &http);
    service->RecordPath = folder.filePath(QStringLiteral("account.json"));
    SettingsStore store(folder.filePath(QStringLiteral("desktop.json")));
    AccountViewModel vm(service, &store);
    auto running = Testing::Start(vm.SignInCommand()->ExecuteAsync());
    if (!Testing::WaitUntil([&] { return running.IsDone(); }, std::chrono::seconds(60))) {
        vm.SignInCancelCommand()->Execute();
        running.Result();
        FAIL() << "The browser never came back to the sign-in.";
    }
    running.Result();
    const QString words = QStringLiteral("AADSTS65004: [31m User  declined ");
    EXPECT_EQ(vm.Error.Get().value_or(QStringLiteral("(none)")).toStdString(),
        (QStringLiteral("Sign in failed: The browser sign-in did not complete: ") + words + QString(400 - words.size(), u'x')
            + QStringLiteral("..."))
            .toStdString());
    EXPECT_FALSE(vm.IsSignedIn.Get());
    EXPECT_FALSE(vm.IsBusy.Get());
}
