#include "sql/SqlPasswordRequiredException.h"
#include "sql/SqlPasswords.h"

#include "support/core/FakeSecretStore.h"
#include "core/Identity/SecureStoreUnavailableException.h"

#include <gtest/gtest.h>
#include <functional>

using Tarnwick::Core::ArgumentException;
using Tarnwick::Core::Exception;
using Tarnwick::Core::InvalidOperationException;
using Tarnwick::Core::OptionalText;
using Tarnwick::Core::Identity::SecureStoreUnavailableException;
using Tarnwick::Sql::SqlPasswordRequiredException;
using Tarnwick::Sql::SqlPasswords;
using Tarnwick::Testing::FakeSecretStore;

namespace {

const QString Saved = QStringLiteral("sql-login|sql01|sa");

struct PasswordCase {
    const char* what;
    std::function<void(FakeSecretStore&)> arrange;
    std::function<void(SqlPasswords&)> act;
    // What Get("sql01", "sa") gives afterwards, and what the store holds under the name.
    OptionalText memory;
    OptionalText stored;
};

} // namespace

TEST(SqlPasswords, KeyTrimsAndLowerCasesEachUnitWithoutTheLocale)
{
    EXPECT_EQ(SqlPasswords::Key(QStringLiteral(" SQL01\t"), QStringLiteral(" Sa ")), Saved);
    // U+0130 (capital I with dot) becomes two units under full case mapping; unit by
    // unit it has no single lower-case unit and stays, so the name keeps its length.
    const QString dottedI(QChar(0x0130));
    EXPECT_EQ(SqlPasswords::Key(dottedI + QStringLiteral("STANBUL"), QStringLiteral("ÅSA")),
        QStringLiteral("sql-login|") + dottedI + QStringLiteral("stanbul|åsa"));
    EXPECT_NE((dottedI + QStringLiteral("STANBUL")).toLower().size(), 8);
}

TEST(SqlPasswords, BlankServerOrLoginIsAnArgumentFailureNamingIt)
{
    FakeSecretStore store;
    SqlPasswords passwords(store);
    const std::tuple<QString, QString, QString> cases[] = {
        {QStringLiteral(" "), QStringLiteral("sa"), QStringLiteral("Server")},
        {QString(), QStringLiteral(""), QStringLiteral("Server")},
        {QStringLiteral("sql01"), QStringLiteral("\t"), QStringLiteral("UserName")},
    };
    for (const auto& [server, user, argument] : cases) {
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] { passwords.Set(server, user, QStringLiteral("pw"), true); },
                 [&] { passwords.Get(server, user); },
                 [&] { passwords.Forget(server, user); },
             }) {
            try {
                call();
                ADD_FAILURE() << "no failure for " << argument.toStdString();
            } catch (const ArgumentException& failure) {
                EXPECT_EQ(failure.ArgumentName(), argument);
            }
        }
    }
    EXPECT_EQ(store.Calls(), 0);
}

TEST(SqlPasswords, BehavesAsTheWorkspaceNeeds)
{
    const PasswordCase cases[] = {
        {"server and login differing in case and blanks share one password", {},
            [](SqlPasswords& p) { p.Set(QStringLiteral("SQL01 "), QStringLiteral("Sa"), QStringLiteral("pw1"), false); },
            QStringLiteral("pw1"), std::nullopt},
        {"remembering stores it under the key", {},
            [](SqlPasswords& p) { p.Set(QStringLiteral("sql01"), QStringLiteral("sa"), QStringLiteral("pw1"), true); },
            QStringLiteral("pw1"), QStringLiteral("pw1")},
        {"not remembering after remembering leaves nothing in the store", {},
            [](SqlPasswords& p) {
                p.Set(QStringLiteral("sql01"), QStringLiteral("sa"), QStringLiteral("old"), true);
                p.Set(QStringLiteral("sql01"), QStringLiteral("sa"), QStringLiteral("new"), false);
            },
            QStringLiteral("new"), std::nullopt},
        {"a fresh instance reads the stored password", [](FakeSecretStore& s) { s.Set(Saved, QStringLiteral("kept")); }, {},
            QStringLiteral("kept"), QStringLiteral("kept")},
        {"blanks are a password, never trimmed", {},
            [](SqlPasswords& p) { p.Set(QStringLiteral("sql01"), QStringLiteral("sa"), QStringLiteral("  "), true); },
            QStringLiteral("  "), QStringLiteral("  ")},
        {"an empty password fails and keeps the earlier one", {},
            [](SqlPasswords& p) {
                p.Set(QStringLiteral("sql01"), QStringLiteral("sa"), QStringLiteral("pw1"), true);
                EXPECT_THROW(p.Set(QStringLiteral("sql01"), QStringLiteral("sa"), QString(), true), ArgumentException);
                EXPECT_THROW(p.Set(QStringLiteral("sql01"), QStringLiteral("sa"), std::nullopt, false), ArgumentException);
            },
            QStringLiteral("pw1"), QStringLiteral("pw1")},
        {"forgetting a name never set completes",
            {}, [](SqlPasswords& p) { p.Forget(QStringLiteral("sql01"), QStringLiteral("sa")); }, std::nullopt, std::nullopt},
        {"forgetting clears memory and store", {},
            [](SqlPasswords& p) {
                p.Set(QStringLiteral("sql01"), QStringLiteral("sa"), QStringLiteral("pw1"), true);
                p.Forget(QStringLiteral(" SQL01"), QStringLiteral("SA"));
            },
            std::nullopt, std::nullopt},
        {"a locked store refuses to remember, memory keeps it",
            [](FakeSecretStore& s) { s.UnreachableOnWrite = true; },
            [](SqlPasswords& p) {
                try {
                    p.Set(QStringLiteral("sql01"), QStringLiteral("sa"), QStringLiteral("pw1"), true);
                    ADD_FAILURE() << "remembering in a locked store did not fail";
                } catch (const InvalidOperationException& failure) {
                    EXPECT_EQ(failure.Message(),
                        QStringLiteral("Tarnwick keeps the password until it closes, but cannot remember it: the "
                                       "system's secure store cannot be reached. On Linux, install and unlock a "
                                       "keyring such as gnome-keyring."));
                    EXPECT_TRUE(failure.Inner());
                }
            },
            QStringLiteral("pw1"), std::nullopt},
        {"not remembering with the store unreachable stays silent",
            [](FakeSecretStore& s) { s.UnreachableOnRead = true; },
            [](SqlPasswords& p) { p.Set(QStringLiteral("sql01"), QStringLiteral("sa"), QStringLiteral("pw1"), false); },
            QStringLiteral("pw1"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSecretStore store;
        if (c.arrange)
            c.arrange(store);
        SqlPasswords passwords(store);
        if (c.act)
            c.act(passwords);
        store.UnreachableOnRead = store.UnreachableOnWrite = false;
        EXPECT_EQ(passwords.Get(QStringLiteral("sql01"), QStringLiteral("sa")), c.memory);
        EXPECT_EQ(store.Stored().contains(Saved) ? OptionalText(store.Stored().value(Saved)) : std::nullopt, c.stored);
    }
}

TEST(SqlPasswords, RepeatedGetNeverReachesTheStoreButAMissAsksAgain)
{
    FakeSecretStore store;
    store.Set(Saved, QStringLiteral("kept"));
    SqlPasswords passwords(store);
    const int before = store.Calls();
    EXPECT_EQ(passwords.Get(QStringLiteral("sql01"), QStringLiteral("sa")), QStringLiteral("kept"));
    EXPECT_EQ(store.Calls(), before + 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(passwords.Get(QStringLiteral("SQL01"), QStringLiteral("sa")), QStringLiteral("kept"));
    EXPECT_EQ(store.Calls(), before + 1);

    EXPECT_EQ(passwords.Get(QStringLiteral("sql02"), QStringLiteral("sa")), std::nullopt);
    EXPECT_EQ(passwords.Get(QStringLiteral("sql02"), QStringLiteral("sa")), std::nullopt);
    EXPECT_EQ(store.Calls(), before + 3);
}

TEST(SqlPasswords, UnreachableStoreReadsAsNothingButForgetReportsIt)
{
    FakeSecretStore store;
    store.Set(Saved, QStringLiteral("kept"));
    SqlPasswords passwords(store);
    passwords.Set(QStringLiteral("sql01"), QStringLiteral("sa"), QStringLiteral("typed"), true);
    store.UnreachableOnRead = true;
    EXPECT_EQ(passwords.Get(QStringLiteral("sql02"), QStringLiteral("sa")), std::nullopt);

    // The memory copy goes first, so a refused login is never retried with it; the
    // failure then tells the caller that the saved one stays.
    EXPECT_THROW(passwords.Forget(QStringLiteral("sql01"), QStringLiteral("sa")), SecureStoreUnavailableException);
    EXPECT_EQ(passwords.Get(QStringLiteral("sql01"), QStringLiteral("sa")), std::nullopt);
    store.UnreachableOnRead = false;
    EXPECT_EQ(store.Stored().value(Saved), QStringLiteral("typed"));
}

TEST(SqlPasswordRequiredException, SaysWhatTheUserMustDo)
{
    const SqlPasswordRequiredException refused(QStringLiteral("sql01"), QStringLiteral("sa"), true);
    EXPECT_EQ(refused.Message(), QStringLiteral("SQL Server refused the password for sa on sql01. Enter it again."));
    EXPECT_TRUE(refused.Refused());
    const SqlPasswordRequiredException missing(QStringLiteral("sql01"), QStringLiteral("sa"), false);
    EXPECT_EQ(missing.Message(), QStringLiteral("Enter the password for sa on sql01."));
    EXPECT_EQ(missing.Server(), QStringLiteral("sql01"));
    EXPECT_EQ(missing.UserName(), QStringLiteral("sa"));
}
