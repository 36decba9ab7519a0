// How the comparison view and its windows look, in the light and the dark theme: a
// selected object with marked lines and a long name cut with an ellipsis; a deploy with
// warnings and an error; the settings with mixed ticks; the pick window in both modes,
// with the SQL login and while listing. With TARNWICK_SCREENSHOTS naming a folder the
// images are kept there to be looked at.
#include "app/Views/ComparisonSettingsWindow.h"
#include "app/Views/ComparisonView.h"
#include "app/Views/DeployWindow.h"
#include "app/Views/DetailPane.h"
#include "app/Views/PickDatabaseWindow.h"
#include "app/Views/ResultListModel.h"
#include "support/schema/SchemaBuilder.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/ComparisonFixture.h"
#include "support/workspace/WorkspaceServices.h"
#include "workspace/ViewModels/ComparisonSettingsViewModel.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/ElidedLabel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using Tarnwick::Desktop::Styles::TarnwickStyles;
using Tarnwick::Desktop::Styles::ThemeVariant;

void Save(QWidget* widget, const QString& name)
{
    Testing::PumpEvents();
    Testing::SaveScreenshot(widget->grab().toImage(), name);
}

class WindowLook : public ::testing::TestWithParam<ThemeVariant> {
protected:
    void SetUp() override { TarnwickStyles::Apply(GetParam()); }
    void TearDown() override { TarnwickStyles::Apply(ThemeVariant::Light); }
    QString Suffix() const { return GetParam() == ThemeVariant::Dark ? QStringLiteral("-dark") : QStringLiteral("-light"); }
};

TEST_P(WindowLook, ComparisonViewWithSelectedObjectAndMarkedLines)
{
    Testing::ComparisonFixture fixture;
    const QString longName = QStringLiteral("dbo.") + QString(120, u'W') + QStringLiteral("_End");
    fixture.Show({Testing::Compared(SchemaObjectKind::Table, QStringLiteral("dbo.Customer"), ObjectState::Different,
                      QStringLiteral("CREATE TABLE [dbo].[Customer] (\n    [Id] int NOT NULL,\n    [Name] nvarchar(200) NULL, -- shown\n    [Fax] varchar(20) NULL\n)"),
                      QStringLiteral("CREATE TABLE [dbo].[Customer] (\n    [Id] int NOT NULL,\n    [Name] nvarchar(100) NULL, -- shown\n)")),
        Testing::Compared(SchemaObjectKind::Table, longName, ObjectState::OnlyInSource),
        Testing::Compared(SchemaObjectKind::View, QStringLiteral("dbo.OldView"), ObjectState::OnlyInTarget, std::nullopt,
            QStringLiteral("CREATE VIEW dbo.OldView AS SELECT 1 AS one"))});
    fixture.vm->Summary.Set(QStringLiteral("1 different, 1 only in the source, 1 only in the target, 0 the same. Tick the objects to deploy."));
    ComparisonView view(fixture.vm.get());
    view.resize(1280, 760);
    view.show();
    fixture.vm->SelectedEntry.Set(view.Results()->EntryAt(1));
    Save(&view, QStringLiteral("comparison-view") + Suffix());

    fixture.vm->SelectedEntry.Set(view.Results()->EntryAt(2));
    Testing::PumpEvents();
    auto* heading = static_cast<Tarnwick::Desktop::Views::ElidedLabel*>(view.Detail()->Name());
    EXPECT_TRUE(heading->ShownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(heading->text(), longName);
    Save(&view, QStringLiteral("comparison-view-long-name") + Suffix());
}

TEST_P(WindowLook, DeployWindowWithWarningsAndAnError)
{
    Testing::FakeWindows windows;
    DeployDefaults defaults;
    defaults.KeepScript = true;
    ViewModels::DeployChoicesViewModel choices(windows, QStringLiteral("Deploy 3 objects to SalesCopy on db2?"),
        QStringLiteral("The script changes 3 objects in 4 steps. Nothing has changed yet."),
        Core::SharedList<QString>(QList<QString>{QStringLiteral("Dropping column [dbo].[Customer].[Fax] loses its data."),
            QStringLiteral("Changing [dbo].[Customer].[Name] from nvarchar(200) to nvarchar(100) may cut values.")}),
        false, defaults, QStringLiteral("deploy-SalesCopy"));
    DeployWindow window(&choices);
    window.show();
    window.NameBox()->clear();
    const int before = window.height();
    window.DeployButton()->click();
    // The window manager answers the resize in its own time, more slowly on a busy machine.
    EXPECT_TRUE(Testing::WaitUntil([&] { return window.height() > before; })) << window.height() << " vs " << before;
    EXPECT_TRUE(window.ErrorText()->isVisible());
    Save(&window, QStringLiteral("deploy-window") + Suffix());
}

TEST_P(WindowLook, SettingsWithMixedTicks)
{
    using namespace Testing::SchemaBuilder;
    Testing::WorkspaceServices kit;
    kit.sql->Schemas = {
        {"Sales", DatabaseBuilder("sql01", "Sales").Tables({Table("dbo", "Customer"), Table("dbo", "Order"), Table("Staging", "Import")})},
        {"SalesCopy", DatabaseBuilder("sql01", "SalesCopy").Tables({Table("dbo", "Customer"), Table("dbo", "Invoice")})},
    };
    const auto side = [](const QString& database) {
        return Sql::SqlTarget{QStringLiteral("sql01"), database, Sql::SqlSignIn::Windows, false, std::nullopt};
    };
    ViewModels::ComparisonSettingsViewModel vm(kit.services, SavedComparison(side("Sales"), side("SalesCopy")), std::nullopt);
    ComparisonSettingsWindow window(&vm);
    window.show();
    ASSERT_TRUE(Testing::WaitUntil([&] { return vm.HasObjects.Get(); }));
    QListView* list = window.List();
    list->model()->setData(list->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    QCheckBox* allTicked = nullptr;
    for (QCheckBox* box : window.findChildren<QCheckBox*>())
        if (box->text().isEmpty())
            allTicked = box;
    ASSERT_NE(allTicked, nullptr);
    EXPECT_EQ(allTicked->checkState(), Qt::PartiallyChecked);
    Save(&window, QStringLiteral("comparison-settings-mixed") + Suffix());
}

TEST_P(WindowLook, PickDatabaseInBothModesWithTheSqlLoginAndWhileListing)
{
    Testing::WorkspaceServices kit;
    ViewModels::PickDatabaseViewModel vm(kit.services, QStringLiteral("Target: the database to bring in line with Sales"), std::nullopt);
    PickDatabaseWindow window(&vm);
    window.show();
    ASSERT_TRUE(Testing::WaitUntil([&] { return window.isVisible(); }));
    Save(&window, QStringLiteral("pick-azure") + Suffix());

    vm.IsAzure.Set(false);
    vm.UseSqlLogin.Set(true);
    vm.ServerName.Set(QStringLiteral("127.0.0.1,14330"));
    vm.UserName.Set(QStringLiteral("sample"));
    vm.Password.Set(QStringLiteral("Sample-Pa55!"));
    Save(&window, QStringLiteral("pick-by-name-sql-login") + Suffix());

    kit.sql->HoldUntilCanceled = true;
    vm.ListCommand()->Execute();
    ASSERT_TRUE(Testing::WaitUntil([&] { return vm.IsBusy.Get(); }));
    auto* use = Testing::FindButton(&window, "Use this database");
    ASSERT_NE(use, nullptr);
    EXPECT_FALSE(use->isEnabled());
    Save(&window, QStringLiteral("pick-listing") + Suffix());
    vm.ListCancelCommand()->Execute();
    EXPECT_TRUE(Testing::WaitUntil([&] { return !vm.IsBusy.Get(); }));
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowLook, ::testing::Values(ThemeVariant::Light, ThemeVariant::Dark),
    [](const ::testing::TestParamInfo<ThemeVariant>& info) { return info.param == ThemeVariant::Dark ? "Dark" : "Light"; });

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
