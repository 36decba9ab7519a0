// The workspace's services bundle: the side description, getting a SQL service, and
// asking for the SQL-login passwords a comparison needs.
#include "workspace/SchemaCompareServices.h"

#include "assistant/AssistantService.h"
#include "core/Async.h"
#include "desktop/Dialogs/DialogService.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "support/core/FakeSecretStore.h"
#include "support/widgets/FakeSignIn.h"
#include "support/schema/SchemaBuilder.h"
#include "support/workspace/FakeSqlService.h"
#include "support/workspace/FakeWindows.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop {
namespace {

using Sql::SqlSignIn;
using Sql::SqlTarget;

SqlTarget Side(const QString& server, SqlSignIn signIn, std::optional<QString> user = std::nullopt,
               bool trust = false)
{
    SqlTarget target;
    target.Server = server;
    target.Database = QStringLiteral("Sales");
    target.SignIn = signIn;
    target.UserName = std::move(user);
    target.TrustServerCertificate = trust;
    return target;
}

TEST(DescribeTest, ServerThenTheNotesThatApply)
{
    const struct {
        SqlTarget target;
        QString text;
    } cases[] = {
        {Side("cloud.database.windows.net", SqlSignIn::Entra), "cloud.database.windows.net"},
        {Side("cloud", SqlSignIn::Entra, QString("ignored"), true), "cloud, trusts its certificate"},
        {Side(" host,1433 ", SqlSignIn::Windows), " host,1433 , Windows sign-in"},
        {Side("host", SqlSignIn::SqlLogin, QString("app"), true), "host, SQL login app, trusts its certificate"},
        {Side("host", SqlSignIn::SqlLogin), "host, SQL login "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SchemaCompareServices::Describe(c.target), c.text);
}

class NoDialogs final : public Tarnwick::Desktop::Dialogs::IDialogService {
public:
    QCoro::Task<bool> ConfirmAsync(QString, QString) override { co_return false; }
};

// The bundle over real stores in a temporary folder, a fake sign-in and scripted windows.
class ServicesTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    std::shared_ptr<Testing::FakeSignIn> signIn = std::make_shared<Testing::FakeSignIn>();
    Tarnwick::Desktop::Settings::SettingsStore settings{folder.filePath("desktop.json")};
    Tarnwick::Desktop::ViewModels::AccountViewModel account{signIn, &settings};
    Testing::FakeSecretStore secrets;
    Assistant::AssistantService assistant{Assistant::AssistantSettingsStore(folder.filePath("assistant.json")),
                                          Assistant::AssistantSecrets(secrets)};
    ComparisonStore store{folder.filePath("schemacompare-desktop.json")};
    NoDialogs dialogs;
    Testing::FakeWindows windows;
    Sql::SqlPasswords passwords{secrets};
    QList<std::shared_ptr<Core::Identity::TokenCredential>> factoryCalls;
    SchemaCompareServices services{[this](std::shared_ptr<Core::Identity::TokenCredential> credential) {
                                       factoryCalls.append(credential);
                                       return std::shared_ptr<Sql::ISqlService>();
                                   },
                                   account, assistant, settings, store, dialogs, windows, passwords};
};

TEST_F(ServicesTest, OnlyEntraTargetsAskTheAccountForACredential)
{
    // Nobody is signed in: a credential request would fail.
    signIn->credentialFailure = std::make_exception_ptr(Core::Exception(QStringLiteral("Sign in first.")));
    Core::WaitFor(services.GetSqlServiceAsync(
        {Side("a", SqlSignIn::Windows), Side("b", SqlSignIn::SqlLogin, QString("app"))}, {}));
    Core::WaitFor(services.GetSqlServiceAsync(false, {}));
    EXPECT_TRUE(signIn->calls.isEmpty());
    ASSERT_EQ(factoryCalls.size(), 2);
    EXPECT_EQ(factoryCalls[0], nullptr);

    EXPECT_THROW(Core::WaitFor(services.GetSqlServiceAsync({Side("a", SqlSignIn::Windows), Side("c", SqlSignIn::Entra)}, {})),
                 Core::Exception);
    EXPECT_EQ(factoryCalls.size(), 2);

    signIn->credentialFailure = nullptr;
    Core::WaitFor(services.GetSqlServiceAsync(true, {}));
    ASSERT_EQ(factoryCalls.size(), 3);
    EXPECT_NE(factoryCalls[2], nullptr);
}

TEST_F(ServicesTest, EachComparerGetsItsOwnSqlServiceWithTheCredentialItsSidesNeed)
{
    namespace Build = Testing::SchemaBuilder;
    QList<std::shared_ptr<Testing::FakeSqlService>> made;
    SchemaCompareServices bundle(
        [&](std::shared_ptr<Core::Identity::TokenCredential> credential) {
            factoryCalls.append(credential);
            auto sql = std::make_shared<Testing::FakeSqlService>();
            sql->Add("Sales", Build::DatabaseBuilder("one", "Sales").Build());
            made.append(sql);
            return sql;
        },
        account, assistant, settings, store, dialogs, windows, passwords);

    signIn->credentialFailure = std::make_exception_ptr(Core::Exception(QStringLiteral("Sign in first.")));
    const SavedComparison local(Side("one", SqlSignIn::Windows), Side("two", SqlSignIn::SqlLogin, QString("app")));
    for (int call = 0; call < 2; ++call) {
        const SchemaCompareService comparer = Core::WaitFor(bundle.CreateComparerAsync(local, {}));
        const SchemaPair pair = comparer.Read(local.Source, local.Target, {});
        EXPECT_EQ(pair.SourceSchema.Database, "Sales");
    }
    EXPECT_TRUE(signIn->calls.isEmpty());
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(factoryCalls, (QList<std::shared_ptr<Core::Identity::TokenCredential>>{nullptr, nullptr}));
    // The comparer reads through the service it was made over, both sides, and no other.
    for (const auto& sql : made) {
        QStringList reads = sql->Reads();
        reads.sort();
        EXPECT_EQ(reads, (QStringList{"one/Sales", "two/Sales"}));
    }

    // A cloud side needs the account's credential; the account's failure passes unchanged.
    const SavedComparison cloud(Side("one", SqlSignIn::Windows), Side("cloud", SqlSignIn::Entra));
    EXPECT_THROW(Core::WaitFor(bundle.CreateComparerAsync(cloud, {})), Core::Exception);
    EXPECT_EQ(made.size(), 2);
    signIn->credentialFailure = nullptr;
    Core::WaitFor(bundle.CreateComparerAsync(cloud, {}));
    ASSERT_EQ(factoryCalls.size(), 3);
    EXPECT_NE(factoryCalls[2], nullptr);
}

TEST_F(ServicesTest, AsksOnceForEachMissingLoginInOrder)
{
    using Answer = std::optional<SqlPasswordAnswer>;
    const Answer given = SqlPasswordAnswer{QStringLiteral("secret"), false};
    const struct {
        const char* what;
        QList<SqlTarget> targets;
        QList<Answer> answers;
        bool hasOwner;
        bool known;
        QStringList calls;
    } cases[] = {
        {"no login, no blank login name",
         {Side("a", SqlSignIn::Windows), Side("a", SqlSignIn::Entra), Side("a", SqlSignIn::SqlLogin, QString("  "))},
         {}, true, true, {}},
        {"one server and login in two spellings asks once",
         {Side(" Host ", SqlSignIn::SqlLogin, QString("App")), Side("host", SqlSignIn::SqlLogin, QString(" app"))},
         {given}, true, true, {"password Host App (why)"}},
        {"one login on two servers asks twice, source first",
         {Side("one", SqlSignIn::SqlLogin, QString("app")), Side("two", SqlSignIn::SqlLogin, QString("app"))},
         {given, given}, true, true, {"password one app (why)", "password two app (why)"}},
        {"cancelling the first request shows no second",
         {Side("one", SqlSignIn::SqlLogin, QString("app")), Side("two", SqlSignIn::SqlLogin, QString("app"))},
         {std::nullopt, given}, true, false, {"password one app (why)"}},
        {"no owner window", {Side("one", SqlSignIn::SqlLogin, QString("app"))}, {given}, false, false,
         {"password one app (why)"}},
        {"a known password is not asked for",
         {Side("known", SqlSignIn::SqlLogin, QString("app")), Side("two", SqlSignIn::SqlLogin, QString("app"))},
         {given}, true, true, {"password two app (why)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sql::SqlPasswords fresh(secrets);
        SchemaCompareServices bundle(services.SqlServiceFactory, account, assistant, settings, store, dialogs, windows,
                                     fresh);
        fresh.Set("known", "APP", QStringLiteral("kept"), false);
        windows.Calls.clear();
        windows.HasOwner = c.hasOwner;
        windows.PasswordAnswers = c.answers;
        const EnsuredPasswords result = Core::WaitFor(bundle.EnsurePasswordsAsync(c.targets, QStringLiteral("why")));
        EXPECT_EQ(result, (EnsuredPasswords{c.known, std::nullopt}));
        EXPECT_EQ(windows.Calls, c.calls);
        if (c.known) {
            for (const SqlTarget& target : c.targets) {
                if (target.SignIn == SqlSignIn::SqlLogin && !Core::IsNullOrWhiteSpace(target.UserName)) {
                    EXPECT_TRUE(fresh.Get(target.Server, *target.UserName).has_value());
                }
            }
        }
    }
}

TEST_F(ServicesTest, APasswordTheStoreCannotKeepIsUsedAndItsMessageReturned)
{
    secrets.UnreachableOnWrite = true;
    windows.PasswordAnswers = {SqlPasswordAnswer{QStringLiteral("secret"), true}};
    const EnsuredPasswords result =
        Core::WaitFor(services.EnsurePasswordsAsync({Side("host", SqlSignIn::SqlLogin, QString("app"))}, std::nullopt));
    EXPECT_TRUE(result.Known);
    ASSERT_TRUE(result.StoreMessage.has_value());
    EXPECT_TRUE(result.StoreMessage->startsWith("Tarnwick keeps the password until it closes, but cannot remember it"))
        << qPrintable(*result.StoreMessage);
    EXPECT_EQ(passwords.Get("host", "app"), QStringLiteral("secret"));

    EXPECT_EQ(services.RememberPassword("host", "other", "p", true), result.StoreMessage);
    secrets.UnreachableOnWrite = false;
    EXPECT_EQ(services.RememberPassword("host", "other", "p", true), std::nullopt);
    EXPECT_EQ(secrets.Stored().size(), 1);
    // Other failures are the caller's.
    EXPECT_THROW(services.RememberPassword("host", "other", QString(), true), Core::ArgumentException);
}

TEST(SqlPasswordAnswerTest, TextFormLeavesThePasswordOut)
{
    const SqlPasswordAnswer answer{QStringLiteral("Pa55word!"), true};
    EXPECT_EQ(answer.ToString(), "SqlPasswordAnswer { Remember = True }");
    EXPECT_FALSE(answer.ToString().contains("Pa55"));
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop
