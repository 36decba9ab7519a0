// The pick-database window over its view model: what shows in each mode, closing when
// the pick is made, stopping the work when it closes, and keeping its centre as its
// height follows the content.
#include "app/Views/PickDatabaseWindow.h"

#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using ViewModels::PickDatabaseViewModel;

constexpr int Max = std::numeric_limits<int>::max();
constexpr int Min = std::numeric_limits<int>::min();

TEST(PickDatabaseWindowCentre, TheShiftIsHalfTheChangeInDevicePixelsRoundedHalfToEven)
{
    const struct {
        double scale;
        double change;
        int shift;
    } cases[] = {
        {2, 3, 3}, {1, 1, 0}, {1, 3, 2}, {1, 5, 2}, {1, -1, 0}, {1, -3, -2}, {1.5, 7, 5},
        {1, std::nan(""), 0}, {std::nan(""), 4, 0}, {1, 1e300, Max}, {1, -1e300, Min},
        {1, std::numeric_limits<double>::infinity(), Max}, {2, 4294967294.0, Max}, {2, -4294967296.0, Min},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PickDatabaseWindow::CentreShift(c.change, c.scale), c.shift) << c.scale << " x " << c.change;
}

TEST(PickDatabaseWindowCentre, TheTopNeverGoesAboveTheWorkingArea)
{
    const struct {
        int top;
        int shift;
        std::optional<int> areaTop;
        int result;
    } cases[] = {
        {300, 20, 0, 280}, {300, -20, 0, 320}, {10, 20, 0, 0}, {10, 20, 8, 8}, {10, 20, std::nullopt, -10},
        {Min, 1, std::nullopt, Min}, {Max, Min, std::nullopt, Max}, {Min + 5, Max, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PickDatabaseWindow::ShiftedTop(c.top, c.shift, c.areaTop), c.result) << c.top << " - " << c.shift;
}

class PickWindowTest : public ::testing::Test {
protected:
    Testing::WorkspaceServices kit;
    PickDatabaseViewModel vm{kit.services, QStringLiteral("Target: the database to bring in line with Sales"), std::nullopt};
    std::unique_ptr<PickDatabaseWindow> window = std::make_unique<PickDatabaseWindow>(&vm);

    void Show()
    {
        window->show();
        ASSERT_TRUE(Testing::WaitUntil([&] { return window->isVisible(); }));
        Testing::PumpEvents();
    }
    QWidget* Shown(const QString& placeholder) const
    {
        for (QLineEdit* box : window->findChildren<QLineEdit*>())
            if (box->placeholderText().startsWith(placeholder))
                return box;
        return nullptr;
    }
};

TEST_F(PickWindowTest, EachModeShowsItsOwnInputs)
{
    Show();
    EXPECT_EQ(window->windowTitle(), vm.Title);
    EXPECT_EQ(window->width(), 640);
    QWidget* server = Shown("Server, such as sqlhost, sqlhost\\instance or sales.database.windows.net");
    QWidget* login = Shown("Login, such as sa");
    auto* password = static_cast<QLineEdit*>(Shown("Password"));
    QWidget* database = Shown("Or type a database's name");
    ASSERT_TRUE(server && login && password && database);
    EXPECT_FALSE(server->isVisible());
    EXPECT_FALSE(database->isVisible());

    vm.IsAzure.Set(false);
    Testing::PumpEvents();
    EXPECT_TRUE(server->isVisible());
    EXPECT_TRUE(database->isVisible());
    EXPECT_FALSE(login->isVisible());
    EXPECT_FALSE(password->isVisible());
    vm.UseSqlLogin.Set(true);
    Testing::PumpEvents();
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setText(QStringLiteral("Pa55!"));
    EXPECT_EQ(vm.Password.Get(), "Pa55!");
    EXPECT_EQ(window->List()->maximumHeight(), 400);

    auto* use = qobject_cast<QPushButton*>(Testing::FindButton(window.get(), "Use this database"));
    ASSERT_NE(use, nullptr);
    // The typed name keeps the stack's spacing of 10 above the buttons.
    ASSERT_TRUE(Testing::WaitUntil([&] { return database->geometry().bottom() < use->y(); }));
    EXPECT_GE(use->y() - database->geometry().bottom() - 1, 10);
    EXPECT_TRUE(use->isEnabled());
    vm.IsBusy.Set(true);
    EXPECT_FALSE(use->isEnabled());
    vm.IsBusy.Set(false);
    EXPECT_TRUE(use->isEnabled());
    EXPECT_FALSE(use->isDefault());

    // The list and SelectedChoice follow each other; names stay plain text.
    vm.UseWindows.Set(true);
    vm.ServerName.Set(QStringLiteral("sql01"));
    kit.sql->ServerDatabases = {"<b>Sales</b>", "Stock"};
    Core::WaitFor(vm.ListCommand()->ExecuteAsync());
    QAbstractItemModel* model = window->List()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), "<b>Sales</b>");
    EXPECT_TRUE(model->index(0, 0).data(Qt::ToolTipRole).toString().contains("&lt;b&gt;Sales"));
    window->List()->setCurrentIndex(model->index(1, 0));
    EXPECT_EQ(vm.SelectedChoice.Get(), vm.Choices()[1]);
    vm.SelectedChoice.Set(vm.Choices()[0]);
    EXPECT_EQ(window->List()->currentIndex().row(), 0);
}

TEST_F(PickWindowTest, TheEyeIsOneTabAfterThePasswordAndSaysWhatPressingItDoes)
{
    vm.IsAzure.Set(false);
    vm.UseSqlLogin.Set(true);
    Show();
    auto* password = static_cast<QLineEdit*>(Shown("Password"));
    password->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(password, "Pa55!");
    const auto spoken = [] { return Testing::SpokenName(QAccessible::queryAccessibleInterface(QApplication::focusWidget())); };
    Testing::PressKey(window.get(), Qt::Key_Tab);
    EXPECT_EQ(spoken(), "Show the password");
    Testing::PressKey(window.get(), Qt::Key_Space);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(spoken(), "Hide the password");
    EXPECT_EQ(QApplication::focusWidget()->toolTip(), "Hide the password");
    Testing::PressKey(window.get(), Qt::Key_Space);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    Testing::PressKey(window.get(), Qt::Key_Tab);
    auto* next = qobject_cast<QCheckBox*>(QApplication::focusWidget());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->text(), "Remember the password in the system's secure store");
    EXPECT_EQ(vm.Password.Get(), "Pa55!");
}

TEST_F(PickWindowTest, SwitchingTheModeClearsTheOtherModesErrorAndTheListButtonKeepsItsWidth)
{
    Show();
    auto* list = qobject_cast<QPushButton*>(Testing::FindButton(window.get(), "List databases"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->width(), list->sizeHint().width()) << "no status yet";

    // Listing the account's databases without a sign-in, then naming a server instead.
    ASSERT_TRUE(Testing::ClickButton(window.get(), "List databases"));
    ASSERT_TRUE(Testing::WaitUntil([&] { return vm.Error.Get().has_value(); }));
    QLabel* error = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == *vm.Error.Get())
            error = label;
    ASSERT_NE(error, nullptr) << vm.Error.Get()->toStdString();
    EXPECT_TRUE(error->isVisible());
    ASSERT_TRUE(Testing::ClickButton(window.get(), "SQL Server by name"));
    Testing::PumpEvents();
    EXPECT_FALSE(vm.IsAzure.Get());
    EXPECT_EQ(vm.Error.Get(), std::nullopt);
    EXPECT_FALSE(error->isVisible());

    vm.ServerName.Set(QStringLiteral("sql01"));
    kit.sql->ServerDatabases = {"Sales"};
    ASSERT_TRUE(Testing::ClickButton(window.get(), "List databases"));
    ASSERT_TRUE(Testing::WaitUntil([&] { return !vm.IsBusy.Get() && vm.Choices().Count() == 1; }));
    Testing::PumpEvents();
    EXPECT_EQ(list->width(), list->sizeHint().width()) << "beside a status";
}

TEST_F(PickWindowTest, ClosesOnlyWhenThePickIsDone)
{
    Show();
    vm.RaisePropertyChanged(QStringLiteral("IsDone"));
    Testing::PumpEvents();
    EXPECT_TRUE(window->isVisible());
    vm.IsDone.Set(true);
    EXPECT_TRUE(Testing::WaitUntil([&] { return !window->isVisible(); }));
}

TEST_F(PickWindowTest, ClosingStopsAListingAndATest)
{
    kit.sql->HoldUntilCanceled = true;
    vm.IsAzure.Set(false);
    vm.ServerName.Set(QStringLiteral("sql01"));
    Show();
    ASSERT_TRUE(Testing::ClickButton(window.get(), "List databases"));
    ASSERT_TRUE(Testing::WaitUntil([&] { return kit.sql->Calls().contains("databases sql01"); }));
    ASSERT_TRUE(Testing::ClickButton(window.get(), "Cancel"));
    EXPECT_TRUE(Testing::WaitUntil([&] { return kit.sql->Calls().contains("stopped databases sql01"); }));
    EXPECT_FALSE(window->isVisible());

    PickDatabaseViewModel second(kit.services, QStringLiteral("t"), std::nullopt);
    second.IsAzure.Set(false);
    second.ServerName.Set(QStringLiteral("sql01"));
    second.DatabaseName.Set(QStringLiteral("Sales"));
    PickDatabaseWindow testing(&second);
    testing.show();
    ASSERT_TRUE(Testing::ClickButton(&testing, "Use this database"));
    ASSERT_TRUE(Testing::WaitUntil([&] { return kit.sql->Calls().contains("test Sales on sql01"); }));
    testing.close();  // the window frame's close button
    EXPECT_TRUE(Testing::WaitUntil([&] { return kit.sql->Calls().contains("stopped test Sales on sql01"); }));
    EXPECT_TRUE(Testing::WaitUntil([&] { return !second.PickCommand()->IsRunning(); }));
    EXPECT_EQ(second.Result, std::nullopt);
    EXPECT_EQ(second.Error.Get(), std::nullopt);
}

TEST_F(PickWindowTest, KeepsItsCentreAsItsHeightFollowsTheContent)
{
    // Before the window is on screen, a change of size moves nothing.
    window->move(40, 200);
    vm.IsAzure.Set(false);
    Testing::PumpEvents();
    EXPECT_EQ(window->pos(), QPoint(40, 200));
    vm.IsAzure.Set(true);

    Show();
    const QPoint before = window->pos();
    const int height = window->height();
    vm.IsAzure.Set(false);
    ASSERT_TRUE(Testing::WaitUntil([&] { return window->height() != height; }));
    const int grown = window->height() - height;
    ASSERT_GT(grown, 0);
    // The shift is in device pixels; the window is placed in device-independent ones.
    const double scale = window->devicePixelRatioF();
    const int shift = PickDatabaseWindow::CentreShift(grown, scale);
    EXPECT_EQ(window->x(), before.x());
    const double expected = std::max(before.y() * scale - shift, window->screen()->availableGeometry().top() * scale);
    EXPECT_NEAR(window->y(), expected / scale, 0.5);

    vm.IsAzure.Set(true);
    ASSERT_TRUE(Testing::WaitUntil([&] { return window->height() == height; }));
    EXPECT_NEAR(window->y(), before.y(), 1);

    // Near the top of the screen the window grows downwards instead.
    const int areaTop = window->screen()->availableGeometry().top();
    window->move(before.x(), areaTop + 2);
    Testing::PumpEvents();
    vm.IsAzure.Set(false);
    ASSERT_TRUE(Testing::WaitUntil([&] { return window->height() != height; }));
    EXPECT_EQ(window->y(), areaTop);
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
