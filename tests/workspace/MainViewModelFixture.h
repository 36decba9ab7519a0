#pragma once

// The main view model over the real services bundle: real stores in a temporary
// folder, a fake sign-in and secret store, scripted windows and yes/no answers, and a
// schema-only SQL service serving two small databases that differ.

#include "workspace/ComparisonStore.h"
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/ComparisonItemViewModel.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/MainViewModel.h"
#include "workspace/ViewModels/ObjectGroupViewModel.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"

#include "assistant/AssistantService.h"
#include "desktop/Dialogs/DialogService.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "support/core/FakeSecretStore.h"
#include "support/schema/SchemaBuilder.h"
#include "support/widgets/FakeSignIn.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/FakeSqlService.h"
#include "support/workspace/FakeWindows.h"
#include "support/workspace/WorkspaceServices.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Texts in failure messages as text, not as lists of code units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

class MainViewModelFixture : public ::testing::Test {
protected:
    static Sql::SqlTarget Side(const QString& server, const QString& database,
                               Sql::SqlSignIn signIn = Sql::SqlSignIn::Windows,
                               std::optional<QString> user = std::nullopt)
    {
        Sql::SqlTarget target;
        target.Server = server;
        target.Database = database;
        target.SignIn = signIn;
        target.UserName = std::move(user);
        return target;
    }

    // Sales (the source) and SalesCopy (the target): dbo.Customer differs, dbo.Report
    // differs only in a comment, dbo.Order is only in the source, dbo.Old only in the
    // target, and a view in the schema "sales" is also called Customer.
    void ServeSampleDatabases()
    {
        using namespace Testing::SchemaBuilder;
        sql->Add("Sales", Database("sql01", "Sales")
                              .Schemas({SchemaNamed("dbo"), SchemaNamed("sales")})
                              .Tables({Table("dbo", "Customer").Columns({Column("Id"), Column("Name", "nvarchar(50)")}),
                                       Table("dbo", "Order").Columns({Column("Id")})})
                              .Views({View("sales", "Customer", QStringLiteral("CREATE VIEW sales.Customer AS SELECT 2 AS x"))})
                              .Routines({Procedure("dbo", "Report", QStringLiteral("CREATE PROCEDURE dbo.Report AS SELECT 1 -- new"))})
                              .Build());
        sql->Add("SalesCopy", Database("sql02", "SalesCopy")
                                  .Schemas({SchemaNamed("dbo"), SchemaNamed("sales")})
                                  .Tables({Table("dbo", "Customer").Columns({Column("Id")}),
                                           Table("dbo", "Old").Columns({Column("Id")})})
                                  .Views({View("sales", "Customer", QStringLiteral("CREATE VIEW sales.Customer AS SELECT 1 AS x"))})
                                  .Routines({Procedure("dbo", "Report", QStringLiteral("CREATE PROCEDURE dbo.Report AS SELECT 1 -- old"))})
                                  .Build());
    }

    // The differing row of that name in the comparison.
    static ObjectResultViewModel* Row(ComparisonViewModel& comparison, const QString& name)
    {
        for (ObjectGroupViewModel* group : comparison.Groups())
            for (ObjectResultViewModel* row : group->Rows())
                if (row->Name() == name)
                    return row;
        ADD_FAILURE() << "no row " << qPrintable(name);
        return nullptr;
    }

    // The names of the ticked rows, in list order.
    static QStringList TickedNames(const ComparisonViewModel& comparison)
    {
        QStringList names;
        for (const DeployObject& object : comparison.Ticked())
            names << object.Name;
        return names;
    }

    // Each question asked, as "question|detail".
    QStringList Asked() const
    {
        QStringList asked;
        for (const QStringList& question : dialogs.Asked)
            asked << question.join(u'|');
        return asked;
    }

    void Start() { main = std::make_unique<MainViewModel>(services); }

    // Selects the entry and waits for the compare that starts.
    ComparisonViewModel& SelectAndCompare(int index)
    {
        main->SetSelected(main->Comparisons()[index]);
        return WaitForCompare();
    }

    ComparisonViewModel& WaitForCompare()
    {
        EXPECT_NE(main->Current(), nullptr);
        EXPECT_TRUE(Testing::WaitUntil([this] { return !main->Current()->CompareCommand()->IsRunning(); }));
        return *main->Current();
    }

    // The stores, sign-in, dialogs and windows of the shared kit; the SQL service here
    // serves schemas built by the test and can be slowed down or made to fail.
    Testing::WorkspaceServices kit;
    QTemporaryDir& folder = kit.folder;
    Tarnwick::Desktop::Settings::SettingsStore& settings = kit.settings;
    Tarnwick::Desktop::ViewModels::AccountViewModel& account = kit.account;
    Testing::FakeSecretStore& secrets = kit.secrets;
    Assistant::AssistantService& assistant = kit.assistant;
    ComparisonStore& store = kit.store;
    Testing::ScriptedDialogs& dialogs = kit.dialogs;
    Testing::FakeWindows& windows = kit.windows;
    Sql::SqlPasswords& passwords = kit.passwords;
    std::shared_ptr<Testing::FakeSqlService> sql = std::make_shared<Testing::FakeSqlService>();
    SchemaCompareServices services{[this](std::shared_ptr<Core::Identity::TokenCredential>) { return sql; },
                                   account, assistant, settings, store, dialogs, windows, passwords};
    std::unique_ptr<MainViewModel> main;
    const SavedComparison sales{Side("sql01", "Sales"), Side("sql02", "SalesCopy")};
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
