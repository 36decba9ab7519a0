// The settings window under the offscreen platform.
#include "desktop/Settings/SettingsStore.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Themes/ThemeSwitcher.h"
#include "desktop/ViewModels/SettingsViewModel.h"
#include "desktop/Views/ElidedLabel.h"
#include "desktop/Views/SettingsWindow.h"
#include "desktop/Views/StyleClass.h"
#include "support/widgets/WidgetTestKit.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace Tarnwick::Desktop::Views {
namespace {

using Settings::DesktopSettings;
using Settings::SettingsStore;
using Settings::ThemeChoice;
using ViewModels::SettingsViewModel;

// Gives each test a visible owner window and a data folder inside its own temporary folder, so the
// logs button works on test data only.
class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest()
        : data_("XDG_DATA_HOME", dir.path())
    {
        owner.resize(900, 700);
        owner.show();
    }

    QTemporaryDir dir;
    QWidget owner;

private:
    // Built from dir.path(), so it has to be declared after `dir`: members are initialised in the
    // order of declaration and destroyed in reverse, which also ends the redirection before the
    // folder is removed.
    Testing::ScopedEnvironment data_;
};

TEST_F(SettingsWindowTest, ShowsTheSettingsAndTheLayoutOfTheDialog)
{
    DesktopSettings current;
    current.TenantId = QStringLiteral("contoso");
    current.Diagnostics = true;
    SettingsStore store(dir.filePath("desktop.json"), current);
    SettingsViewModel vm(&store);
    SettingsWindow window(&vm, &owner);
    window.show();
    // Lets the layout settle before widths and visibility are read.
    Testing::PumpEvents();

    EXPECT_EQ(window.windowTitle(), "Settings");
    EXPECT_EQ(window.width(), 560);
    EXPECT_EQ(window.TenantBox()->text(), "contoso");
    EXPECT_EQ(window.TenantBox()->placeholderText(), "Your home tenant");
    EXPECT_EQ(window.RulesBox()->placeholderText(), "None");
    EXPECT_EQ(window.ThemeBox()->currentText(), "System");
    EXPECT_GE(window.ThemeBox()->width(), 200);
    EXPECT_TRUE(window.DiagnosticsBox()->isChecked());
    EXPECT_FALSE(window.AzureCliBox()->isChecked());
    const QString logs = QDir(dir.path()).filePath("Tarnwick/logs");
    EXPECT_EQ(window.LogsFolderText()->text(), logs);
    EXPECT_EQ(window.LogsFolderText()->toolTip(), logs);
    EXPECT_FALSE(window.ErrorText()->isVisible());
    // Exactly the Save button may be the default one. If another button were, Enter in a text box
    // would press that one instead. The text is compared with its mnemonic sign, "&Save".
    for (QPushButton* button : window.findChildren<QPushButton*>())
        EXPECT_EQ(button->isDefault(), button->text() == "&Save") << button->text().toStdString();
    EXPECT_TRUE(StyleClass::Has(qobject_cast<QPushButton*>(Testing::FindButton(&window, "Save")), "accent"));
}

TEST_F(SettingsWindowTest, EnterSavesAndTheThemeChangesBeforeTheWindowCloses)
{
    // The theme switcher changes the whole application, not just this window, so the style sheet
    // and palette are noted here and put back at the end for the tests that follow.
    const QString sheet = qApp->styleSheet();
    const QPalette palette = QApplication::palette();
    {
        SettingsStore store(dir.filePath("desktop.json"));
        Themes::ThemeSwitcher::Follow(qApp, &store);
        SettingsViewModel vm(&store);
        SettingsWindow window(&vm, &owner);
        std::optional<Styles::ThemeVariant> variantAtClose;
        // The theme in force is recorded at the moment the dialog finishes. Checking it after the
        // result arrives would not show which of the two came first.
        QObject::connect(&window, &QDialog::finished, [&] { variantAtClose = Styles::TarnwickStyles::Current(); });
        // The dialog runs as a task beside the test, so the test can go on to press keys; the
        // answer is collected later through `shown`.
        auto shown = Testing::Start(window.ShowModalAsync());
        ASSERT_TRUE(Testing::WaitUntil([&] { return window.isVisible(); }));

        // Position 1 in the list is Dark.
        window.ThemeBox()->setCurrentIndex(1);
        // Enter in a text box presses the default button, Save.
        window.RulesBox()->setFocus();
        QTest::keyClick(window.RulesBox(), Qt::Key_Return);

        EXPECT_EQ(shown.Result(), true);
        EXPECT_EQ(variantAtClose, Styles::ThemeVariant::Dark);
        EXPECT_EQ(store.Current().Theme, ThemeChoice::Dark);
        // Enter must not have reached the Browse button, which would have opened a file picker.
        EXPECT_TRUE(Testing::VisibleWindows<QFileDialog>().isEmpty());
    }
    QApplication::setPalette(palette);
    qApp->setStyleSheet(sheet);
}

// Escape answers false, and the typed text reaches neither the store nor the disk.
TEST_F(SettingsWindowTest, EscapeCancelsWithoutSaving)
{
    SettingsStore store(dir.filePath("desktop.json"));
    SettingsViewModel vm(&store);
    SettingsWindow window(&vm, &owner);
    auto shown = Testing::Start(window.ShowModalAsync());
    ASSERT_TRUE(Testing::WaitUntil([&] { return window.isVisible(); }));
    window.TenantBox()->setFocus();
    QTest::keyClicks(window.TenantBox(), "typed");
    QTest::keyClick(window.TenantBox(), Qt::Key_Escape);
    EXPECT_EQ(shown.Result(), false);
    EXPECT_FALSE(QFile::exists(store.Path()));
    EXPECT_EQ(store.Current(), DesktopSettings{});
}

TEST_F(SettingsWindowTest, TheErrorLineGrowsTheDialogWhichStaysOpen)
{
    SettingsStore store(dir.filePath("desktop.json"));
    SettingsViewModel vm(&store);
    SettingsWindow window(&vm, &owner);
    auto shown = Testing::Start(window.ShowModalAsync());
    ASSERT_TRUE(Testing::WaitUntil([&] { return window.isVisible(); }));
    Testing::PumpEvents();
    // Measured only after the events have run, since a height taken before the layout settles
    // would make the later comparison meaningless.
    const int before = window.height();

    window.RulesBox()->setText(dir.filePath("missing.json"));
    ASSERT_TRUE(Testing::ClickButton(&window, "Save"));
    Testing::PumpEvents();

    EXPECT_TRUE(window.ErrorText()->isVisible());
    EXPECT_EQ(window.ErrorText()->text(), "Rules file not found: " + dir.filePath("missing.json"));
    // The dialog must grow by at least the height of the error line, so that the line does not
    // squeeze the fields above it.
    EXPECT_GE(window.height(), before + window.ErrorText()->height());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(shown.IsDone());
    window.close();
    // Closing the window gives no answer at all, which differs from true after Save and false
    // after Cancel or Escape.
    EXPECT_EQ(shown.Result(), std::nullopt);
}

TEST_F(SettingsWindowTest, BrowsePutsThePickedFileIntoTheRulesBox)
{
    const QString rules = dir.filePath("tarnwick.json");
    {
        QFile file(rules);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SettingsStore store(dir.filePath("desktop.json"));
    SettingsViewModel vm(&store);
    SettingsWindow window(&vm, &owner);
    window.show();
    ASSERT_TRUE(Testing::ClickButton(&window, "Browse..."));
    auto* picker = Testing::FindDialog<QFileDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), "Choose a tarnwick.json rules file");
    EXPECT_EQ(picker->nameFilters(), QStringList{"Rules file (*.json)"});
    // The picker's answer, as the platform's dialog gives it back.
    Q_EMIT picker->urlsSelected({QUrl::fromLocalFile(rules)});
    picker->close();
    Testing::PumpEvents();
    EXPECT_EQ(vm.RulesFile.Get(), rules);
    EXPECT_EQ(window.RulesBox()->text(), rules);

    // A cancelled picker, or an answer without a local path, changes nothing.
    ASSERT_TRUE(Testing::ClickButton(&window, "Browse..."));
    picker = Testing::FindDialog<QFileDialog>();
    ASSERT_NE(picker, nullptr);
    // A web address has no local path: toLocalFile gives empty text for it. The earlier choice
    // must stay rather than be overwritten with nothing.
    Q_EMIT picker->urlsSelected({QUrl(QStringLiteral("https://example.com/rules.json"))});
    picker->reject();
    Testing::PumpEvents();
    EXPECT_EQ(vm.RulesFile.Get(), rules);
}

TEST_F(SettingsWindowTest, OpenLogsFolderMakesTheFolderAndOpensIt)
{
    // Has to exist before the click, so that it records the address the window asks to open.
    Testing::LinkCatcher links;
    SettingsStore store(dir.filePath("desktop.json"));
    SettingsViewModel vm(&store);
    SettingsWindow window(&vm, &owner);
    window.show();
    ASSERT_TRUE(Testing::ClickButton(&window, "Open logs folder"));
    Testing::PumpEvents();
    const QString logs = QDir(dir.path()).filePath("Tarnwick/logs");
    // The folder did not exist in the fresh temporary folder, so the click itself must have made
    // it.
    EXPECT_TRUE(QDir(logs).exists());
    EXPECT_EQ(links.Opened(), QList<QUrl>{QUrl::fromLocalFile(logs)});
}

TEST_F(SettingsWindowTest, TheKeyboardAloneWalksTheWindowAndEnterPressesTheFocusedButton)
{
    Testing::LinkCatcher links;
    SettingsStore store(dir.filePath("desktop.json"));
    SettingsViewModel vm(&store);
    SettingsWindow window(&vm, &owner);
    auto shown = Testing::Start(window.ShowModalAsync());
    // Tab and mnemonics work on the active window only, so visibility alone is not enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Tab from the first box to the last button, each stop named as a screen reader says it.
    QStringList stops;
    // Nine stops: the name is read first and Tab pressed after it, so the first entry is the box
    // focused on opening and the last is Cancel.
    for (int i = 0; i < 9; ++i) {
        QWidget* focused = window.focusWidget();
        ASSERT_NE(focused, nullptr);
        stops << Testing::SpokenName(QAccessible::queryAccessibleInterface(focused));
        Testing::PressKey(&window, Qt::Key_Tab);
    }
    EXPECT_EQ(stops, (QStringList{"Tenant", "Rules file", "Browse...", "Theme", "Use az login", "Write a diagnostics log", "Open logs folder",
                         "Save", "Cancel"}));

    // A label's mnemonic takes the focus to its box.
    Testing::PressKey(&window, Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(window.focusWidget(), window.ThemeBox());

    // "Open logs folder" focused, Enter: opens it, and the window stays.
    Testing::FindButton(&window, "Open logs folder")->setFocus();
    // Save is the default button, yet Enter must press the button that has the focus. Otherwise
    // this key would save and close the window.
    Testing::PressKey(&window, Qt::Key_Return);
    Testing::PumpEvents();
    EXPECT_EQ(links.Opened(), QList<QUrl>{QUrl::fromLocalFile(QDir(dir.path()).filePath("Tarnwick/logs"))});
    EXPECT_TRUE(window.isVisible());

    // Tab on to Cancel, Enter: cancels.
    Testing::PressKey(&window, Qt::Key_Tab);
    // Two steps are needed from "Open logs folder": the first Tab lands on Save, the second on
    // Cancel.
    Testing::PressKey(&window, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), Testing::FindButton(&window, "Cancel"));
    Testing::PressKey(&window, Qt::Key_Return);
    // False together with the missing settings file shows that Enter pressed Cancel and not the
    // default Save.
    EXPECT_EQ(shown.Result(), false);
    EXPECT_FALSE(QFile::exists(store.Path()));
}

} // namespace
} // namespace Tarnwick::Desktop::Views
