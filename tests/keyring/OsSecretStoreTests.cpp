// These tests talk to a real Secret Service and run only inside
// tests/keyring/keyring-session.sh (CTest entries keyring.*), which gives them a
// throw-away keyring: the user's own keyring is never touched.
#include "core/Identity/OsSecretStore.h"
#include "core/Identity/SecretItem.h"
#include "core/Identity/SecureStoreUnavailableException.h"
#include "core/Identity/TokenCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using Tarnwick::Core::Identity::OsSecretStore;
using Tarnwick::Core::Identity::SecretServiceError;
using Tarnwick::Core::Identity::SecureStoreUnavailableException;
using Tarnwick::Core::Identity::TokenCache;

namespace {

const QString Message = QStringLiteral(
    "Tarnwick keeps your sign-in in the system's secure store, and it cannot be reached. On Linux, install and "
    "unlock a keyring such as gnome-keyring (libsecret), or use your az login instead: turn on \"Use az login\" in Settings.");

// Fails the test unless it runs in the wrapper's session of that mode.
::testing::AssertionResult InSession(const char* mode)
{
    if (qEnvironmentVariable("TARNWICK_KEYRING_TEST") == QLatin1String(mode))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "This test needs a throw-away keyring: run it through "
                                            "tests/keyring/keyring-session.sh " << mode << " (ctest -R keyring).";
}

struct ToolRun {
    int exitCode;
    QByteArray output;
};

ToolRun SecretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted(10'000))
        return {-1, "secret-tool did not start; install libsecret-tools"};
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(20'000);
    return {tool.exitCode(), tool.readAll()};
}

QByteArray StoredSecret(const char* kind = "Saved secrets")
{
    return SecretTool({QStringLiteral("lookup"), QStringLiteral("Product"), QStringLiteral("Tarnwick"), QStringLiteral("Kind"),
                          QString::fromLatin1(kind)})
        .output;
}

void ClearAll()
{
    for (const char* kind : {"Saved secrets", "Saved secrets (damaged)", "Token cache"})
        SecretTool({QStringLiteral("clear"), QStringLiteral("Product"), QStringLiteral("Tarnwick"), QStringLiteral("Kind"),
            QString::fromLatin1(kind)});
}

class KeyringUnlocked : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InSession("unlocked"));
        ClearAll();
    }
    QTemporaryDir folder_;
    OsSecretStore store_{folder_.path()};
};

template <typename Call>
void ExpectUnavailable(Call call, const char* what)
{
    try {
        call();
        ADD_FAILURE() << what << " did not fail";
    } catch (const SecureStoreUnavailableException& failure) {
        EXPECT_EQ(failure.Message().toStdString(), Message.toStdString()) << what;
        EXPECT_TRUE(failure.Inner()) << what;
    }
}

} // namespace

TEST_F(KeyringUnlocked, KeepsNamesAsGivenAndShowsTheItemAsTheFormatSays)
{
    const QString unicode = QStringLiteral("sql-login|sérveur-東京|ÿ");
    store_.Set(QStringLiteral("assistant-key:openai"), QStringLiteral("sk-one"));
    store_.Set(QStringLiteral("Assistant-Key:OpenAI"), QStringLiteral("sk-two"));
    store_.Set(unicode, QStringLiteral("pässwörd \"quoted\""));

    EXPECT_EQ(store_.Get(QStringLiteral("assistant-key:openai")), QStringLiteral("sk-one"));
    EXPECT_EQ(store_.Read(QStringLiteral("Assistant-Key:OpenAI")), QStringLiteral("sk-two"));
    EXPECT_EQ(store_.Get(unicode), QStringLiteral("pässwörd \"quoted\""));
    EXPECT_EQ(store_.Read(QStringLiteral("ASSISTANT-KEY:OPENAI")), std::nullopt);

    const QByteArray json = QByteArray::fromBase64(StoredSecret(), QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_EQ(json.toStdString(),
        "{\"assistant-key:openai\":\"sk-one\",\"Assistant-Key:OpenAI\":\"sk-two\","
        "\"sql-login|sérveur-東京|ÿ\":\"pässwörd \\\"quoted\\\"\"}");
    EXPECT_TRUE(StoredSecret().endsWith('=') || StoredSecret().size() % 4 == 0);

    const QString search = QString::fromUtf8(
        SecretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("Product"), QStringLiteral("Tarnwick")}).output);
    EXPECT_TRUE(search.contains(QStringLiteral("label = Tarnwick saved secrets"))) << search.toStdString();
    EXPECT_TRUE(search.contains(QStringLiteral("attribute.Kind = Saved secrets"))) << search.toStdString();
    EXPECT_TRUE(search.contains(QStringLiteral("attribute.Product = Tarnwick"))) << search.toStdString();
    EXPECT_TRUE(QFileInfo::exists(store_.MarkerPath()));
    EXPECT_EQ(QFileInfo(store_.MarkerPath()).size(), 0);
}

TEST_F(KeyringUnlocked, TwoThreadsSettingDifferentNamesKeepBoth)
{
    for (int round = 0; round < 5; ++round) {
        const QString a = QStringLiteral("a%1").arg(round);
        const QString b = QStringLiteral("b%1").arg(round);
        std::thread first([&] { store_.Set(a, QStringLiteral("1")); });
        std::thread second([&] { store_.Set(b, QStringLiteral("2")); });
        first.join();
        second.join();
        EXPECT_EQ(store_.Get(a), QStringLiteral("1"));
        EXPECT_EQ(store_.Get(b), QStringLiteral("2"));
    }
}

TEST_F(KeyringUnlocked, LastRemoveDeletesItemAndMarker)
{
    store_.Set(QStringLiteral("one"), QStringLiteral("1"));
    store_.Set(QStringLiteral("two"), QStringLiteral("2"));
    EXPECT_FALSE(store_.Remove(QStringLiteral("three")));
    EXPECT_TRUE(store_.Remove(QStringLiteral("one")));
    EXPECT_TRUE(QFileInfo::exists(store_.MarkerPath()));
    EXPECT_TRUE(store_.Remove(QStringLiteral("two")));
    EXPECT_EQ(StoredSecret(), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(store_.MarkerPath()));
    EXPECT_EQ(store_.Get(QStringLiteral("two")), std::nullopt);
    EXPECT_FALSE(store_.Remove(QStringLiteral("two")));
    EXPECT_FALSE(QFileInfo::exists(store_.MarkerPath())) << "a Remove of a missing name wrote the item";
}

TEST_F(KeyringUnlocked, SeesAChangeByAnotherProgramAtTheNextCall)
{
    store_.Set(QStringLiteral("name"), QStringLiteral("old"));
    const ToolRun stored = SecretTool({QStringLiteral("store"), QStringLiteral("--label=Tarnwick saved secrets"),
                                          QStringLiteral("Product"), QStringLiteral("Tarnwick"), QStringLiteral("Kind"),
                                          QStringLiteral("Saved secrets")},
        QByteArray(R"({"name":"new"})").toBase64());
    ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
    EXPECT_EQ(store_.Get(QStringLiteral("name")), QStringLiteral("new"));
}

TEST_F(KeyringUnlocked, DamagedItemIsKeptAsideAndNoLongerBlocksSet)
{
    const QByteArray damaged[] = {"not base64!", QByteArray(R"(["a list"])").toBase64(), QByteArray(R"({"n":1})").toBase64()};
    for (const QByteArray& secret : damaged) {
        SCOPED_TRACE(secret.toStdString());
        ClearAll();
        const ToolRun stored = SecretTool({QStringLiteral("store"), QStringLiteral("--label=Tarnwick saved secrets"),
                                              QStringLiteral("Product"), QStringLiteral("Tarnwick"), QStringLiteral("Kind"),
                                              QStringLiteral("Saved secrets")},
            secret);
        ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();

        EXPECT_EQ(store_.Get(QStringLiteral("n")), std::nullopt);
        EXPECT_EQ(store_.Read(QStringLiteral("n")), std::nullopt);
        EXPECT_FALSE(store_.Remove(QStringLiteral("n")));
        store_.Set(QStringLiteral("fresh"), QStringLiteral("value"));
        EXPECT_EQ(store_.Read(QStringLiteral("fresh")), QStringLiteral("value"));
        EXPECT_EQ(StoredSecret("Saved secrets (damaged)"), secret);
        EXPECT_EQ(QByteArray::fromBase64(StoredSecret()), R"({"fresh":"value"})");
    }
}

TEST_F(KeyringUnlocked, TokenCacheIsItsOwnItemAndSeesAnotherInstancesRotation)
{
    TokenCache cache;
    cache.Save(QStringLiteral("o1.t1"), {QStringLiteral("login.example"), QStringLiteral("c"), QStringLiteral("rt-1")}, true);
    cache.Save(QStringLiteral("o2.t2"), {QStringLiteral("login.example"), QStringLiteral("c"), QStringLiteral("rt-2")}, false);
    EXPECT_EQ(StoredSecret("Token cache").toStdString(),
        R"({"o1.t1":{"authority":"login.example","clientId":"c","refreshToken":"rt-1"},)"
        R"("o2.t2":{"authority":"login.example","clientId":"c","refreshToken":"rt-2"}})");
    const QString search = QString::fromUtf8(SecretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("Kind"),
        QStringLiteral("Token cache")}).output);
    EXPECT_TRUE(search.contains(QStringLiteral("label = tarnwick"))) << search.toStdString();
    EXPECT_TRUE(search.contains(QStringLiteral("attribute.Product = Tarnwick"))) << search.toStdString();
    EXPECT_EQ(StoredSecret().size(), 0) << "the saved-secrets item is another item";

    // Another instance rotated o1's token: the next read sees it, and a rotation of the
    // old token here no longer replaces it.
    ASSERT_EQ(SecretTool({QStringLiteral("store"), QStringLiteral("--label=tarnwick"), QStringLiteral("Product"),
                  QStringLiteral("Tarnwick"), QStringLiteral("Kind"), QStringLiteral("Token cache")},
                  R"({"o1.t1":{"authority":"login.example","clientId":"c","refreshToken":"rt-9"}})").exitCode,
        0);
    EXPECT_EQ(cache.Read(QStringLiteral("o1.t1")).value().RefreshToken, QStringLiteral("rt-9"));
    cache.Rotate(QStringLiteral("o1.t1"), QStringLiteral("rt-1"), QStringLiteral("rt-10"));
    EXPECT_EQ(cache.Read(QStringLiteral("o1.t1")).value().RefreshToken, QStringLiteral("rt-9"));
    EXPECT_EQ(cache.Read(QStringLiteral("o2.t2")), std::nullopt);

    EXPECT_TRUE(cache.Forget(QStringLiteral("o1.t1")));
    EXPECT_FALSE(cache.Forget(QStringLiteral("o1.t1")));
    EXPECT_EQ(StoredSecret("Token cache").size(), 0);
}

TEST(KeyringWithoutService, NoBusReadsAsNothingButEveryChangeFails)
{
    ASSERT_TRUE(InSession("no-bus"));
    QTemporaryDir folder;
    OsSecretStore store(folder.path());
    EXPECT_EQ(store.Get(QStringLiteral("name")), std::nullopt);
    ExpectUnavailable([&] { store.Read(QStringLiteral("name")); }, "Read");
    ExpectUnavailable([&] { store.Set(QStringLiteral("name"), QStringLiteral("canary-secret-4410")); }, "Set");
    ExpectUnavailable([&] { store.Remove(QStringLiteral("name")); }, "Remove");
    try {
        store.Set(QStringLiteral("name"), QStringLiteral("canary-secret-4410"));
    } catch (const SecureStoreUnavailableException& failure) {
        try {
            std::rethrow_exception(failure.Inner());
        } catch (const SecretServiceError& inner) {
            EXPECT_FALSE(QString::fromUtf8(inner.what()).contains(QStringLiteral("canary")));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(store.MarkerPath()));
    TokenCache cache;
    ExpectUnavailable([&] { cache.Save(QStringLiteral("o.t"), {QStringLiteral("h"), QStringLiteral("c"), QStringLiteral("rt")}, true); },
        "Save");
    ExpectUnavailable([&] { cache.Read(QStringLiteral("o.t")); }, "Read");
}

TEST(KeyringWithoutService, BusWithoutKeyringCannotStoreAndHoldsNothing)
{
    ASSERT_TRUE(InSession("no-keyring"));
    QTemporaryDir folder;
    OsSecretStore store(folder.path());
    ExpectUnavailable([&] { store.Set(QStringLiteral("name"), QStringLiteral("value")); }, "Set");
    EXPECT_EQ(store.Read(QStringLiteral("name")), std::nullopt);
    EXPECT_EQ(store.Get(QStringLiteral("name")), std::nullopt);
    EXPECT_FALSE(store.Remove(QStringLiteral("name")));
}
