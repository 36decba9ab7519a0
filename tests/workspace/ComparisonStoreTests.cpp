// The saved comparisons, their file and the store that keeps it.
#include "workspace/ComparisonStore.h"

#include "core/Exception.h"
#include "support/core/ReadOnlyFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace Tarnwick::SchemaCompare::Desktop {
namespace {

using Sql::SqlSignIn;
using Sql::SqlTarget;

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

SqlTarget Side(const QString& server, const QString& database, SqlSignIn signIn = SqlSignIn::Entra,
               std::optional<QString> user = std::nullopt)
{
    SqlTarget target;
    target.Server = server;
    target.Database = database;
    target.SignIn = signIn;
    target.UserName = std::move(user);
    return target;
}

SavedComparison Pair(const QString& sourceDatabase, const QString& targetDatabase, const QString& server = "sql1")
{
    return SavedComparison(Side(server, sourceDatabase), Side(server, targetDatabase));
}

// One line per stored comparison, enough to tell every member read from the file apart.
QString Summary(const ComparisonStore& store)
{
    QStringList lines;
    auto side = [](const SqlTarget& t) {
        return t.Server + "/" + t.Database + " " + Sql::ToString(t.SignIn) + (t.TrustServerCertificate ? " trust" : "")
            + (t.UserName ? " user=" + *t.UserName : QString());
    };
    for (const SavedComparison& c : store.Comparisons()) {
        QStringList options;
        for (const auto& [key, value] : c.Options)
            options.append(key + (value ? "=on" : "=off"));
        lines.append(side(c.Source) + " -> " + side(c.Target) + " {" + options.join(",") + "} +["
                     + c.Include.List().join(",") + "] -[" + c.Exclude.List().join(",") + "]");
    }
    return lines.join("\n");
}

// Every kind of write (a comparison saved, one removed, the deploy defaults) is refused
// with `message`, and the store writes nothing.
void ExpectEveryWriteRefused(ComparisonStore& store, const SavedComparison& added, const QString& message)
{
    const std::function<void()> writes[] = {
        [&] { store.Save(added); },
        [&] { store.Remove(Pair("a", "b")); },
        [&] { store.SaveDeployDefaults(DeployDefaults{}); },
    };
    for (const auto& write : writes) {
        try {
            write();
            ADD_FAILURE() << "the store wrote";
        } catch (const Core::IOException& failure) {
            EXPECT_EQ(failure.Message(), message);
        }
    }
}

class ComparisonStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path() const { return dir.filePath("schemacompare-desktop.json"); }
};

TEST(SavedComparisonTest, NameOptionsAndProject)
{
    SavedComparison comparison(Side("one", "Sales"), Side("two", "SalesCopy"));
    EXPECT_EQ(comparison.Name(), "Sales to SalesCopy");
    EXPECT_TRUE(SavedComparison::Changed(SchemaCompareOptions{}).isEmpty());

    SchemaCompareOptions options;
    options.IgnoreWhiteSpace = false;
    options.IgnoreMasking = true;
    options.IgnoreCase = true;
    const OptionMap changed = SavedComparison::Changed(options);
    // Table order, whatever order the flags were set in.
    EXPECT_TRUE(changed.SequenceEquals(OptionMap({{"whitespace", false}, {"case", true}, {"masking", true}})));
    EXPECT_EQ(SavedComparison::Apply(changed, SchemaCompareOptions{}), options);

    // Unknown keys are ignored; flags the map lacks keep their values.
    SchemaCompareOptions start;
    start.IgnoreComments = true;
    const SchemaCompareOptions applied =
        SavedComparison::Apply(OptionMap({{"no-such-option", true}, {"Whitespace", false}, {"masking", true}}), start);
    EXPECT_TRUE(applied.IgnoreComments);
    EXPECT_TRUE(applied.IgnoreWhiteSpace);
    EXPECT_TRUE(applied.IgnoreMasking);

    comparison.Options = changed;
    comparison.Include = {"dbo.*"};
    comparison.Exclude = {"dbo.Temp*"};
    const SchemaCompareOptions compareOptions = comparison.CompareOptions();
    EXPECT_FALSE(compareOptions.IgnoreWhiteSpace);
    EXPECT_TRUE(compareOptions.IgnoreCase);
    EXPECT_EQ(compareOptions.Include, comparison.Include);
    EXPECT_EQ(compareOptions.Exclude, comparison.Exclude);

    SchemaCompareProject project;
    project.Source = comparison.Source;
    project.Target = comparison.Target;
    project.Options = compareOptions;
    const SavedComparison fromProject = SavedComparison::FromProject(project);
    EXPECT_EQ(fromProject.Source, comparison.Source);
    EXPECT_TRUE(fromProject.Options.SequenceEquals(changed));
    EXPECT_EQ(fromProject.Include, comparison.Include);
    EXPECT_EQ(fromProject.Exclude, comparison.Exclude);

    const QString text = comparison.ToString();
    EXPECT_TRUE(text.startsWith("SavedComparison { Source = SqlTarget {")) << qPrintable(text);
    EXPECT_TRUE(text.contains("Options = {whitespace: False, case: True, masking: True}")) << qPrintable(text);
    EXPECT_TRUE(text.contains("Name = Sales to SalesCopy, CompareOptions = SchemaCompareOptions {")) << qPrintable(text);
}

TEST_F(ComparisonStoreTest, WritesTheFileByteForByte)
{
    ComparisonStore store(Path());
    SavedComparison login(Side("sql1", "b", SqlSignIn::SqlLogin, QString("app")), Side("sql2", "a", SqlSignIn::Windows));
    login.Target.TrustServerCertificate = true;
    SchemaCompareOptions options;
    options.IgnoreMasking = true;
    options.IgnoreWhiteSpace = false;
    login.Options = SavedComparison::Changed(options);
    login.Include = {"dbo.*", "sales.Order\"s"};
    store.Save(login);
    store.Save(Pair("A", "c"));
    DeployDefaults deploy;
    deploy.KeepScript = true;
    deploy.ScriptFolder = "/home/me/scripts";
    store.SaveDeployDefaults(deploy);

    // Sorted by name ignoring case: "A to c" before "b to a".
    EXPECT_EQ(ReadBytes(Path()), R"({
  "comparisons": [
    {
      "source": {
        "server": "sql1",
        "database": "A",
        "signIn": "Entra",
        "trustServerCertificate": false,
        "userName": null
      },
      "target": {
        "server": "sql1",
        "database": "c",
        "signIn": "Entra",
        "trustServerCertificate": false,
        "userName": null
      },
      "options": {},
      "include": [],
      "exclude": []
    },
    {
      "source": {
        "server": "sql1",
        "database": "b",
        "signIn": "SqlLogin",
        "trustServerCertificate": false,
        "userName": "app"
      },
      "target": {
        "server": "sql2",
        "database": "a",
        "signIn": "Windows",
        "trustServerCertificate": true,
        "userName": null
      },
      "options": {
        "whitespace": false,
        "masking": true
      },
      "include": [
        "dbo.*",
        "sales.Order\"s"
      ],
      "exclude": []
    }
  ],
  "deploy": {
    "backUp": false,
    "compareAfter": true,
    "keepScript": true,
    "scriptFolder": "/home/me/scripts"
  }
})");
    EXPECT_EQ(store.Comparisons()[0].Name(), "A to c");
    EXPECT_EQ(store.Deploy(), deploy);

    // A second store reads back what the first wrote.
    ComparisonStore again(Path());
    EXPECT_EQ(Summary(again), Summary(store));
    EXPECT_EQ(again.Deploy(), deploy);
    EXPECT_EQ(again.ReadFailure(), nullptr);
}

TEST_F(ComparisonStoreTest, ReadsWhatAFileHolds)
{
    const QString side = R"("server": "s", "database": "d")";
    struct Case {
        const char* what;
        QByteArray text;
        QString summary;
        DeployDefaults deploy;
        bool damaged;
    };
    DeployDefaults backUp;
    backUp.BackUp = true;
    const Case cases[] = {
        {"JSON null", "null", "", {}, false},
        {"an empty object", "{}", "", {}, false},
        {"null members", R"({"comparisons": null, "deploy": null})", "", {}, false},
        {"a byte-order mark", "\xEF\xBB\xBF{\"comparisons\": []}", "", {}, false},
        {"members in any order, unknown ones ignored",
         R"({"extra": [1], "deploy": {"backUp": true, "colour": "red"}, "comparisons": [
              {"exclude": ["x"], "target": {"userName": "u", "database": "t", "server": "s2", "note": 1},
               "source": {"database": "d", "server": "s"}, "include": null}]})",
         "s/d Entra -> s2/t Entra user=u {} +[] -[x]", backUp, false},
        {"sign-in by name and by number",
         R"({"comparisons": [{"source": {"server": "s", "database": "d", "signIn": 2, "userName": "sa"},
              "target": {"server": "s", "database": "e", "signIn": "Windows", "trustServerCertificate": true}}]})",
         "s/d SqlLogin user=sa -> s/e Windows trust {} +[] -[]", {}, false},
        {"no certificate trust for an Entra side or a cloud SQL host",
         R"({"comparisons": [{"source": {"server": "s", "database": "d", "signIn": "Entra", "trustServerCertificate": true},
              "target": {"server": "tcp:x.database.windows.net,1433", "database": "e", "signIn": "SqlLogin",
                         "userName": "sa", "trustServerCertificate": true}}]})",
         "s/d Entra -> tcp:x.database.windows.net,1433/e SqlLogin user=sa {} +[] -[]", {}, false},
        {"options in the file's order",
         QByteArray(R"({"comparisons": [{"source": {)") + side.toUtf8() + R"(}, "target": {)" + side.toUtf8()
             + R"(}, "options": {"masking": true, "unknown": false, "case": true}, "include": ["a*", null]}]})",
         "s/d Entra -> s/d Entra {masking=on,unknown=off,case=on} +[a*] -[]", {}, false},
        {"blank, missing and wrongly named sides drop their entry, null entries are skipped",
         R"({"comparisons": [null,
              {"source": {"server": "s", "database": "d"}, "target": {"server": "s", "database": "  "}},
              {"source": {"server": " ", "database": "d"}, "target": {"server": "s", "database": "e"}},
              {"source": {"server": "s", "database": "d"}},
              {"Source": {"server": "s", "database": "d"}, "target": {"server": "s", "database": "e"}},
              {"source": {"server": "s", "database": "d"}, "target": {"Server": "s", "database": "e"}},
              {"source": {"server": "s", "database": "kept"}, "target": {"server": "s", "database": "e"}}]})",
         "s/kept Entra -> s/e Entra {} +[] -[]", {}, false},
        {"neither sorted nor merged on reading",
         R"({"comparisons": [
              {"source": {"server": "s", "database": "b"}, "target": {"server": "s", "database": "a"}},
              {"source": {"server": "s", "database": "A"}, "target": {"server": "s", "database": "c"}},
              {"source": {"server": "S ", "database": "b"}, "target": {"server": "s", "database": "A"}}]})",
         "s/b Entra -> s/a Entra {} +[] -[]\ns/A Entra -> s/c Entra {} +[] -[]\nS /b Entra -> s/A Entra {} +[] -[]",
         {}, false},
        {"a truncated file", R"({"comparisons": [{"source": )", "", {}, true},
        {"an empty file", "", "", {}, true},
        {"a list at the top", "[]", "", {}, true},
        {"comparisons that are no list", R"({"comparisons": {}})", "", {}, true},
        {"an entry that is no object", R"({"comparisons": [5]})", "", {}, true},
        {"an unknown sign-in name", R"({"comparisons": [{"source": {"signIn": "Kerberos"}}]})", "", {}, true},
        {"a sign-in number out of range", R"({"comparisons": [{"source": {"signIn": 3}}]})", "", {}, true},
        {"an option that is no flag",
         R"({"comparisons": [{"source": {"server": "s"}, "options": {"case": "yes"}}]})", "", {}, true},
        {"a deploy flag that is a text", R"({"deploy": {"backUp": "true"}})", "", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Path() + ".damaged");
        WriteBytes(Path(), c.text);
        ComparisonStore store(Path());
        EXPECT_EQ(store.ReadFailure(), nullptr);
        EXPECT_EQ(Summary(store), c.summary);
        EXPECT_EQ(store.Deploy(), c.deploy);
        EXPECT_EQ(QFile::exists(Path() + ".damaged"), c.damaged);
        if (c.damaged) {
            EXPECT_EQ(ReadBytes(Path() + ".damaged"), c.text);
        }
        // The store reads; it never rewrites on its own.
        EXPECT_EQ(ReadBytes(Path()), c.text);
    }
}

TEST_F(ComparisonStoreTest, MissingFileAndDeployWithoutSomeFlags)
{
    ComparisonStore missing(Path());
    EXPECT_TRUE(missing.Comparisons().isEmpty());
    EXPECT_EQ(missing.Deploy(), DeployDefaults{});
    EXPECT_FALSE(QFile::exists(Path()));

    WriteBytes(Path(), R"({"deploy": {"keepScript": true}})");
    DeployDefaults expected;
    expected.KeepScript = true;
    EXPECT_EQ(ComparisonStore(Path()).Deploy(), expected);
}

TEST_F(ComparisonStoreTest, SaveRemoveAndReplaceKeepOneEntryPerPairOfDatabases)
{
    WriteBytes(Path(), R"({"comparisons": [
        {"source": {"server": "sql1", "database": "b"}, "target": {"server": "sql1", "database": "a"}},
        {"source": {"server": "sql1", "database": "b"}, "target": {"server": "sql1", "database": " "}},
        {"source": {"server": "SQL1 ", "database": "B"}, "target": {"server": "sql1", "database": "A"}}]})");
    ComparisonStore store(Path());
    ASSERT_EQ(store.Comparisons().size(), 2);

    // Equal names keep their order: the newly saved one comes after the older.
    SavedComparison sameName(Side("other", "b"), Side("other", "a"));
    store.Save(sameName);
    EXPECT_EQ(Summary(store), "sql1/b Entra -> sql1/a Entra {} +[] -[]\n"
                              "SQL1 /B Entra -> sql1/A Entra {} +[] -[]\n"  // not merged until saved over
                              "other/b Entra -> other/a Entra {} +[] -[]");
    EXPECT_FALSE(ReadBytes(Path()).contains("\" \""));  // the blank entry left the file

    // Servers and databases count, trimmed and ignoring case; sign-in does not. Both
    // stored entries of that pair give way to the one saved.
    SavedComparison login(Side(" Sql1", "B"), Side("sql1", "a ", SqlSignIn::SqlLogin, QString("app")));
    store.Save(login);
    EXPECT_EQ(Summary(store), "other/b Entra -> other/a Entra {} +[] -[]\n"
                              " Sql1/B Entra -> sql1/a  SqlLogin user=app {} +[] -[]");

    // The reversed pair is another comparison.
    store.Save(Pair("a", "b", "other"));
    EXPECT_EQ(store.Comparisons().size(), 3);

    // Replace moves an entry onto other databases in one write, dropping whatever
    // held either pair.
    store.Replace(Pair("b", "a", "other"), Pair("a", "b", "OTHER"));
    EXPECT_EQ(Summary(store), "OTHER/a Entra -> OTHER/b Entra {} +[] -[]\n"
                              " Sql1/B Entra -> sql1/a  SqlLogin user=app {} +[] -[]");

    store.Remove(Pair("b", "a"));
    store.Remove(Pair("nothing", "here"));
    EXPECT_EQ(Summary(store), "OTHER/a Entra -> OTHER/b Entra {} +[] -[]");
    EXPECT_EQ(Summary(ComparisonStore(Path())), Summary(store));
}

TEST_F(ComparisonStoreTest, FailedWritesLeaveListAndFileAsTheyWere)
{
    // Two ways a write fails even for root: a file where the store's folder should be,
    // and a folder where its file should be.
    struct Case {
        const char* what;
        std::function<void(const QString& folder, const QString& path)> breakIt;
    };
    const Case cases[] = {
        {"a file where the folder should be",
         [](const QString& folder, const QString&) {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             WriteBytes(folder, "in the way");
         }},
        {"a folder where the file should be",
         [](const QString&, const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkpath(path + "/inside"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.filePath(QString::fromUtf8(c.what).replace(' ', '-'));
        const QString path = folder + "/list.json";
        ComparisonStore store(path);
        store.Save(Pair("a", "b"));
        store.Save(Pair("c", "d"));
        const QString before = Summary(store);
        c.breakIt(folder, path);

        DeployDefaults deploy;
        deploy.BackUp = true;
        const std::function<void()> writes[] = {
            [&] { store.Save(Pair("e", "f")); },
            [&] { store.Remove(Pair("a", "b")); },
            [&] { store.Replace(Pair("a", "b"), Pair("x", "y")); },
            [&] { store.SaveDeployDefaults(deploy); },
        };
        for (const auto& write : writes) {
            EXPECT_THROW(write(), Core::IOException);
            EXPECT_EQ(Summary(store), before);
        }
        // The choices stay in effect for the run although they were not written.
        EXPECT_EQ(store.Deploy(), deploy);
    }
}

TEST_F(ComparisonStoreTest, DamagedFileIsCopiedAsideBeforeTheFirstWriteReplacesIt)
{
    const QByteArray truncated = R"({"comparisons": [{"source": {"server": "s", "datab)";
    WriteBytes(Path(), truncated);
    WriteBytes(Path() + ".damaged", "an older and longer damaged copy");
    ComparisonStore store(Path());
    EXPECT_TRUE(store.Comparisons().isEmpty());
    EXPECT_EQ(ReadBytes(Path() + ".damaged"), truncated);

    store.Save(Pair("a", "b"));
    EXPECT_EQ(Summary(ComparisonStore(Path())), "sql1/a Entra -> sql1/b Entra {} +[] -[]");
    EXPECT_EQ(ReadBytes(Path() + ".damaged"), truncated);
}

TEST_F(ComparisonStoreTest, FileThatCannotBeKeptLeavesTheStoreReadOnly)
{
    const QByteArray truncated = R"({"comparisons": [)";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        QByteArray kept; // what must stay where the file is; empty for a folder
    };
    const Case cases[] = {
        // The copy cannot be made: a folder with something in it sits in its place.
        {"unparsable and not copyable",
         [&] {
             WriteBytes(Path(), truncated);
             ASSERT_TRUE(QDir().mkpath(Path() + ".damaged/inside"));
         },
         truncated},
        // A folder where the file should be exists but cannot be read as a file.
        {"unreadable", [&] { ASSERT_TRUE(QDir().mkpath(Path() + "/inside")); }, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Path()).removeRecursively();
        QFile::remove(Path());
        QDir(Path() + ".damaged").removeRecursively();
        c.prepare();

        ComparisonStore store(Path());
        ASSERT_NE(store.ReadFailure(), nullptr);
        EXPECT_TRUE(store.Comparisons().isEmpty());
        try {
            store.Save(Pair("a", "b"));
            ADD_FAILURE() << "a read-only store wrote";
        } catch (const Core::IOException& failure) {
            EXPECT_EQ(failure.Message(), "The list of comparisons could not be read, so Tarnwick leaves the file "
                                         "as it is until it restarts.");
        }
        EXPECT_THROW(store.SaveDeployDefaults(DeployDefaults{}), Core::IOException);
        EXPECT_TRUE(store.Comparisons().isEmpty());
        if (c.kept.isEmpty()) {
            EXPECT_TRUE(QFileInfo(Path()).isDir());
        } else {
            EXPECT_EQ(ReadBytes(Path()), c.kept);
        }
        try {
            std::rethrow_exception(store.ReadFailure());
        } catch (const Core::IOException& failure) {
            EXPECT_TRUE(failure.Message().contains(QDir::toNativeSeparators(Path()))) << qPrintable(failure.Message());
        }
    }
}

// Two windows on one data folder: each wrote the list it held in memory over the
// other's changes. Now the first store owns the list until it goes; a second one shows
// what it read and refuses to write, and nothing either saved is lost.
TEST_F(ComparisonStoreTest, OneStoreAtATimeOwnsTheList)
{
    auto first = std::make_unique<ComparisonStore>(Path());
    first->Save(Pair("a", "b"));
    ComparisonStore second(Path());
    EXPECT_TRUE(second.HeldElsewhere());
    EXPECT_FALSE(second.CanWrite());
    EXPECT_EQ(second.ReadFailure(), nullptr);
    EXPECT_EQ(Summary(second), Summary(*first));

    first->Save(Pair("c", "d"));
    const QByteArray written = ReadBytes(Path());
    ExpectEveryWriteRefused(second, Pair("e", "f"), ComparisonStore::HeldElsewhereMessage);
    EXPECT_EQ(ReadBytes(Path()), written);

    // Once the owner has gone, the next store owns the list, with both of its changes.
    first.reset();
    ComparisonStore next(Path());
    EXPECT_TRUE(next.CanWrite());
    next.Save(Pair("e", "f"));
    EXPECT_EQ(Summary(next), "sql1/a Entra -> sql1/b Entra {} +[] -[]\nsql1/c Entra -> sql1/d Entra {} +[] -[]\n"
                             "sql1/e Entra -> sql1/f Entra {} +[] -[]");

    // Two stores that started before their folder existed: the first to write owns it.
    const QString later = dir.filePath("later/schemacompare-desktop.json");
    ComparisonStore early(later);
    ComparisonStore late(later);
    EXPECT_TRUE(early.CanWrite());
    EXPECT_TRUE(late.CanWrite());
    early.Save(Pair("a", "b"));
    EXPECT_THROW(late.Save(Pair("c", "d")), Core::IOException);
    EXPECT_TRUE(late.HeldElsewhere());
    EXPECT_EQ(Summary(ComparisonStore(later)), "sql1/a Entra -> sql1/b Entra {} +[] -[]");
}

// A folder that takes no file: the store found out only at its first write, after the
// person had made their picks. Now it is known from the start, with the reason, and the
// store neither writes nor tries to.
TEST_F(ComparisonStoreTest, AFolderThatTakesNoFileIsFoundAtStartAndNeverWritten)
{
    const struct {
        const char* what;
        bool lockLeft; // a lock file left by an earlier run, which can still be opened
    } cases[] = {{"the lock file cannot be made", false}, {"the list cannot be written beside it", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Path());
        QFile::remove(Path() + ".lock");
        {
            ComparisonStore earlier(Path());
            earlier.Save(Pair("a", "b"));
        }
        if (!c.lockLeft) {
            ASSERT_TRUE(QFile::remove(Path() + ".lock"));
        }
        const QByteArray written = ReadBytes(Path());
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        {
            Testing::ScopedReadOnlyFolder readOnly(dir.path());
            ComparisonStore store(Path());
            EXPECT_EQ(store.NotWritable(), "Tarnwick cannot write in the folder of the list of comparisons, "
                                               + QDir::toNativeSeparators(dir.path()) + ": Permission denied.");
            EXPECT_FALSE(store.CanWrite());
            EXPECT_FALSE(store.HeldElsewhere());
            EXPECT_EQ(store.ReadFailure(), nullptr);
            EXPECT_EQ(Summary(store), "sql1/a Entra -> sql1/b Entra {} +[] -[]");
            ExpectEveryWriteRefused(store, Pair("c", "d"), store.NotWritable().value_or(QString()));
            EXPECT_EQ(Summary(store), "sql1/a Entra -> sql1/b Entra {} +[] -[]");
        }
        EXPECT_EQ(ReadBytes(Path()), written);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before) << "the store left a file behind";
        // A folder that takes files again: the next start writes.
        ComparisonStore next(Path());
        EXPECT_EQ(next.NotWritable(), std::nullopt);
        EXPECT_TRUE(next.CanWrite());
        next.Save(Pair("c", "d"));
    }
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop
