// Confirmation dialogs through the dialog service.
#include "desktop/Dialogs/DialogService.h"
#include "desktop/Views/ConfirmWindow.h"
#include "desktop/Views/StyleClass.h"
#include "support/widgets/WidgetTestKit.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace Tarnwick::Desktop::Dialogs {
namespace {

using Views::ConfirmWindow;

TEST(ConfirmDialog, WithoutAnOwnerTheAnswerIsNoAndNothingOpens)
{
    DialogService service([]() -> QWidget* { return nullptr; });
    auto answer = Testing::Start(service.ConfirmAsync(QStringLiteral("Remove?"), QStringLiteral("Detail")));
    EXPECT_TRUE(answer.IsDone());
    EXPECT_FALSE(answer.Result());
    EXPECT_TRUE(Testing::VisibleWindows<ConfirmWindow>().isEmpty());
}

TEST(ConfirmDialog, OnlyYesAnswersYes)
{
    QWidget owner;
    owner.resize(640, 480);
    owner.show();
    DialogService service([&owner]() -> QWidget* { return &owner; });

    struct Case {
        const char* name;
        void (*act)(ConfirmWindow*);
        bool answer;
    };
    const Case cases[] = {
        {"Yes", [](ConfirmWindow* w) { Testing::ClickButton(w, QStringLiteral("Yes")); }, true},
        {"No", [](ConfirmWindow* w) { Testing::ClickButton(w, QStringLiteral("No")); }, false},
        // Enter where the window put the focus: the safe answer.
        {"Enter", [](ConfirmWindow* w) { Testing::PressKey(w, Qt::Key_Return); }, false},
        // Tab to "Yes", Enter: the user chose that button.
        {"Tab to Yes, Enter",
            [](ConfirmWindow* w) {
                Testing::PressKey(w, Qt::Key_Backtab);
                Testing::PressKey(w, Qt::Key_Return);
            },
            true},
        {"Escape", [](ConfirmWindow* w) { QTest::keyClick(w, Qt::Key_Escape); }, false},
        {"the window frame", [](ConfirmWindow* w) { w->close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = Testing::Start(service.ConfirmAsync(QStringLiteral("Remove the comparison?"), QStringLiteral("It goes for good.")));
        ConfirmWindow* window = Testing::FindDialog<ConfirmWindow>();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), &owner);
        EXPECT_EQ(window->windowTitle(), "Tarnwick");
        EXPECT_EQ(window->width(), 480);
        EXPECT_EQ(window->QuestionText()->text(), "Remove the comparison?");
        EXPECT_EQ(window->DetailText()->text(), "It goes for good.");
        EXPECT_TRUE(Views::StyleClass::Has(window->DetailText(), "muted"));
        auto* yes = qobject_cast<QPushButton*>(Testing::FindButton(window, QStringLiteral("Yes")));
        auto* no = qobject_cast<QPushButton*>(Testing::FindButton(window, QStringLiteral("No")));
        ASSERT_TRUE(yes && no);
        EXPECT_TRUE(Views::StyleClass::Has(yes, "accent"));
        EXPECT_FALSE(yes->isDefault());
        EXPECT_TRUE(no->isDefault());
        c.act(window);
        EXPECT_EQ(answer.Result(), c.answer);
        Testing::PumpEvents();
    }
    EXPECT_TRUE(Testing::VisibleWindows<ConfirmWindow>().isEmpty());
}

TEST(ConfirmDialog, ClosingTheOwnerAnswersNo)
{
    auto* owner = new QWidget();
    owner->show();
    DialogService service([owner]() -> QWidget* { return owner; });
    auto answer = Testing::Start(service.ConfirmAsync(QStringLiteral("Q"), QStringLiteral("D")));
    ASSERT_NE(Testing::FindDialog<ConfirmWindow>(), nullptr);
    delete owner;
    EXPECT_FALSE(answer.Result());
}

} // namespace
} // namespace Tarnwick::Desktop::Dialogs
