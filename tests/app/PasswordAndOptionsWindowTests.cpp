// The password window (reason, heading, answers, the box emptied on every way out) and
// the options window (ticks two-way, Defaults, Confirmed only through OK).
#include "app/Views/OptionsWindow.h"
#include "app/Views/PasswordWindow.h"
#include "schema_compare/SchemaCompareOptions.h"
#include "support/widgets/WidgetTestKit.h"
#include "workspace/ViewModels/OptionsViewModel.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using ViewModels::OptionsViewModel;

QLineEdit* Box(QWidget& window)
{
    return window.findChild<QLineEdit*>(QStringLiteral("PasswordBox"));
}

TEST(PasswordWindowLayout, HeadingExactlyAsGivenAndReasonOnlyWhenNotBlank)
{
    const struct {
        std::optional<QString> reason;
        bool shown;
    } cases[] = {{std::nullopt, false}, {QString(""), false}, {QStringLiteral("   "), false},
                 {QStringLiteral("Login failed for user '<b>sa</b>'."), true}};
    for (const auto& c : cases) {
        PasswordWindow window(nullptr, QStringLiteral(" tcp:db.example,1433"), QStringLiteral("<img src=x>sa "), c.reason);
        auto* heading = window.findChild<QLabel*>(QStringLiteral("Heading"));
        auto* reason = window.findChild<QLabel*>(QStringLiteral("Reason"));
        EXPECT_EQ(window.windowTitle(), "SQL login password");
        EXPECT_EQ(heading->text(), "Password for <img src=x>sa  on  tcp:db.example,1433");
        EXPECT_EQ(heading->textFormat(), Qt::PlainText);
        EXPECT_EQ(reason->textFormat(), Qt::PlainText);
        EXPECT_EQ(!reason->isHidden(), c.shown) << c.reason.value_or("(none)").toStdString();
        if (c.shown) {
            EXPECT_EQ(reason->text(), *c.reason);
        }
        EXPECT_EQ(window.width(), 460);
    }
}

TEST(PasswordWindowLayout, MaskedWithBulletsAndARevealToggle)
{
    PasswordWindow window(nullptr, QStringLiteral("s"), QStringLiteral("u"), std::nullopt);
    QLineEdit* box = Box(window);
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    EXPECT_EQ(box->placeholderText(), "Password");
    EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), 0x2022);
    auto* reveal = box->findChild<QAction*>(QStringLiteral("RevealPassword"));
    ASSERT_NE(reveal, nullptr);
    reveal->toggle();
    EXPECT_EQ(box->echoMode(), QLineEdit::Normal);
    reveal->toggle();
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(window.findChild<QCheckBox*>(QStringLiteral("RememberBox"))->isChecked());
}

TEST(PasswordWindowLayout, TheEyeIsOneTabAfterTheBoxAndSaysWhatPressingItDoes)
{
    QWidget owner;
    owner.show();
    PasswordWindow window(&owner, QStringLiteral("db"), QStringLiteral("sa"), std::nullopt);
    auto asked = Testing::Start(window.AskAsync());
    ASSERT_EQ(Testing::FindDialog<PasswordWindow>(), &window);
    ASSERT_EQ(window.focusWidget(), Box(window));
    QTest::keyClicks(Box(window), "secret");
    const auto spoken = [&window] { return Testing::SpokenName(QAccessible::queryAccessibleInterface(window.focusWidget())); };
    Testing::PressKey(&window, Qt::Key_Tab);
    EXPECT_EQ(spoken(), "Show the password");
    EXPECT_EQ(window.focusWidget()->toolTip(), "Show the password");
    Testing::PressKey(&window, Qt::Key_Space);
    EXPECT_EQ(Box(window)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(spoken(), "Hide the password");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(window.focusWidget())->state().checked);
    Testing::PressKey(&window, Qt::Key_Space);
    EXPECT_EQ(Box(window)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(spoken(), "Show the password");
    Testing::PressKey(&window, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), window.findChild<QCheckBox*>(QStringLiteral("RememberBox")));
    Testing::PressKey(&window, Qt::Key_Escape);
    EXPECT_EQ(asked.Result(), std::nullopt);
}

TEST(PasswordWindowAnswer, OnlyOkWithAPasswordAnswersAndTheBoxIsAlwaysEmptied)
{
    const struct {
        const char* what;
        std::function<void(PasswordWindow&)> act;
        std::optional<SqlPasswordAnswer> answer;
    } cases[] = {
        {"typed and Enter", [](PasswordWindow& w) {
             QTest::keyClicks(Box(w), "p@ss word");
             Testing::PressKey(&w, Qt::Key_Return);
         }, SqlPasswordAnswer{"p@ss word", false}},
        {"Enter on empty, then typed and OK with Remember", [](PasswordWindow& w) {
             Testing::PressKey(&w, Qt::Key_Return);
             ASSERT_TRUE(w.isVisible()) << "an empty password does not close the window";
             EXPECT_EQ(w.focusWidget(), Box(w));
             QTest::keyClicks(Box(w), "secret");
             w.findChild<QCheckBox*>(QStringLiteral("RememberBox"))->setChecked(true);
             Testing::ClickButton(&w, "OK");
         }, SqlPasswordAnswer{"secret", true}},
        {"Escape after typing", [](PasswordWindow& w) {
             QTest::keyClicks(Box(w), "secret");
             Testing::PressKey(&w, Qt::Key_Escape);
         }, std::nullopt},
        {"Cancel after typing", [](PasswordWindow& w) {
             QTest::keyClicks(Box(w), "secret");
             Testing::ClickButton(&w, "Cancel");
         }, std::nullopt},
        {"title bar after typing", [](PasswordWindow& w) {
             QTest::keyClicks(Box(w), "secret");
             w.close();
         }, std::nullopt},
    };
    QWidget owner;
    owner.show();
    for (const auto& c : cases) {
        PasswordWindow window(&owner, QStringLiteral("db"), QStringLiteral("sa"), std::nullopt);
        auto asked = Testing::Start(window.AskAsync());
        ASSERT_EQ(Testing::FindDialog<PasswordWindow>(), &window) << c.what;
        EXPECT_EQ(window.focusWidget(), Box(window)) << "the box has the focus on open";
        c.act(window);
        EXPECT_EQ(asked.Result(), c.answer) << c.what;
        EXPECT_FALSE(window.isVisible()) << c.what;
        EXPECT_TRUE(Box(window)->text().isEmpty()) << c.what;
    }
}

TEST(PasswordWindowAnswer, OwnerClosedWhileAskingGivesNoAnswer)
{
    auto owner = std::make_unique<QWidget>();
    owner->show();
    auto* window = new PasswordWindow(owner.get(), QStringLiteral("db"), QStringLiteral("sa"), std::nullopt);
    auto asked = Testing::Start(window->AskAsync());
    ASSERT_EQ(Testing::FindDialog<PasswordWindow>(), window);
    QTest::keyClicks(Box(*window), "secret");
    owner.reset();
    EXPECT_EQ(asked.Result(), std::nullopt);
}

QStringList Texts(const QList<QCheckBox*>& ticks)
{
    QStringList texts;
    for (QCheckBox* tick : ticks)
        texts << tick->text();
    return texts;
}

TEST(OptionsWindowTicks, FollowTheViewModelBothWaysAndDefaultsResets)
{
    OptionsViewModel vm(QStringLiteral("Options for <b>Sales</b> to Sales_Test"), OptionMap());
    OptionsWindow window(nullptr, &vm);
    EXPECT_EQ(window.windowTitle(), vm.Title);
    auto* heading = window.findChild<QLabel*>(QStringLiteral("Heading"));
    EXPECT_EQ(heading->text(), vm.Title);
    EXPECT_EQ(heading->textFormat(), Qt::PlainText);
    EXPECT_EQ(window.width(), 820);

    QStringList expected;
    for (const auto& choice : SchemaCompareOptions::Choices())
        expected << choice.Text;
    ASSERT_EQ(Texts(window.Ticks()), expected);
    for (qsizetype i = 0; i < vm.Options().size(); ++i)
        EXPECT_EQ(window.Ticks()[i]->isChecked(), vm.Options()[i]->IsChecked.Get()) << i;

    window.show();
    QCheckBox* comments = window.Ticks()[1];
    ASSERT_FALSE(comments->isChecked());
    comments->click();
    EXPECT_TRUE(vm.Options()[1]->IsChecked.Get());
    vm.Options()[0]->IsChecked.Set(false);
    EXPECT_FALSE(window.Ticks()[0]->isChecked());

    Testing::ClickButton(&window, "Defaults");
    EXPECT_TRUE(window.isVisible()) << "Defaults does not close the window";
    for (qsizetype i = 0; i < vm.Options().size(); ++i)
        EXPECT_EQ(window.Ticks()[i]->isChecked(), vm.Options()[i]->Default) << i;
    EXPECT_FALSE(vm.Confirmed);
}

TEST(OptionsWindowClose, OnlyOkConfirms)
{
    const struct {
        const char* what;
        std::function<void(OptionsWindow&)> act;
        bool confirmed;
    } cases[] = {
        {"OK", [](OptionsWindow& w) { Testing::ClickButton(&w, "OK"); }, true},
        {"Enter", [](OptionsWindow& w) { Testing::PressKey(&w, Qt::Key_Return); }, true},
        {"Cancel", [](OptionsWindow& w) { Testing::ClickButton(&w, "Cancel"); }, false},
        {"Escape", [](OptionsWindow& w) { Testing::PressKey(&w, Qt::Key_Escape); }, false},
        {"title bar", [](OptionsWindow& w) { w.close(); }, false},
    };
    QWidget owner;
    owner.show();
    for (const auto& c : cases) {
        OptionsViewModel vm(QStringLiteral("Options"), OptionMap());
        OptionsWindow window(&owner, &vm);
        auto shown = Testing::Start(window.ShowModalAsync());
        ASSERT_EQ(Testing::FindDialog<OptionsWindow>(), &window) << c.what;
        window.Ticks()[2]->click();
        c.act(window);
        shown.Result();
        EXPECT_FALSE(window.isVisible()) << c.what;
        EXPECT_EQ(vm.Confirmed, c.confirmed) << c.what;
        EXPECT_TRUE(vm.Options()[2]->IsChecked.Get()) << "ticks change the view model even when cancelled";
    }
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
