// Every window on the screen it opens on, in the light and the dark theme: the main
// window with a comparison on show, and over it the script, password, options,
// comparison settings, settings, pick-database and deploy windows, each with long
// content. A window's frame lies within the screen's working area and its buttons are on
// screen; wrapped texts are not cut. The Xvfb runs give it a large screen without a
// window manager, and under openbox (TARNWICK_WINDOW_MANAGER set), which frames every
// window with a title bar and borders, a 1366 by 768 screen and a 1600 by 1000 one at
// scale 2: there each window is judged with its frame, once the window manager has drawn
// it. With TARNWICK_SCREENSHOTS naming a folder the images are kept there to be looked
// at (under a window manager, the whole screen with the frames).
#include "app/Views/ComparisonSettingsWindow.h"
#include "app/Views/ComparisonView.h"
#include "app/Views/DeployWindow.h"
#include "app/Views/MainWindow.h"
#include "app/Views/OptionsWindow.h"
#include "app/Views/PasswordWindow.h"
#include "app/Views/PickDatabaseWindow.h"
#include "app/Views/ScriptWindow.h"
#include "assistant/ui/AssistantDock.h"
#include "assistant/ui/AssistantWindow.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/ViewModels/SettingsViewModel.h"
#include "desktop/Views/MenuKeys.h"
#include "desktop/Views/SettingsWindow.h"
#include "desktop/Views/StatusBar.h"
#include "support/schema/SchemaBuilder.h"
#include "support/widgets/ScreenshotKit.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"
#include "workspace/ViewModels/ComparisonSettingsViewModel.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"
#include "workspace/ViewModels/MainViewModel.h"
#include "workspace/ViewModels/OptionsViewModel.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

namespace T = Tarnwick::Testing;
using Tarnwick::Desktop::Styles::ThemeVariant;

const QString LongServer = QStringLiteral("sales-reporting-replica-02.westeurope.database.windows.net,1433");

QString Describe(const QRect& r)
{
    return QStringLiteral("%1x%2 at (%3,%4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// A button that scrolls with its content may lie outside the window's view for now.
bool Scrolls(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(up))
            return true;
    return false;
}

bool UnderWindowManager()
{
    return qEnvironmentVariableIsSet("TARNWICK_WINDOW_MANAGER");
}

// Where the frame that the window manager drew around the window lies, and its widths:
// as the platform window last heard from the window manager (a widget's frameGeometry()
// learns a frame only with the window's next move or resize).
QRect FrameGeometry(const QWidget* window)
{
    return window->windowHandle() ? window->windowHandle()->frameGeometry() : window->frameGeometry();
}

QMargins FrameOf(const QWidget* window)
{
    return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

// Under a window manager a window is judged with its frame: once it has one, once the
// window manager has put it on the screen, and once the window has answered both.
void WaitForFrame(QWidget* window)
{
    if (!UnderWindowManager())
        return;
    // A window manager on a busy machine (CI runs many of these at once) may take
    // seconds to frame a window; the waits end as soon as it has.
    constexpr std::chrono::seconds patience{30};
    EXPECT_TRUE(T::WaitUntil([window] { return FrameOf(window).top() > 0; }, patience))
        << "the window manager drew no title bar over " << window->windowTitle().toStdString();
    EXPECT_TRUE(T::WaitUntil([window] { return window->windowHandle() && window->windowHandle()->isExposed(); }, patience))
        << window->windowTitle().toStdString() << " never came on the screen";
    T::PumpEvents(10);
}

// The picture as the user sees it: under a window manager the whole screen, frames and all.
QImage Picture(QWidget* window)
{
    if (!UnderWindowManager())
        return T::GrabSettled(window);
    T::PumpEvents();
    return window->screen()->grabWindow(0).toImage();
}

// The frame within the working area, every button outside a scrolled area within the
// window; then the picture.
void ExpectOnScreen(QWidget* window, const QString& name)
{
    WaitForFrame(window);
    T::PumpEvents();
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = FrameGeometry(window);
    EXPECT_TRUE(area.contains(frame)) << name.toStdString() << ": the frame " << Describe(frame).toStdString()
                                      << " leaves the working area " << Describe(area).toStdString();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->window() != window || Scrolls(button, window))
            continue;
        const QRect at(button->mapTo(window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(window->rect().contains(at)) << name.toStdString() << ": \"" << button->text().toStdString()
                                                 << "\" at " << Describe(at).toStdString() << " is cut off by the window of "
                                                 << window->width() << "x" << window->height();
    }
    T::SaveScreenshot(Picture(window), name);
}

// The status bar, its message and the assistant's toggle lie whole within the window and
// on the screen.
void ExpectStatusBarWhole(MainWindow* main, const QString& name)
{
    const QRect area = main->screen()->availableGeometry();
    auto* bar = main->Bar();
    ASSERT_TRUE(bar->isVisible()) << name.toStdString();
    EXPECT_GE(bar->height(), bar->minimumSizeHint().height()) << name.toStdString() << ": the status bar is squeezed";
    for (QWidget* part : {static_cast<QWidget*>(bar), static_cast<QWidget*>(bar->MessageText()),
                          static_cast<QWidget*>(main->AssistantToggle())}) {
        const QRect inWindow(part->mapTo(main, QPoint(0, 0)), part->size());
        const QRect onScreen(part->mapToGlobal(QPoint(0, 0)), part->size());
        EXPECT_TRUE(main->rect().contains(inWindow)) << name.toStdString() << ": " << part->metaObject()->className()
                                                     << " at " << Describe(inWindow).toStdString() << " is cut off by the window";
        EXPECT_TRUE(area.contains(onScreen)) << name.toStdString() << ": " << part->metaObject()->className() << " at "
                                             << Describe(onScreen).toStdString() << " leaves the working area "
                                             << Describe(area).toStdString();
    }
}

// A wrapped text shows all its lines.
void ExpectWhole(QWidget* text, const QString& name)
{
    ASSERT_TRUE(text->hasHeightForWidth()) << name.toStdString();
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << name.toStdString() << ": cut at the bottom";
}

class ScreenFit : public ::testing::TestWithParam<ThemeVariant> {
protected:
    void SetUp() override
    {
        using namespace Testing::SchemaBuilder;
        theme_ = std::make_unique<T::ScopedTheme>(GetParam());
        kit_.sql->Schemas = {
            {"Sales", DatabaseBuilder("sql01", "Sales").Tables({Table("dbo", "Customer"), Table("dbo", "Order"),
                                                                Table("Staging", "Import")})},
            {"SalesCopy", DatabaseBuilder("sql01", "SalesCopy").Tables({Table("dbo", "Customer"), Table("dbo", "Invoice")})},
        };
        kit_.store.Save(SavedComparison(Side("Sales"), Side("SalesCopy")));
        vm_ = std::make_unique<ViewModels::MainViewModel>(kit_.services);
        main_ = std::make_unique<MainWindow>();
        Tarnwick::Desktop::Views::MenuKeys::Attach(main_.get());
        main_->SetViewModel(vm_.get());
        main_->show();
        ASSERT_TRUE(T::WaitUntil([&] { return main_->isVisible(); }));
    }
    void TearDown() override
    {
        main_.reset();
        vm_.reset();
        theme_.reset();
    }

    static Sql::SqlTarget Side(const QString& database)
    {
        return Sql::SqlTarget{LongServer, database, Sql::SqlSignIn::Windows, false, std::nullopt};
    }
    QString Name(const char* window) const
    {
        return QStringLiteral("fit-") + QLatin1String(window) + (GetParam() == ThemeVariant::Dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
    }

    std::unique_ptr<T::ScopedTheme> theme_;
    T::WorkspaceServices kit_;
    std::unique_ptr<ViewModels::MainViewModel> vm_;
    std::unique_ptr<MainWindow> main_;
};

TEST_P(ScreenFit, TheMainWindowOpensOnItsScreenAndShrinksToFitIt)
{
    vm_->SetSelected(vm_->Comparisons().At(0));
    ASSERT_NE(vm_->Current(), nullptr);
    ASSERT_TRUE(T::WaitUntil([&] { return !vm_->Current()->IsBusy.Get() && vm_->Current()->HasObjects.Get(); }));
    // The window with its frame fits the working area: the room for its own area is what
    // the frame leaves.
    WaitForFrame(main_.get());
    const QMargins frame = FrameOf(main_.get());
    const QRect area = main_->screen()->availableGeometry();
    const QSize room = area.size().shrunkBy(frame);
    EXPECT_EQ(main_->size(), QSize(MainWindow::OpeningWidth, MainWindow::OpeningHeight).boundedTo(room));
    EXPECT_EQ(main_->minimumSize(), QSize(MainWindow::MinimumWidth, MainWindow::MinimumHeight).boundedTo(room));
    // Centred by its frame where the screen has room around it.
    const QRect framed = FrameGeometry(main_.get());
    if (framed.width() < area.width()) {
        EXPECT_LE(std::abs(framed.center().x() - area.center().x()), 1) << Describe(framed).toStdString();
    }
    if (framed.height() < area.height()) {
        EXPECT_LE(std::abs(framed.center().y() - area.center().y()), 1) << Describe(framed).toStdString();
    }
    ExpectOnScreen(main_.get(), Name("main"));
    // A deploy's outcome in the status bar, beside the assistant's toggle: whole.
    vm_->Current()->Message.Set(QStringLiteral(
        "Deployed to SalesCopy: 41 objects in 56 steps. Backed it up first to SalesCopy-20250101-1200.bak. Kept its "
        "script in /home/someone/Documents/Tarnwick/Quillfen/Scripts/deploy-SalesCopy.sql."));
    T::PumpEvents();
    EXPECT_TRUE(main_->Bar()->MessageText()->text().startsWith(QStringLiteral("Deployed to SalesCopy")))
        << main_->Bar()->MessageText()->text().toStdString();
    ExpectStatusBarWhole(main_.get(), Name("main"));
    ExpectOnScreen(main_.get(), Name("main-deployed"));
    // The comparison on show lies in the window, or its columns scroll to what is not.
    auto* scroller = main_->findChild<QScrollArea*>(QStringLiteral("BodyScroller"));
    ASSERT_NE(scroller, nullptr);
    const QRect shown(main_->Shown()->mapTo(scroller->viewport(), QPoint(0, 0)), main_->Shown()->size());
    const QRect seen = scroller->viewport()->rect();
    EXPECT_LE(shown.right() - seen.right(), scroller->horizontalScrollBar()->maximum()) << "beyond the right edge";
    EXPECT_LE(shown.bottom() - seen.bottom(), scroller->verticalScrollBar()->maximum()) << "beyond the bottom";
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum() > 0, main_->width() < MainWindow::MinimumWidth)
        << "the columns scroll only on a screen narrower than the window's least width";

    // Shrunk as far as it goes, it still lies on the screen with its status bar.
    main_->resize(main_->minimumSize());
    T::PumpEvents();
    EXPECT_EQ(main_->size(), main_->minimumSize());
    ExpectOnScreen(main_.get(), Name("main-smallest"));
    ExpectStatusBarWhole(main_.get(), Name("main-smallest"));

    // With the assistant's dock open the columns still share the window's width: none
    // scrolls out of sight unless the screen is narrower than the window's least width.
    main_->resize(main_->minimumSize().expandedTo(QSize(MainWindow::MinimumWidth, 0)).boundedTo(room));
    vm_->ShowAssistant.Set(true);
    T::PumpEvents();
    ASSERT_TRUE(main_->Dock()->isVisible());
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum() > 0, main_->width() < MainWindow::MinimumWidth);
    ExpectOnScreen(main_.get(), Name("main-assistant"));
}

TEST_P(ScreenFit, EveryDialogOpensWithinTheScreenWithItsButtonsOnIt)
{
    using Tarnwick::Desktop::Views::FrameDialog;
    QString script;
    for (int i = 0; i < 200; ++i)
        script += QStringLiteral("ALTER TABLE [dbo].[Customer] ADD [Column%1] nvarchar(200) NULL; -- added\nGO\n").arg(i);
    ViewModels::OptionsViewModel options(QStringLiteral("Options for Sales on ") + LongServer, OptionMap());
    Tarnwick::Desktop::ViewModels::SettingsViewModel settings(&kit_.settings);
    settings.RulesFile.Set(QStringLiteral("/home/someone/projects/reporting/tarnwick.json"));
    ViewModels::ComparisonSettingsViewModel comparison(kit_.services, SavedComparison(Side("Sales"), Side("SalesCopy")),
                                                       std::nullopt);
    ViewModels::PickDatabaseViewModel pick(kit_.services, QStringLiteral("Target: the database to bring in line with Sales"),
                                           std::nullopt);
    DeployDefaults defaults;
    defaults.KeepScript = true;
    QList<QString> warnings;
    for (int i = 0; i < 8; ++i)
        warnings.append(QStringLiteral("Dropping column [dbo].[Customer].[Fax%1] loses its data.").arg(i));
    ViewModels::DeployChoicesViewModel deploy(kit_.windows, QStringLiteral("Deploy 3 objects to SalesCopy on ") + LongServer + u'?',
                                              QStringLiteral("The script changes 3 objects in 4 steps. Nothing has changed yet."),
                                              Core::SharedList<QString>(warnings), false, defaults,
                                              QStringLiteral("deploy-SalesCopy"));

    const struct {
        const char* name;
        std::function<QWidget*(QWidget* owner)> make;
        std::function<void(QWidget*)> then;
    } windows[] = {
        {"script", [&](QWidget* owner) {
             return new ScriptWindow(owner, QStringLiteral("Deploy script for Sales to SalesCopy"),
                                     QStringLiteral("3 objects ticked. Nothing has changed yet."), script);
         }, nullptr},
        {"password", [&](QWidget* owner) {
             return new PasswordWindow(owner, LongServer, QStringLiteral("deploy_user"),
                                       QStringLiteral("Login failed for user 'deploy_user' on ") + LongServer + u'.');
         }, [](QWidget* window) {
             ExpectWhole(window->findChild<QLabel*>(QStringLiteral("Heading")), QStringLiteral("the heading"));
             ExpectWhole(window->findChild<QLabel*>(QStringLiteral("Reason")), QStringLiteral("the reason"));
         }},
        {"options", [&](QWidget* owner) { return new OptionsWindow(owner, &options); }, [](QWidget* window) {
             for (QCheckBox* tick : static_cast<OptionsWindow*>(window)->Ticks())
                 ExpectWhole(tick, tick->text());
         }},
        {"comparison-settings", [&](QWidget* owner) { return new ComparisonSettingsWindow(&comparison, owner); }, nullptr},
        {"settings", [&](QWidget* owner) { return new Tarnwick::Desktop::Views::SettingsWindow(&settings, owner); }, nullptr},
        {"pick", [&](QWidget* owner) {
             pick.IsAzure.Set(false);
             pick.UseSqlLogin.Set(true);
             pick.ServerName.Set(LongServer);
             pick.UserName.Set(QStringLiteral("deploy_user"));
             pick.Password.Set(QStringLiteral("secret"));
             return new PickDatabaseWindow(&pick, owner);
         }, [&](QWidget*) {
             QStringList names;
             for (int i = 0; i < 30; ++i)
                 names.append(QStringLiteral("Reporting%1").arg(i));
             kit_.sql->ServerDatabases = names;
             Core::WaitFor(pick.ListCommand()->ExecuteAsync());
             EXPECT_EQ(pick.Choices().Count(), 30);
         }},
        {"deploy", [&](QWidget* owner) { return new DeployWindow(&deploy, owner); }, [](QWidget* window) {
             // A kept copy without a name: the error line shows too.
             static_cast<DeployWindow*>(window)->NameBox()->clear();
             static_cast<DeployWindow*>(window)->DeployButton()->click();
         }},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<QWidget> window(w.make(main_.get()));
        window->show();
        ASSERT_TRUE(T::WaitUntil([&] { return window->isVisible(); }));
        if (w.then)
            w.then(window.get());
        ExpectOnScreen(window.get(), Name(w.name));
        if (auto* dialog = qobject_cast<FrameDialog*>(window.get()); dialog && dialog->DefaultButton()) {
            EXPECT_TRUE(dialog->DefaultButton()->isVisible());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ScreenFit, ::testing::Values(ThemeVariant::Light, ThemeVariant::Dark),
                         [](const ::testing::TestParamInfo<ThemeVariant>& info) {
                             return info.param == ThemeVariant::Dark ? "Dark" : "Light";
                         });

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
