// The deploy-script window: its texts, the user's four ways out and the title bar's,
// and Copy through a clipboard tool found on PATH (a stub here) or none.
#include "app/Views/ScriptWindow.h"
#include "app/Views/SqlLinesView.h"
#include "support/widgets/WidgetTestKit.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using Testing::ScopedEnvironment;

const QString HostileTitle = QStringLiteral("Deploy <img src=\"file:///etc/passwd\"> to <b>Target</b>");
const QString ScriptText = QStringLiteral("SET XACT_ABORT ON;\r\nGO\r\nCREATE TABLE [dbo].[T] (a INT);\r\nGO\r\n");

QLabel* Part(QWidget& window, const char* name)
{
    return window.findChild<QLabel*>(QString::fromLatin1(name));
}

TEST(ScriptWindowLayout, ShowsTitleNoteAndScriptAsTheyAre)
{
    ScriptWindow window(nullptr, HostileTitle, QStringLiteral("2 objects <i>ticked</i>."), ScriptText);
    EXPECT_EQ(window.windowTitle(), HostileTitle);
    for (const char* name : {"Heading", "Note", "Copied"})
        EXPECT_EQ(Part(window, name)->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(Part(window, "Heading")->text(), HostileTitle);
    EXPECT_EQ(Part(window, "Note")->text(), "2 objects <i>ticked</i>.");
    EXPECT_TRUE(Part(window, "Copied")->text().isEmpty());
    auto* lines = window.findChild<SqlLinesView*>(QStringLiteral("ScriptLines"));
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->Lines().size(), 5);
    EXPECT_EQ(lines->Lines()[2].Text(), "CREATE TABLE [dbo].[T] (a INT);");
    EXPECT_EQ(window.size(), QSize(980, 680));
    window.show();
    EXPECT_EQ(window.minimumSize(), QSize(600, 360));
    EXPECT_EQ(Testing::FindButton(&window, "Save as...")->toolTip(),
        "Write the whole script to a file, to review and run later. This only reads.");
    EXPECT_TRUE(qobject_cast<QPushButton*>(Testing::FindButton(&window, "Close"))->isDefault());

    // No script: an empty list, and the window works as ever.
    ScriptWindow empty;
    EXPECT_TRUE(empty.findChild<SqlLinesView*>(QStringLiteral("ScriptLines"))->Lines().isEmpty());
}

TEST(ScriptWindowResult, EachWayOutGivesItsAction)
{
    const struct {
        const char* what;
        std::function<void(ScriptWindow&)> act;
        std::optional<ScriptAction> result;
    } cases[] = {
        {"Save as...", [](ScriptWindow& w) { Testing::ClickButton(&w, "Save as..."); }, ScriptAction::Save},
        {"Deploy...", [](ScriptWindow& w) { Testing::ClickButton(&w, "Deploy..."); }, ScriptAction::Deploy},
        {"Close", [](ScriptWindow& w) { Testing::ClickButton(&w, "Close"); }, ScriptAction::Close},
        {"Escape", [](ScriptWindow& w) { Testing::PressKey(&w, Qt::Key_Escape); }, ScriptAction::Close},
        {"Enter in the script", [](ScriptWindow& w) {
             w.findChild<SqlLinesView*>()->setFocus();
             Testing::PressKey(&w, Qt::Key_Return);
         }, ScriptAction::Close},
        {"title bar", [](ScriptWindow& w) { w.close(); }, std::nullopt},
    };
    QWidget owner;
    owner.show();
    for (const auto& c : cases) {
        ScriptWindow window(&owner, QStringLiteral("Deploy"), QStringLiteral("note"), ScriptText);
        auto shown = Testing::Start(window.ShowModalAsync());
        ASSERT_EQ(Testing::FindDialog<ScriptWindow>(), &window) << c.what;
        c.act(window);
        EXPECT_EQ(shown.Result(), c.result) << c.what;
        EXPECT_FALSE(window.isVisible()) << c.what;
    }
}

TEST(ScriptWindowCopy, CopiesTheWholeScriptThroughTheToolOrSaysWhyNot)
{
    QTemporaryDir tools;
    QTemporaryDir empty;
    ASSERT_TRUE(tools.isValid() && empty.isValid());
    const QString copiedTo = tools.filePath(QStringLiteral("copied.txt"));
    QFile stub(tools.filePath(QStringLiteral("xclip")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    stub.write("#!/bin/sh\nexec /bin/cat > \"$TARNWICK_COPIED_TO\"\n");
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ScriptWindow window(nullptr, QStringLiteral("Deploy"), QStringLiteral("note"), ScriptText);
    window.show();
    // Part of one line is selected: Copy still takes the whole script.
    window.findChild<SqlLinesView*>()->Select({2, 0}, {2, 6});
    {
        ScopedEnvironment path("PATH", tools.path());
        ScopedEnvironment target("TARNWICK_COPIED_TO", copiedTo);
        for (int press = 0; press < 2; ++press) {
            QFile::remove(copiedTo);
            Testing::ClickButton(&window, "Copy");
            QFile copied(copiedTo);
            ASSERT_TRUE(copied.open(QIODevice::ReadOnly)) << "press " << press;
            EXPECT_EQ(QString::fromUtf8(copied.readAll()), ScriptText);
            EXPECT_EQ(Part(window, "Copied")->text(), "Copied.");
        }
    }
    {
        ScopedEnvironment path("PATH", empty.path());
        Testing::ClickButton(&window, "Copy");
        EXPECT_EQ(Part(window, "Copied")->text(), "No clipboard tool found. Install wl-clipboard (Wayland) or xclip (X11).");
    }
    EXPECT_TRUE(window.isVisible()) << "Copy never closes the window";
    EXPECT_FALSE(window.Result().has_value());
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
