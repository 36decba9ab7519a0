// The window and file-dialog service: who owns each dialog, what each picker offers and
// gives back when the user picks, cancels or closes it, and the neutral results without
// an owner. The pickers are Qt's own (non-native) file dialogs, driven as a user would.
#include "app/Views/SchemaCompareWindows.h"

#include "app/Views/ComparisonSettingsWindow.h"
#include "app/Views/DeployWindow.h"
#include "app/Views/OptionsWindow.h"
#include "app/Views/PasswordWindow.h"
#include "app/Views/PickDatabaseWindow.h"
#include "support/workspace/WorkspaceServices.h"
#include "workspace/ViewModels/ComparisonSettingsViewModel.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"
#include "workspace/ViewModels/OptionsViewModel.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"
#include "app/Views/ScriptWindow.h"
#include "app/Views/SqlLinesView.h"
#include "desktop/Views/WindowTracker.h"

#include "support/core/HeldPool.h"
#include "support/widgets/WidgetTestKit.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

namespace T = Tarnwick::Testing;

class SchemaCompareWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }

    SchemaCompareWindowsTest() { main_.show(); }

    QWidget main_;
    QPointer<QWidget> owner_ = &main_;
    SchemaCompareWindows windows_{[this] { return owner_.data(); }};
    QTemporaryDir dir_;
};

// How the user ends the picker: a chosen name and Accept, Cancel, or the title bar.
enum class End { Pick, Cancel, Close };

struct PickerCase {
    const char* name;
    std::function<QCoro::Task<Core::OptionalText>(SchemaCompareWindows&, const QString& folder)> start;
    QString title;
    QFileDialog::AcceptMode accept;
    QFileDialog::FileMode mode;
    QStringList filters;
    QString suffix;
    // What the user types or picks (relative to the folder; empty: the folder itself),
    // and the path that comes back.
    QString typed;
    QString expected;
};

const std::vector<PickerCase>& PickerCases()
{
    static const std::vector<PickerCase> cases{
        {"save script",
         [](SchemaCompareWindows& w, const QString&) { return w.PickSaveScriptAsync(QStringLiteral("Sales.sql")); },
         QStringLiteral("Save the deploy script"), QFileDialog::AcceptSave, QFileDialog::AnyFile,
         {QStringLiteral("SQL script (*.sql)")}, QStringLiteral("sql"), QStringLiteral("deploy"),
         QStringLiteral("deploy.sql")},
        {"save project",
         [](SchemaCompareWindows& w, const QString&) { return w.PickSaveProjectAsync(QStringLiteral("a.schemacompare.json")); },
         QStringLiteral("Save the Quillfen project file"), QFileDialog::AcceptSave, QFileDialog::AnyFile,
         {QStringLiteral("Quillfen project (*.schemacompare.json)")}, QStringLiteral("schemacompare.json"),
         QStringLiteral("kept"), QStringLiteral("kept.schemacompare.json")},
        {"open project", [](SchemaCompareWindows& w, const QString&) { return w.PickProjectAsync(); },
         QStringLiteral("Choose a Quillfen project file"), QFileDialog::AcceptOpen, QFileDialog::ExistingFile,
         {QStringLiteral("Quillfen project (*.schemacompare.json)"), QStringLiteral("JSON (*.json)")}, QString(),
         QStringLiteral("there.schemacompare.json"), QStringLiteral("there.schemacompare.json")},
        {"folder",
         [](SchemaCompareWindows& w, const QString& folder) {
             return w.PickFolderAsync(QStringLiteral("Where to keep the scripts"), folder);
         },
         QStringLiteral("Where to keep the scripts"), QFileDialog::AcceptOpen, QFileDialog::Directory, {}, QString(),
         QStringLiteral("kept"), QStringLiteral("kept")},
    };
    return cases;
}

TEST_F(SchemaCompareWindowsTest, PickersOfferTheirTitleFiltersAndEndingAndGiveBackALocalPathOrNone)
{
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("kept")));
    QFile existing(dir_.filePath(QStringLiteral("there.schemacompare.json")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    for (const PickerCase& c : PickerCases()) {
        for (const End end : {End::Pick, End::Cancel, End::Close}) {
            SCOPED_TRACE(std::string(c.name) + " ending " + std::to_string(int(end)));
            auto task = T::Start(c.start(windows_, dir_.path()));
            auto* picker = T::FindDialog<QFileDialog>();
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->windowTitle(), c.title);
            EXPECT_EQ(picker->parentWidget(), &main_);
            EXPECT_EQ(picker->windowModality(), Qt::WindowModal);
            EXPECT_EQ(picker->acceptMode(), c.accept);
            EXPECT_EQ(picker->fileMode(), c.mode);
            EXPECT_EQ(picker->defaultSuffix(), c.suffix);
            EXPECT_FALSE(picker->testOption(QFileDialog::DontConfirmOverwrite));
            if (!c.filters.isEmpty()) {
                EXPECT_EQ(picker->nameFilters(), c.filters);
            }
            QPointer<QFileDialog> watched = picker;
            switch (end) {
            case End::Pick:
                picker->setDirectory(dir_.path());
                picker->selectFile(c.typed);
                static_cast<QDialog*>(picker)->accept();
                break;
            case End::Cancel:
                picker->reject();
                break;
            case End::Close:
                picker->close();
                break;
            }
            const Core::OptionalText path = task.Result();
            if (end == End::Pick) {
                EXPECT_EQ(path, dir_.filePath(c.expected));
            } else {
                EXPECT_EQ(path, std::nullopt);
            }
            T::PumpEvents();
            EXPECT_TRUE(watched.isNull()) << "the picker is deleted after the call";
        }
    }
}

TEST_F(SchemaCompareWindowsTest, SavingAProjectOverOneOfTheTypedNameAsksAboutTheFileThatWillBeWritten)
{
    QFile existing(dir_.filePath(QStringLiteral("proj.schemacompare.json")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    auto task = T::Start(windows_.PickSaveProjectAsync(QStringLiteral("Sales-to-Copy.schemacompare.json")));
    auto* picker = T::FindDialog<QFileDialog>();
    ASSERT_NE(picker, nullptr);
    picker->setDirectory(dir_.path());
    picker->selectFile(QStringLiteral("proj"));
    // The picker asks in a message box of its own, inside its accept.
    QString asked;
    QTimer::singleShot(0, picker, [&asked] {
        auto* question = T::FindDialog<QMessageBox>();
        if (!question)
            return;
        asked = question->text();
        question->button(QMessageBox::Yes)->click();
    });
    static_cast<QDialog*>(picker)->accept();
    EXPECT_TRUE(asked.startsWith(QStringLiteral("proj.schemacompare.json already exists"))) << asked.toStdString();
    EXPECT_EQ(task.Result(), dir_.filePath(QStringLiteral("proj.schemacompare.json")));
}

TEST_F(SchemaCompareWindowsTest, AFolderPickerStartsInAnExistingStartFolderOnly)
{
    const QString gone = dir_.filePath(QStringLiteral("gone"));
    for (const auto& [start, opensThere] : {std::pair{dir_.path(), true}, std::pair{gone, false}}) {
        auto task = T::Start(windows_.PickFolderAsync(QStringLiteral("Folder"), start));
        auto* picker = T::FindDialog<QFileDialog>();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->directory().absolutePath() == QDir(dir_.path()).absolutePath(), opensThere) << start.toStdString();
        picker->setDirectory(dir_.path());
        picker->selectFile(dir_.path());
        static_cast<QDialog*>(picker)->accept();
        EXPECT_EQ(task.Result(), QDir(dir_.path()).absolutePath());
    }
}

TEST_F(SchemaCompareWindowsTest, WithoutAnOwnerNothingShowsAndEveryOperationGivesItsNeutralResult)
{
    owner_ = nullptr;
    T::LinkCatcher links;
    EXPECT_EQ(T::Start(windows_.AskPasswordAsync(QStringLiteral("s"), QStringLiteral("u"), std::nullopt)).Result(),
              std::nullopt);
    EXPECT_EQ(T::Start(windows_.ShowScriptAsync(QStringLiteral("t"), QStringLiteral("n"), QStringLiteral("x"))).Result(),
              ScriptAction::Close);
    EXPECT_EQ(T::Start(windows_.PickSaveScriptAsync(QStringLiteral("a.sql"))).Result(), std::nullopt);
    EXPECT_EQ(T::Start(windows_.PickFolderAsync(QStringLiteral("f"), dir_.path())).Result(), std::nullopt);
    EXPECT_EQ(T::Start(windows_.PickProjectAsync()).Result(), std::nullopt);
    EXPECT_EQ(T::Start(windows_.PickSaveProjectAsync(QStringLiteral("a"))).Result(), std::nullopt);
    T::Start(windows_.ShowPickDatabaseAsync(nullptr)).Result();
    T::Start(windows_.ShowComparisonSettingsAsync(nullptr)).Result();
    T::Start(windows_.ShowOptionsAsync(nullptr)).Result();
    T::Start(windows_.ShowDeployAsync(nullptr)).Result();
    T::Start(windows_.OpenFileAsync(dir_.filePath(QStringLiteral("a.sql")))).Result();
    EXPECT_TRUE(links.Opened().isEmpty());
    EXPECT_TRUE(T::VisibleWindows<QDialog>().isEmpty());
}

TEST_F(SchemaCompareWindowsTest, OpenFileHandsTheDesktopALocalFileAddress)
{
    T::LinkCatcher links;
    const QString path = dir_.filePath(QStringLiteral("kept copy #1.sql"));
    T::Start(windows_.OpenFileAsync(path)).Result();
    ASSERT_EQ(links.Opened().size(), 1);
    EXPECT_EQ(links.Opened().first(), QUrl::fromLocalFile(path));
}

// What the user does in a dialog window before it closes.
enum class Exit { Ok, Cancel, TitleBar };

TEST_F(SchemaCompareWindowsTest, ThePasswordWindowAnswersOnlyThroughOkAndIsDeletedAfter)
{
    for (const Exit exit : {Exit::Ok, Exit::Cancel, Exit::TitleBar}) {
        SCOPED_TRACE(int(exit));
        auto task = T::Start(windows_.AskPasswordAsync(QStringLiteral("sql01"), QStringLiteral("deployer"),
                                                       QStringLiteral("The server refused the password.")));
        auto* window = T::FindDialog<PasswordWindow>();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), &main_);
        EXPECT_EQ(window->windowModality(), Qt::WindowModal);
        QPointer<PasswordWindow> watched = window;
        window->findChild<QLineEdit*>()->setText(QStringLiteral("s3cret"));
        if (exit == Exit::Ok)
            window->OnOk();
        else if (exit == Exit::Cancel)
            window->OnCancel();
        else
            window->close();
        const auto answer = task.Result();
        if (exit == Exit::Ok) {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->Password, QStringLiteral("s3cret"));
        } else {
            EXPECT_EQ(answer, std::nullopt);
        }
        T::PumpEvents();
        EXPECT_TRUE(watched.isNull());
    }
}

TEST_F(SchemaCompareWindowsTest, TheScriptWindowGivesTheChoiceAndCloseFromTheTitleBar)
{
    const struct {
        void (ScriptWindow::*press)();
        ScriptAction expected;
    } cases[] = {{&ScriptWindow::OnSave, ScriptAction::Save},
                 {&ScriptWindow::OnDeploy, ScriptAction::Deploy},
                 {&ScriptWindow::OnClose, ScriptAction::Close},
                 {nullptr, ScriptAction::Close}};
    for (const auto& c : cases) {
        auto task = T::Start(windows_.ShowScriptAsync(QStringLiteral("Deploy script"), QStringLiteral("3 objects"),
                                                      QStringLiteral("CREATE TABLE t (a int);")));
        auto* window = T::FindDialog<ScriptWindow>();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), &main_);
        EXPECT_EQ(window->Script(), QStringLiteral("CREATE TABLE t (a int);"));
        if (c.press)
            (window->*c.press)();
        else
            window->close();
        EXPECT_EQ(task.Result(), c.expected);
    }
}

// A deploy script of tens of thousands of lines: cut into coloured lines on the pool (not
// on the UI thread, which it held up for a tenth of a second on the large pair), the
// window opening with every line; closed, its lines are freed on the pool too.
TEST_F(SchemaCompareWindowsTest, ALongScriptIsCutAndFreedOnThePoolAndItsWindowOpensWithEveryLine)
{
    QString script;
    for (int i = 0; i < 20000; ++i)
        script += QStringLiteral("ALTER TABLE [dbo].[T%1] ADD [c] int NULL; -- added\n").arg(i);
    std::optional<T::StartedTask<ScriptAction>> task;
    {
        const T::ScopedHeldPool held;
        task.emplace(T::Start(windows_.ShowScriptAsync(QStringLiteral("Deploy script"), QStringLiteral("n"), script)));
        // The UI thread turns meanwhile; the window waits for its lines.
        QTest::qWait(200);
        EXPECT_TRUE(T::VisibleWindows<ScriptWindow>().isEmpty()) << "the script was cut on the UI thread";
    }
    auto* window = T::FindDialog<ScriptWindow>();
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<SqlLinesView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Lines().size(), 20001);
    EXPECT_EQ(view->Lines()[19999].Text(), QStringLiteral("ALTER TABLE [dbo].[T19999] ADD [c] int NULL; -- added"));
    const QString piece = view->Lines()[0].Pieces.front().Text;
    {
        const T::ScopedHeldPool held;
        window->close();
        EXPECT_EQ(task->Result(), ScriptAction::Close);
        EXPECT_FALSE(piece.isDetached()) << "the lines were freed on the UI thread";
    }
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(piece.isDetached()) << "the lines were never freed";
}

TEST_F(SchemaCompareWindowsTest, EachViewModelWindowOpensOverTheOwnerAndReturnsWhenItCloses)
{
    T::WorkspaceServices w;
    ViewModels::OptionsViewModel options(QStringLiteral("Options"), {});
    ViewModels::DeployChoicesViewModel deploy(w.windows, QStringLiteral("Deploy"), QStringLiteral("3 objects"), {},
                                              true, DeployDefaults{}, QStringLiteral("Sales.sql"));
    ViewModels::PickDatabaseViewModel pick(w.services, QStringLiteral("Source"), std::nullopt);
    ViewModels::ComparisonSettingsViewModel settings(w.services, std::nullopt, std::nullopt);
    const struct {
        const char* name;
        std::function<QCoro::Task<>()> show;
        std::function<QDialog*()> find;
    } cases[] = {
        {"options", [&] { return windows_.ShowOptionsAsync(&options); }, [] { return T::FindDialog<OptionsWindow>(); }},
        {"deploy", [&] { return windows_.ShowDeployAsync(&deploy); }, [] { return T::FindDialog<DeployWindow>(); }},
        {"pick", [&] { return windows_.ShowPickDatabaseAsync(&pick); }, [] { return T::FindDialog<PickDatabaseWindow>(); }},
        {"settings", [&] { return windows_.ShowComparisonSettingsAsync(&settings); },
         [] { return T::FindDialog<ComparisonSettingsWindow>(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = T::Start(c.show());
        QDialog* window = c.find();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), &main_);
        EXPECT_TRUE(window->isModal());
        QPointer<QDialog> watched = window;
        window->close();
        task.Result();
        T::PumpEvents();
        EXPECT_TRUE(watched.isNull());
    }
    EXPECT_FALSE(options.Confirmed);
    EXPECT_FALSE(deploy.Confirmed());
}

TEST_F(SchemaCompareWindowsTest, ADialogFromADialogIsOwnedByItAndTheNextOneByTheMainWindowAgain)
{
    auto& tracker = Tarnwick::Desktop::Views::WindowTracker::Instance();
    tracker.SetMainWindow(&main_);
    SchemaCompareWindows windows([&tracker] { return tracker.Owner(); });
    auto settings = std::make_unique<QDialog>(&main_);
    settings->show();
    T::PumpEvents();

    for (QWidget* expected : {static_cast<QWidget*>(settings.get()), &main_}) {
        auto task = T::Start(windows.AskPasswordAsync(QStringLiteral("s"), QStringLiteral("u"), std::nullopt));
        auto* window = T::FindDialog<PasswordWindow>();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), expected);
        window->OnCancel();
        task.Result();
        // The settings window closes; the next dialog goes back to the main window.
        settings.reset();
        T::PumpEvents();
    }
    tracker.SetMainWindow(nullptr);
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
