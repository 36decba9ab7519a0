// How the frame's windows look and how they read to the keyboard and to a screen
// reader: each window is shown in the light and the dark theme and read back as an
// image. With TARNWICK_SCREENSHOTS naming a folder (the Xvfb run does) the images are
// also saved there for people to look at.
#include "desktop/Settings/SettingsStore.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "desktop/ViewModels/SettingsViewModel.h"
#include "desktop/Views/AboutWindow.h"
#include "desktop/Views/AccountMenu.h"
#include "desktop/Views/ConfirmWindow.h"
#include "desktop/Views/CrashWindow.h"
#include "desktop/Views/FrameDialog.h"
#include "desktop/Views/SettingsWindow.h"
#include "desktop/Views/StatusBar.h"
#include "desktop/Views/StyleClass.h"
#include "support/widgets/FakeSignIn.h"
#include "support/widgets/WidgetTestKit.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace Tarnwick;
using Desktop::Styles::TarnwickStyles;
using Desktop::Styles::ThemeVariant;
namespace Views = Desktop::Views;

namespace {

struct Variant {
    const char* name;
    ThemeVariant variant;
};
const Variant Variants[] = {{"light", ThemeVariant::Light}, {"dark", ThemeVariant::Dark}};

// Puts the theme back as the test found it.
class ThemeScope {
public:
    explicit ThemeScope(ThemeVariant variant)
        : sheet_(qApp->styleSheet())
        , palette_(QApplication::palette())
        , variant_(TarnwickStyles::Current())
    {
        TarnwickStyles::Apply(variant);
    }
    ~ThemeScope()
    {
        TarnwickStyles::Apply(variant_);
        QApplication::setPalette(palette_);
        qApp->setStyleSheet(sheet_);
    }

private:
    QString sheet_;
    QPalette palette_;
    ThemeVariant variant_;
};

void Save(const QImage& image, const QString& name)
{
    Testing::SaveScreenshot(image, name);
}

QImage Grab(QWidget* widget)
{
    Testing::PumpEvents();
    return widget->grab().toImage();
}

// A header bar as the main window has it: the menu bar takes the width up to what
// follows in the returned row.
QHBoxLayout* MakeHeader(QFrame& header)
{
    Views::StyleClass::Add(&header, QStringLiteral("header"));
    auto* row = new QHBoxLayout(&header);
    auto* menuBar = new QMenuBar(&header);
    menuBar->setNativeMenuBar(false);
    menuBar->addMenu(QStringLiteral("&File"));
    menuBar->addMenu(QStringLiteral("&Help"));
    row->addWidget(menuBar, 1);
    return row;
}

// The frame's windows, each made over an owner window with the content a user sees.
class FrameWindows : public ::testing::Test {
protected:
    FrameWindows()
        : data_("XDG_DATA_HOME", folder_.path())
        , store_(folder_.filePath(QStringLiteral("desktop.json")), {})
        , settings_(&store_)
    {
        owner_.resize(900, 700);
        owner_.show();
        signIn_->remembered = Core::Identity::SignInAccount{QStringLiteral("jane.smith@contoso.com"), QStringLiteral("contoso")};
    }

    struct Window {
        QString name;
        std::function<std::unique_ptr<QWidget>()> make;
    };

    std::vector<Window> Windows()
    {
        return {
            {QStringLiteral("settings"), [this] { return std::make_unique<Views::SettingsWindow>(&settings_, &owner_); }},
            {QStringLiteral("confirm"),
                [this] {
                    auto confirm = std::make_unique<Views::ConfirmWindow>(&owner_);
                    confirm->SetQuestion(QStringLiteral("Remove the comparison \"Sales\"?"));
                    confirm->SetDetail(QStringLiteral("The saved comparison is removed from the list. The databases are not changed."));
                    return confirm;
                }},
            {QStringLiteral("about"),
                [this] {
                    return std::make_unique<Views::AboutWindow>(
                        &owner_, QStringLiteral("Tarnwick Quillfen"), QStringLiteral("Signs in with your Microsoft account in the browser."));
                }},
            {QStringLiteral("crash"),
                [this] {
                    return std::make_unique<Views::CrashWindow>(&owner_, QStringLiteral("Tarnwick Quillfen"),
                        QStringLiteral("Tarnwick.Core.InvalidOperationException: The list changed while it was read.\n   at Compare\n"), false);
                }},
        };
    }

    QTemporaryDir folder_;
    Testing::ScopedEnvironment data_;
    QWidget owner_;
    Desktop::Settings::SettingsStore store_;
    Desktop::ViewModels::SettingsViewModel settings_;
    std::shared_ptr<Testing::FakeSignIn> signIn_ = std::make_shared<Testing::FakeSignIn>();
};

} // namespace

TEST_F(FrameWindows, EveryWindowIsShownInBothThemes)
{
    for (const Variant& variant : Variants) {
        ThemeScope theme(variant.variant);
        for (const Window& window : Windows()) {
            std::unique_ptr<QWidget> shown = window.make();
            shown->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
            const QImage image = Grab(shown.get());
            EXPECT_FALSE(image.isNull()) << window.name.toStdString();
            // The buttons of one row are equally tall, accent or not.
            QMap<int, QSet<int>> heightsByRow;
            for (QPushButton* button : shown->findChildren<QPushButton*>()) {
                if (button->isVisible() && !button->isFlat())
                    heightsByRow[button->mapTo(shown.get(), button->rect().center()).y()].insert(button->height());
            }
            for (auto row = heightsByRow.cbegin(); row != heightsByRow.cend(); ++row)
                EXPECT_EQ(row.value().size(), 1) << window.name.toStdString() << ": buttons of several heights in one row";
            Save(image, window.name + u'-' + QLatin1String(variant.name));
        }

        // The account button and its open menu inside a header bar.
        Desktop::ViewModels::AccountViewModel account(signIn_, &store_);
        Core::WaitFor(account.RefreshAsync());
        QFrame header;
        QHBoxLayout* row = MakeHeader(header);
        auto* menu = new Views::AccountMenu(&account, &header);
        row->addWidget(menu);
        header.resize(400, 50);
        header.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
        Save(Grab(&header), QStringLiteral("header-") + QLatin1String(variant.name));
        menu->OpenMenu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu->Menu()));
        Save(Grab(menu->Menu()), QStringLiteral("account-menu-") + QLatin1String(variant.name));
        menu->Menu()->close();

        // Tags as the workspace's lists show them.
        QWidget tags;
        auto* tagRow = new QHBoxLayout(&tags);
        for (const char* kind : {"", "differs", "source", "target", "warn"}) {
            auto* tag = new QFrame(&tags);
            Views::StyleClass::SetAll(tag, QString::fromLatin1(kind).isEmpty() ? QStringList{"tag"} : QStringList{"tag", QString::fromLatin1(kind)});
            auto* inside = new QHBoxLayout(tag);
            inside->setContentsMargins(0, 0, 0, 0);
            inside->addWidget(new QLabel(QString::fromLatin1(*kind ? kind : "same"), tag));
            tagRow->addWidget(tag);
        }
        tagRow->addStretch(1);
        tags.resize(420, 40);
        tags.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tags));
        Save(Grab(&tags), QStringLiteral("tags-") + QLatin1String(variant.name));

        // Tabs as the workspace's windows show them.
        QTabWidget tabs;
        tabs.addTab(new QLabel(QStringLiteral("Objects")), QStringLiteral("Objects"));
        tabs.addTab(new QLabel(QStringLiteral("Script")), QStringLiteral("Script"));
        tabs.addTab(new QLabel(QStringLiteral("Warnings")), QStringLiteral("Warnings"));
        tabs.resize(420, 160);
        tabs.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
        Save(Grab(&tabs), QStringLiteral("tabs-") + QLatin1String(variant.name));
    }
}

namespace {

// Every accessible object under the interface, depth first.
void Walk(QAccessibleInterface* node, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0)
{
    if (!node || depth > 40)
        return;
    visit(node);
    for (int i = 0; i < node->childCount(); ++i)
        Walk(node->child(i), visit, depth + 1);
}

bool IsInput(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::SpinBox:
    case QAccessible::Link:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// The largest contrast against the background among the pixels of a few columns at the
// left edge, half way down: where a box, a drop-down list or a check box has its edge.
double LeftEdgeContrast(const QImage& image, const QColor& background)
{
    double best = 1.0;
    const int y = image.height() / 2;
    for (int x = 0; x < std::min(4, image.width()); ++x)
        best = std::max(best, TarnwickStyles::Contrast(image.pixelColor(x, y), background));
    return best;
}

} // namespace

TEST_F(FrameWindows, TheKeyboardAloneWalksEachDialogAndEscapeClosesIt)
{
    // Where the focus starts, then each Tab stop, as a screen reader names them (the
    // settings window has a walk of its own).
    const std::map<QString, QStringList> walks = {
        {QStringLiteral("confirm"), {"No", "Yes"}},
        {QStringLiteral("about"), {"Close", "tarnwick.example", "support@tarnwick.example"}},
        {QStringLiteral("crash"), {"Crash details", "Copy details", "Email support", "Open logs folder", "Close"}},
    };
    for (const Window& window : Windows()) {
        const auto walk = walks.find(window.name);
        if (walk == walks.end())
            continue;
        SCOPED_TRACE(window.name.toStdString());
        std::unique_ptr<QWidget> made = window.make();
        auto* dialog = qobject_cast<Views::FrameDialog*>(made.get());
        ASSERT_NE(dialog, nullptr);
        auto shown = Testing::Start(dialog->ShowModalAsync());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QStringList stops;
        for (qsizetype i = 0; i < walk->second.size(); ++i) {
            stops << Testing::SpokenName(QAccessible::queryAccessibleInterface(dialog->focusWidget()));
            Testing::PressKey(dialog, Qt::Key_Tab);
        }
        EXPECT_EQ(stops, walk->second);
        EXPECT_EQ(Testing::SpokenName(QAccessible::queryAccessibleInterface(dialog->focusWidget())), walk->second.first()) << "Tab goes round";
        Testing::PressKey(dialog, Qt::Key_Escape);
        EXPECT_NE(shown.Result(), std::optional<bool>(true));
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(FrameWindows, TheAccessibleTreeNamesEveryInputByItsLabel)
{
    settings_.TenantId.Set(QStringLiteral("contoso"));
    for (const Window& window : Windows()) {
        SCOPED_TRACE(window.name.toStdString());
        std::unique_ptr<QWidget> shown = window.make();
        shown->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
        int inputs = 0;
        Walk(QAccessible::queryAccessibleInterface(shown.get()), [&](QAccessibleInterface* node) {
            if (!IsInput(node->role()) || node->state().invisible)
                return;
            ++inputs;
            EXPECT_FALSE(Testing::SpokenName(node).isEmpty()) << "an unnamed input of role " << int(node->role());
        });
        EXPECT_GT(inputs, 0);
    }

    // The settings window's boxes are named by their labels, never by what they hold.
    Views::SettingsWindow window(&settings_, &owner_);
    EXPECT_EQ(Testing::SpokenName(QAccessible::queryAccessibleInterface(window.TenantBox())), QStringLiteral("Tenant"));
    EXPECT_EQ(Testing::SpokenName(QAccessible::queryAccessibleInterface(window.ThemeBox())), QStringLiteral("Theme"));

    // The account menu, signed in: its first entry reads as the account.
    Desktop::ViewModels::AccountViewModel account(signIn_, &store_);
    Core::WaitFor(account.RefreshAsync());
    Views::AccountMenu menu(&account);
    menu.show();
    menu.OpenMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.Menu()));
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu.Menu());
    ASSERT_GT(items->childCount(), 0);
    EXPECT_EQ(items->child(0)->text(QAccessible::Name), QStringLiteral("Signed in as jane.smith@contoso.com"));
    Walk(items, [](QAccessibleInterface* node) {
        if (IsInput(node->role()) && !node->state().invisible && node->role() != QAccessible::Separator) {
            EXPECT_FALSE(node->text(QAccessible::Name).isEmpty());
        }
    });
    menu.Menu()->close();
}

TEST(FrameLook, FocusIsVisibleOnEveryControlInBothThemes)
{
    for (const Variant& variant : Variants) {
        ThemeScope theme(variant.variant);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* elsewhere = new QLineEdit(&window);
        column->addWidget(elsewhere);
        auto add = [&](QWidget* control, const QStringList& classes) {
            Views::StyleClass::SetAll(control, classes);
            column->addWidget(control);
            return control;
        };
        auto* tag = new QFrame(&window);
        tag->setFocusPolicy(Qt::StrongFocus);
        (new QHBoxLayout(tag))->addWidget(new QLabel(QStringLiteral("differs"), tag));
        auto* box = new QComboBox(&window);
        box->addItems({QStringLiteral("Light"), QStringLiteral("Dark")});
        auto* account = new QToolButton(&window);
        account->setIcon(TarnwickStyles::PathIcon(TarnwickStyles::PersonPath()));
        const std::pair<const char*, QWidget*> controls[] = {
            {"accent button", add(new QPushButton(QStringLiteral("Save"), &window), {"accent"})},
            {"plain button", add(new QPushButton(QStringLiteral("Cancel"), &window), {})},
            {"link", add(new QPushButton(QStringLiteral("tarnwick.example"), &window), {"link"})},
            {"tag", add(tag, {"tag", "differs"})},
            {"check box", add(new QCheckBox(QStringLiteral("Use az login"), &window), {})},
            {"drop-down list", add(box, {})},
            {"account button", add(account, {"account", "accent"})},
        };
        QWidget* previous = elsewhere;
        for (const auto& [name, control] : controls) {
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The focus moves with Tab from one control to the next, as a keyboard user moves
        // it (Fusion shows the focus of some controls only then).
        elsewhere->setFocus();
        for (const auto& [name, control] : controls) {
            const QImage without = Grab(control);
            QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
            const QImage with = Grab(control);
            ASSERT_TRUE(control->hasFocus()) << name << " did not take the focus";
            EXPECT_NE(with, without) << name << " in " << variant.name;
            EXPECT_EQ(with.size(), without.size()) << name << " changes its size with the focus";
            Save(with, QStringLiteral("focus-") + QLatin1String(name).toString().replace(u' ', u'-') + u'-' + QLatin1String(variant.name));
        }
    }
}

TEST(FrameLook, EdgesMutedTextAndTheAccountIconStandOut)
{
    for (const Variant& variant : Variants) {
        SCOPED_TRACE(variant.name);
        ThemeScope theme(variant.variant);
        const QPalette palette = QApplication::palette();
        const QColor window = palette.color(QPalette::Window);
        EXPECT_GE(TarnwickStyles::Contrast(TarnwickStyles::MutedColor(palette), window), 4.5);

        // The edges as drawn: a text box, a drop-down list and a check box, unfocused.
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* edit = new QLineEdit(&host);
        auto* box = new QComboBox(&host);
        auto* check = new QCheckBox(&host);
        auto* radio = new QRadioButton(&host);
        auto* area = new QPlainTextEdit(&host);
        auto* other = new QPushButton(QStringLiteral("Other"), &host);
        for (QWidget* w : std::initializer_list<QWidget*>{edit, box, check, radio, area, other})
            column->addWidget(w);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        other->setFocus();
        EXPECT_GE(LeftEdgeContrast(Grab(edit), window), 3.0) << "text box";
        EXPECT_GE(LeftEdgeContrast(Grab(box), window), 3.0) << "drop-down list";
        EXPECT_GE(LeftEdgeContrast(Grab(check), window), 3.0) << "check box";
        EXPECT_GE(LeftEdgeContrast(Grab(radio), window), 3.0) << "radio button";
        EXPECT_GE(LeftEdgeContrast(Grab(area), window), 3.0) << "text area";

        // The person on the accent button of a signed-in account.
        QTemporaryDir folder;
        Desktop::Settings::SettingsStore store(folder.filePath(QStringLiteral("desktop.json")));
        auto signIn = std::make_shared<Testing::FakeSignIn>();
        signIn->remembered = Core::Identity::SignInAccount{QStringLiteral("jane.smith@contoso.com"), QStringLiteral("contoso")};
        Desktop::ViewModels::AccountViewModel account(signIn, &store);
        Core::WaitFor(account.RefreshAsync());
        Views::AccountMenu menu(&account);
        const QImage icon = menu.Button()->icon().pixmap(QSize(32, 32)).toImage();
        QColor painted;
        for (int y = 0; y < icon.height() && !painted.isValid(); ++y)
            for (int x = 0; x < icon.width() && !painted.isValid(); ++x)
                if (icon.pixelColor(x, y).alpha() == 255)
                    painted = icon.pixelColor(x, y);
        ASSERT_TRUE(painted.isValid());
        EXPECT_GE(TarnwickStyles::Contrast(painted, palette.color(QPalette::Highlight)), 4.5);
    }
}

TEST(FrameLook, MenuSeparatorsAndTheBarsCheckedToggleStandOut)
{
    for (const Variant& variant : Variants) {
        SCOPED_TRACE(variant.name);
        ThemeScope theme(variant.variant);
        // A separator: its line against the menu's own ground.
        QMenu menu;
        menu.addAction(QStringLiteral("Save deploy script..."));
        QAction* separator = menu.addSeparator();
        menu.addAction(QStringLiteral("Settings..."));
        menu.popup(QPoint(40, 40));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        const QImage shown = Grab(&menu);
        const qreal ratio = shown.devicePixelRatio();
        const QRect line = menu.actionGeometry(separator);
        const QColor ground = shown.pixelColor(int((line.left() + 2) * ratio), int(line.top() * ratio));
        double best = 1.0;
        for (int y = int(line.top() * ratio); y < int((line.bottom() + 1) * ratio); ++y)
            best = std::max(best, TarnwickStyles::Contrast(shown.pixelColor(int(line.center().x() * ratio), y), ground));
        EXPECT_GE(best, 3.0) << "menu separator";
        menu.hide();

        // The status bar's toggle (the assistant's): checked, its edge stands out from the
        // bar; unchecked, it has none.
        Views::StatusBar bar;
        auto* toggle = new QToolButton(&bar);
        toggle->setCheckable(true);
        toggle->setIcon(TarnwickStyles::Icon(Desktop::Styles::IconKey::Assistant));
        // Alone in its window it would take the focus, whose ring is an edge of its own.
        toggle->setFocusPolicy(Qt::NoFocus);
        bar.SetTools(toggle);
        bar.resize(400, 32);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        // The toggle as the bar shows it (grabbed alone, its clear ground would read black).
        const auto toggleOnBar = [&bar, toggle](QColor* ground) {
            const QImage shown = Grab(&bar);
            const qreal ratio = shown.devicePixelRatio();
            *ground = shown.pixelColor(int(4 * ratio), shown.height() / 2);
            const QRect at(toggle->mapTo(&bar, QPoint(0, 0)), toggle->size());
            return shown.copy(QRect((at.topLeft() * ratio), at.size() * ratio));
        };
        QColor barGround;
        const QImage unchecked = toggleOnBar(&barGround);
        EXPECT_LT(LeftEdgeContrast(unchecked, barGround), 1.5) << "unchecked";
        toggle->setChecked(true);
        const QImage checked = toggleOnBar(&barGround);
        EXPECT_GE(LeftEdgeContrast(checked, barGround), 3.0) << "checked";
        Save(Grab(&bar), QStringLiteral("status-toggle-checked-") + QLatin1String(variant.name));
    }
}

TEST(FrameLook, TabsHaveEdgesAndTheSelectedTabStandsOut)
{
    for (const Variant& variant : Variants) {
        SCOPED_TRACE(variant.name);
        ThemeScope theme(variant.variant);
        QTabWidget tabs;
        tabs.addTab(new QWidget, QStringLiteral("Objects"));
        tabs.addTab(new QWidget, QStringLiteral("Script"));
        tabs.resize(420, 160);
        tabs.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
        QTabBar* bar = tabs.findChild<QTabBar*>();
        const QImage image = Grab(bar);
        const qreal ratio = image.devicePixelRatio();
        auto at = [&](int x, int y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
        const QRect selected = bar->tabRect(0);
        const QRect other = bar->tabRect(1);
        const QColor selectedBack = at(selected.center().x(), selected.top() + 4);
        const QColor otherBack = at(other.center().x(), other.top() + 4);
        EXPECT_GE(TarnwickStyles::Contrast(selectedBack, otherBack), 1.1) << "the selected tab looks like the others";
        EXPECT_GE(TarnwickStyles::Contrast(at(other.left(), other.center().y()), otherBack), 1.5) << "a tab without its edge";
    }
}

TEST(FrameLook, TheMenuBarSitsOnTheHeaderWithoutAPatchOfItsOwn)
{
    for (const Variant& variant : Variants) {
        SCOPED_TRACE(variant.name);
        ThemeScope theme(variant.variant);
        QFrame header;
        MakeHeader(header);
        QMenuBar* menuBar = header.findChild<QMenuBar*>();
        header.resize(400, 50);
        header.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
        const QImage image = Grab(&header);
        const qreal ratio = image.devicePixelRatio();
        // Beside the menu bar, and inside it to the right of its one menu.
        const QPoint bar = menuBar->geometry().topRight() + QPoint(-4, menuBar->height() / 2);
        const QColor headerBack = image.pixelColor(int(2 * ratio), int(2 * ratio));
        EXPECT_EQ(image.pixelColor(int(bar.x() * ratio), int(bar.y() * ratio)), headerBack);
    }
}
