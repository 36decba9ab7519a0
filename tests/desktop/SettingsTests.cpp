// The settings file, its store and the safe file writer.
#include "core/Exception.h"
#include "desktop/Settings/DesktopSettings.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/Settings/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Tarnwick::Desktop::Settings {
namespace {

// A file that cannot be opened gives empty bytes, the same as an empty file. Where the difference
// matters, the tests check for existence separately.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function that returns void and leaves only this helper: the calling test
// goes on after a failure here. The bytes reach the disk when `file` is destroyed at the end.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Hidden files are included so that a leftover temporary file with a leading dot would show up.
// Folders are not listed, and the order is by name so that lists can be compared directly.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Each test gets its own temporary folder, which is removed with the fixture, so no settings file
// carries over from one test to the next.
class SettingsFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path() const { return dir.filePath(QStringLiteral("desktop.json")); }
};

TEST_F(SettingsFileTest, LoadReadsWhatIsThereAndFallsBackToDefaults)
{
    DesktopSettings all;
    all.TenantId = QStringLiteral("contoso");
    all.RulesFile = std::nullopt;
    all.UseAzureCli = true;
    all.Theme = ThemeChoice::Light;
    all.Diagnostics = true;
    DesktopSettings dark;
    dark.Theme = ThemeChoice::Dark;
    DesktopSettings numbered;
    // The value 7 matches no enumerator. The cast keeps it, and the loader is expected to keep it
    // too instead of falling back to the default.
    numbered.Theme = ThemeChoice(7);

    struct Case {
        const char* name;
        QByteArray text;
        DesktopSettings expected;
        bool damaged;
    };
    // The table shows where tolerance ends. A literal null, unknown keys and a byte-order mark are
    // accepted; a wrong type or an unknown theme name counts as damage and gives all defaults.
    // Letter case matters for keys but not for theme names: "Theme" is ignored as unknown, while
    // "dARK" still reads as Dark.
    const Case cases[] = {
        {"the literal null", "null", {}, false},
        {"a lone brace", "{", {}, true},
        {"theme by name", R"({"theme": "Dark"})", dark, false},
        {"theme by number", R"({"theme": 2})", dark, false},
        {"a number outside the enumeration", R"({"theme": 7})", numbered, false},
        {"key in other letter case", R"({"Theme": "Dark"})", {}, false},
        {"theme name written in other letter case", R"({"theme": "dARK"})", dark, false},
        {"every member, an unknown one and a byte-order mark",
            "\xEF\xBB\xBF{\"tenantId\":\"contoso\",\"rulesFile\":null,\"useAzureCli\":true,\"theme\":\"Light\","
            "\"diagnostics\":true,\"extra\":[1]}",
            all, false},
        {"a text of the wrong type", R"({"tenantId": 5})", {}, true},
        {"a flag of the wrong type", R"({"diagnostics": "yes"})", {}, true},
        {"an unknown theme name", R"({"theme": "Purple"})", {}, true},
        {"a theme that is no whole number", R"({"theme": 1.5})", {}, true},
        {"not an object", "[]", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one folder. Without this, the copy made for "a lone brace" would still
        // be there for "theme by name", which expects none.
        QFile::remove(Path() + ".damaged");
        WriteBytes(Path(), c.text);
        SettingsStore store(Path());
        EXPECT_EQ(store.Load(), c.expected) << store.Load().ToString().toStdString();
        EXPECT_EQ(QFile::exists(Path() + ".damaged"), c.damaged);
        if (c.damaged) {
            // The copy must hold the exact bytes that were read, not a rewritten form, so that
            // nothing the user wrote is lost.
            EXPECT_EQ(ReadBytes(Path() + ".damaged"), c.text);
        }
        // The file itself stays as it was.
        EXPECT_EQ(ReadBytes(Path()), c.text);
    }
}

TEST_F(SettingsFileTest, AMissingFileGivesDefaultsAndWritesNothing)
{
    SettingsStore store(Path());
    EXPECT_EQ(store.Load(), DesktopSettings{});
    EXPECT_TRUE(FilesIn(dir.path()).isEmpty());
}

TEST_F(SettingsFileTest, ASecondDamagedLoadReplacesTheOldCopy)
{
    // The old copy is longer than the new one on purpose: writing over it without cutting it off
    // would leave "{" followed by the old tail.
    WriteBytes(Path() + ".damaged", "older and longer damaged text");
    WriteBytes(Path(), "{");
    SettingsStore(Path()).Load();
    EXPECT_EQ(ReadBytes(Path() + ".damaged"), "{");
}

TEST_F(SettingsFileTest, SaveWritesTheSevenLinesMakesThemCurrentAndTellsFollowersInOrder)
{
    SettingsStore store(Path());
    QStringList heard;
    // The slot asks the store for its current theme during the signal, so the recorded text shows
    // that Current is already updated when Changed goes out.
    QObject::connect(&store, &SettingsStore::Changed, [&] { heard << "theme:" + ThemeChoiceName(store.Current().Theme); });
    // Qt calls slots in the order they were connected, so "diagnostics" must follow the theme
    // entry after each save.
    QObject::connect(&store, &SettingsStore::Changed, [&] { heard << "diagnostics"; });

    // Saving plain defaults still writes the file and still sends Changed: `heard` starts with
    // "theme:System".
    store.Save(DesktopSettings{});
    // The comparison is byte for byte: absent values are written as null instead of being left
    // out, the theme goes out by name, and no line break follows the closing brace.
    EXPECT_EQ(ReadBytes(Path()), "{\n"
                                 "  \"tenantId\": null,\n"
                                 "  \"rulesFile\": null,\n"
                                 "  \"useAzureCli\": false,\n"
                                 "  \"theme\": \"System\",\n"
                                 "  \"diagnostics\": false\n"
                                 "}");

    DesktopSettings changed;
    // A letter outside ASCII checks that text survives the way to the file and back through Load.
    changed.TenantId = QStringLiteral("t\u00e9nant");
    changed.Theme = ThemeChoice::Dark;
    store.Save(changed);
    EXPECT_EQ(store.Current(), changed);
    EXPECT_EQ(heard, (QStringList{"theme:System", "diagnostics", "theme:Dark", "diagnostics"}));
    EXPECT_EQ(store.Load(), changed);
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"desktop.json"});
}

TEST_F(SettingsFileTest, AFailedSaveKeepsTheOldSettingsRaisesNothingAndNamesTheFile)
{
    // The folder of the file is a file, or a folder where no file can be made (even by
    // root): nothing can be written there.
    WriteBytes(dir.filePath("blocker"), "x");
    // The two paths fail at different steps, so the messages differ: the first fails at the folder
    // and names "blocker", the second fails at the file and names its full path followed by a
    // colon.
    const struct {
        QString path;
        QString named; // the message names this path
    } cases[] = {
        {dir.filePath("blocker/desktop.json"), dir.filePath("blocker")},
        {QStringLiteral("/proc/desktop.json"), QStringLiteral("/proc/desktop.json:")},
    };
    for (const auto& c : cases) {
        SettingsStore store(c.path);
        bool heard = false;
        QObject::connect(&store, &SettingsStore::Changed, [&] { heard = true; });
        DesktopSettings dark;
        dark.Theme = ThemeChoice::Dark;
        // The exception is caught by hand because its message is examined. ADD_FAILURE covers the
        // case where Save returns normally.
        try {
            store.Save(dark);
            ADD_FAILURE() << "no failure for " << c.path.toStdString();
        } catch (const Core::IOException& e) {
            EXPECT_TRUE(e.Message().contains(c.named)) << e.Message().toStdString();
            // The message should speak of the path the user knows, not of the temporary file used
            // while writing.
            EXPECT_FALSE(e.Message().contains(QStringLiteral(".tmp"))) << e.Message().toStdString();
        }
        // A save that fails must leave no half-done state: the store still reports the old
        // settings, and followers were not told of a change that never reached the disk.
        EXPECT_EQ(store.Current(), DesktopSettings{});
        EXPECT_FALSE(heard);
    }
}

TEST_F(SettingsFileTest, AnUnreadableFileGivesDefaultsForTheRunAndIsNeverReplaced)
{
    // A folder where the file should be cannot be read as a file, even by root.
    ASSERT_TRUE(QDir(dir.path()).mkdir("desktop.json"));
    // Creating a store does not read the file, so the failure appears only when Load is called.
    SettingsStore plain(Path());
    EXPECT_THROW(plain.Load(), Core::IOException);

    // Open turns the same read failure into a usable store: it does not throw, holds defaults and
    // reports the failure through ReadFailed.
    std::unique_ptr<SettingsStore> store = SettingsStore::Open(Path());
    EXPECT_TRUE(store->ReadFailed());
    EXPECT_EQ(store->Current(), DesktopSettings{});
    // Unreadable is not the same as damaged: no bytes were obtained, so there is nothing to keep a
    // copy of.
    EXPECT_FALSE(QFile::exists(Path() + ".damaged"));
    EXPECT_THROW(store->Save(DesktopSettings{}), Core::IOException);
    EXPECT_TRUE(QFileInfo(Path()).isDir());
}

// Load is not called here; the value must already be in Current when Open returns.
TEST_F(SettingsFileTest, OpenReadsTheFileAtOnce)
{
    WriteBytes(Path(), R"({"useAzureCli": true})");
    std::unique_ptr<SettingsStore> store = SettingsStore::Open(Path());
    EXPECT_FALSE(store->ReadFailed());
    EXPECT_TRUE(store->Current().UseAzureCli);
}

TEST(DesktopSettingsText, FollowsTheRecordForm)
{
    DesktopSettings settings;
    settings.TenantId = QStringLiteral("contoso");
    settings.Theme = ThemeChoice::Dark;
    // An absent value prints as nothing between "= " and the comma, and flags are written with a
    // capital letter.
    EXPECT_EQ(settings.ToString(),
        "DesktopSettings { TenantId = contoso, RulesFile = , UseAzureCli = False, Theme = Dark, Diagnostics = False }");
}

TEST(StoreFileWrite, MakesTheFolderReplacesTheFileAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    // Neither "a" nor "b" exists yet, so the first write has to create both levels.
    const QString folder = dir.filePath("a/b");
    const QString path = folder + "/store.json";
    StoreFile::Write(path, QStringLiteral("first"));
    StoreFile::Write(path, QStringLiteral("second \u00e9"));
    EXPECT_EQ(ReadBytes(path), QByteArray("second \xC3\xA9"));
    EXPECT_EQ(FilesIn(folder), QStringList{"store.json"});

    // A target that cannot be replaced (a folder in its place): the failure comes
    // through and no temporary file stays behind.
    ASSERT_TRUE(QDir(folder).mkdir("taken"));
    // The file inside makes the folder non-empty, so it cannot simply be swapped for a file.
    QFile::copy(path, folder + "/taken/inside");
    EXPECT_THROW(StoreFile::Write(folder + "/taken", QStringLiteral("x")), Core::IOException);
    // The folder "taken" does not appear because FilesIn lists files only; a stray temporary file
    // would.
    EXPECT_EQ(FilesIn(folder), QStringList{"store.json"});
}

TEST(StoreFileWrite, KeepDamagedNeverFails)
{
    QTemporaryDir dir;
    // With no file to copy, the call must neither throw nor leave an empty copy behind.
    EXPECT_NO_THROW(StoreFile::KeepDamaged(dir.filePath("missing.json")));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.json.damaged")));
}

} // namespace
} // namespace Tarnwick::Desktop::Settings
