// The deploy window: what it shows of the choices, and that no key starts a deploy.
#include "app/Views/CappedScrollArea.h"
#include "app/Views/DeployWindow.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"

#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/FakeWindows.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using ViewModels::DeployChoicesViewModel;

struct Deploy {
    explicit Deploy(QList<QString> warnings = {}, bool canBackUp = true, DeployDefaults defaults = {})
        : choices(windows, QStringLiteral("Deploy to Sales on db1?"), QStringLiteral("Changes 3 objects in 3 steps."),
              Core::SharedList<QString>(std::move(warnings)), canBackUp, defaults, QStringLiteral("deploy-Sales"))
        , window(std::make_unique<DeployWindow>(&choices))
    {
        window->show();
        Testing::PumpEvents();
    }

    Testing::FakeWindows windows;
    DeployChoicesViewModel choices;
    std::unique_ptr<DeployWindow> window;
};

TEST(DeployWindow, EnterCancelsWhereverTheFocusIs)
{
    // Enter on the focused "Deploy" button too: no key may start a deploy.
    const struct {
        const char* focus;
        QWidget* (*widget)(DeployWindow&);
    } cases[] = {
        {"as opened", [](DeployWindow&) -> QWidget* { return nullptr; }},
        {"Deploy", [](DeployWindow& w) -> QWidget* { return w.DeployButton(); }},
        {"Name box", [](DeployWindow& w) -> QWidget* { return w.NameBox(); }},
        {"Compare again box", [](DeployWindow& w) -> QWidget* { return w.CompareAfterBox(); }},
    };
    for (const auto& c : cases) {
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(std::string(c.focus) + " key " + std::to_string(key));
            DeployDefaults keep;
            keep.KeepScript = true;
            keep.ScriptFolder = QStringLiteral("/tmp");
            Deploy deploy({}, true, keep);
            if (QWidget* focus = c.widget(*deploy.window))
                focus->setFocus();
            Testing::PumpEvents();
            Testing::PressKey(deploy.window.get(), key);
            Testing::PumpEvents();
            EXPECT_FALSE(deploy.window->isVisible());
            EXPECT_FALSE(deploy.choices.Confirmed());
            EXPECT_EQ(deploy.window->Result(), std::optional<bool>(false));
        }
    }
}

TEST(DeployWindow, CancelIsTheDefaultAndTheCancelButton)
{
    Deploy deploy;
    EXPECT_EQ(deploy.window->DefaultButton(), deploy.window->CancelButton());
    EXPECT_EQ(deploy.window->FrameDialog::CancelButton(), deploy.window->CancelButton());
    EXPECT_FALSE(deploy.window->DeployButton()->isDefault());
    EXPECT_EQ(deploy.window->width(), 640);
    EXPECT_EQ(deploy.window->windowTitle(), "Deploy to Sales on db1?");
}

TEST(DeployWindow, SpaceOnTheFocusedDeployButtonDeploys)
{
    Deploy deploy;
    deploy.window->DeployButton()->setFocus();
    Testing::PressKey(deploy.window.get(), Qt::Key_Space);
    Testing::PumpEvents();
    EXPECT_FALSE(deploy.window->isVisible());
    EXPECT_TRUE(deploy.choices.Confirmed());
}

TEST(DeployWindow, RefusedConfirmKeepsItOpenAndGrowsThenClearingTheCopyDeploys)
{
    DeployDefaults keep;
    keep.KeepScript = true;
    Deploy deploy({}, true, keep);
    deploy.window->NameBox()->setText(QString());
    deploy.window->FolderBox()->setText(QStringLiteral("   "));
    const int before = deploy.window->height();
    EXPECT_FALSE(deploy.window->ErrorText()->isVisible());

    deploy.window->DeployButton()->click();
    Testing::PumpEvents();
    EXPECT_TRUE(deploy.window->isVisible());
    EXPECT_FALSE(deploy.choices.Confirmed());
    EXPECT_TRUE(deploy.window->ErrorText()->isVisible());
    EXPECT_EQ(deploy.window->ErrorText()->text(), deploy.choices.Error.Get().value_or(QString()));
    EXPECT_FALSE(deploy.window->ErrorText()->text().isEmpty());
    EXPECT_GT(deploy.window->height(), before);

    deploy.window->KeepScriptBox()->click();
    deploy.window->DeployButton()->click();
    Testing::PumpEvents();
    EXPECT_FALSE(deploy.window->isVisible());
    EXPECT_TRUE(deploy.choices.Confirmed());
    EXPECT_EQ(deploy.window->Result(), std::optional<bool>(true));
}

TEST(DeployWindow, KeptCopyGridFollowsKeepScriptAndKeepsItsValues)
{
    DeployDefaults keep;
    keep.KeepScript = true;
    keep.ScriptFolder = QStringLiteral("/srv/scripts");
    Deploy deploy({}, true, keep);
    deploy.window->NameBox()->setText(QStringLiteral("before-release"));
    EXPECT_TRUE(deploy.window->NameBox()->isEnabled());
    EXPECT_TRUE(deploy.window->BrowseButton()->isEnabled());

    deploy.window->KeepScriptBox()->click();
    EXPECT_FALSE(deploy.choices.KeepScript.Get());
    for (QWidget* part : {static_cast<QWidget*>(deploy.window->NameBox()), static_cast<QWidget*>(deploy.window->FolderBox()),
             static_cast<QWidget*>(deploy.window->BrowseButton())})
        EXPECT_FALSE(part->isEnabled());
    EXPECT_EQ(deploy.window->NameBox()->text(), "before-release");
    EXPECT_EQ(deploy.window->FolderBox()->text(), "/srv/scripts");
    EXPECT_EQ(deploy.choices.ScriptName.Get(), "before-release");

    deploy.window->KeepScriptBox()->click();
    EXPECT_TRUE(deploy.window->NameBox()->isEnabled());
    EXPECT_EQ(deploy.window->NameBox()->text(), "before-release");
}

TEST(DeployWindow, BackUpBoxFollowsCanBackUp)
{
    DeployDefaults saved;
    saved.BackUp = true;
    for (bool canBackUp : {true, false}) {
        SCOPED_TRACE(canBackUp);
        Deploy deploy({}, canBackUp, saved);
        EXPECT_EQ(deploy.window->BackUpBox()->isEnabled(), canBackUp);
        EXPECT_EQ(deploy.window->BackUpBox()->isChecked(), deploy.choices.BackUp.Get());
        EXPECT_EQ(deploy.window->BackUpBox()->isChecked(), canBackUp);
        bool noteShown = false;
        for (QLabel* label : deploy.window->findChildren<QLabel*>())
            noteShown |= label->isVisible() && label->text() == deploy.choices.BackUpNote();
        EXPECT_TRUE(noteShown);
        deploy.window->CompareAfterBox()->click();
        EXPECT_EQ(deploy.choices.CompareAfter.Get(), deploy.window->CompareAfterBox()->isChecked());
    }
}

TEST(DeployWindow, WarningsTakeNoRoomWithoutAnyAndStopGrowingAt180)
{
    Deploy none;
    EXPECT_FALSE(none.window->Warnings()->isVisible());
    const int bare = none.window->height();

    Deploy one({QStringLiteral("Dropping column dbo.Customer.Fax loses its data.")});
    EXPECT_TRUE(one.window->Warnings()->isVisible());
    EXPECT_GT(one.window->height(), bare);
    EXPECT_LT(one.window->WarningList()->height(), 180);

    QList<QString> many;
    for (int i = 0; i < 40; ++i)
        many.append(QStringLiteral("Warning %1: <b>not bold</b> & kept as typed.").arg(i));
    Deploy lots(many);
    EXPECT_EQ(lots.window->WarningList()->height(), 180);
    EXPECT_TRUE(lots.window->WarningList()->verticalScrollBar()->isVisible());
    // Outside text stays plain and can be selected.
    auto* first = lots.window->WarningList()->widget()->findChild<QLabel*>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->textFormat(), Qt::PlainText);
    EXPECT_TRUE(first->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
