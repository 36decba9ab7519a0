// The widget side of the kit: bindings, style classes, FrameDialog, the window
// tracker, the elided label and the list model, under the offscreen platform.
#include "core/Text.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ViewModelBase.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/ElidedLabel.h"
#include "desktop/Views/FrameDialog.h"
#include "desktop/Views/ListModel.h"
#include "desktop/Views/StyleClass.h"
#include "desktop/Views/WindowTracker.h"
#include "support/widgets/WidgetTestKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace Tarnwick::Desktop::Views {
namespace {

using Core::OptionalText;
using Testing::PumpEvents;
using ViewModels::Observable;

class FormViewModel : public ViewModels::ViewModelBase {
public:
    Observable<QString> Name{this, "Name"};
    Observable<int> ThemeIndex{this, "ThemeIndex", 2};
    Observable<bool> Diagnostics{this, "Diagnostics", false};
    Observable<OptionalText> Error{this, "Error"};
    Observable<QList<QString>> Rows{this, "Rows"};
    ViewModels::Computed<bool> HasName{this, "HasName", [this] { return !Name.Get().isEmpty(); }};
};

TEST(Bindings, TwoWayBindingsCarryEditsBothWays)
{
    FormViewModel vm;
    QWidget form;
    auto* name = new QLineEdit(&form);
    auto* theme = new QComboBox(&form);
    theme->addItems({"Light", "Dark", "System"});
    auto* diagnostics = new QCheckBox(&form);
    Bind::TwoWayText(name, vm.Name);
    Bind::CurrentIndex(theme, vm.ThemeIndex);
    Bind::Checked(diagnostics, vm.Diagnostics);

    // The view model's values show at once.
    EXPECT_EQ(theme->currentIndex(), 2);
    EXPECT_FALSE(diagnostics->isChecked());

    // The user's edits reach the view model.
    name->setFocus();
    QTest::keyClicks(name, "tenant");
    theme->setCurrentIndex(0);
    diagnostics->click();
    EXPECT_EQ(vm.Name.Get(), "tenant");
    EXPECT_EQ(vm.ThemeIndex.Get(), 0);
    EXPECT_TRUE(vm.Diagnostics.Get());

    // The view model's changes reach the widgets.
    vm.Name.Set(QStringLiteral("other"));
    vm.ThemeIndex.Set(1);
    vm.Diagnostics.Set(false);
    EXPECT_EQ(name->text(), "other");
    EXPECT_EQ(theme->currentIndex(), 1);
    EXPECT_FALSE(diagnostics->isChecked());
}

TEST(Bindings, OneWayBindingsFollowStoredAndComputedProperties)
{
    FormViewModel vm;
    QWidget form;
    auto* label = new QLabel(&form);
    auto* button = new QPushButton(&form);
    Bind::Text(label, vm.Name);
    Bind::ToolTip(label, vm.Error);
    Bind::Enabled(button, vm.HasName);
    Bind::Visible(button, vm.ThemeIndex, [](int index) { return index >= 0; });
    form.show();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->isVisible());

    vm.Name.Set(QStringLiteral("named"));
    vm.Error.Set(QStringLiteral("tip"));
    vm.ThemeIndex.Set(-1);
    EXPECT_EQ(label->text(), "named");
    EXPECT_EQ(label->toolTip(), "tip");
    EXPECT_FALSE(button->isEnabled());
    vm.HasName.Raise();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isVisible());
}

TEST(Bindings, ErrorLineShowsOnlyWhileThereIsText)
{
    FormViewModel vm;
    QWidget form;
    auto* error = new QLabel(&form);
    Bind::ErrorLine(error, vm.Error);
    form.show();

    struct Case {
        OptionalText value;
        bool visible;
    };
    const Case cases[] = {{QStringLiteral("Rules file not found: x"), true}, {QString(), false},
        {QStringLiteral("again"), true}, {std::nullopt, false}};
    for (const Case& c : cases) {
        vm.Error.Set(c.value);
        EXPECT_EQ(error->isVisible(), c.visible) << c.value.value_or("<none>").toStdString();
        EXPECT_EQ(error->text(), c.value.value_or(QString()));
    }
    EXPECT_TRUE(StyleClass::Has(error, "error"));
}

TEST(Bindings, StyleClassFollowsTheFlagAndTheStyleSheetFollowsTheClass)
{
    const QString previousSheet = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("QPushButton[class~=\"accent\"] { color: #ff0000; }"));
    {
        FormViewModel vm;
        QWidget form;
        auto* button = new QPushButton(QStringLiteral("Account"), &form);
        StyleClass::Add(button, QStringLiteral("account"));
        Bind::StyleClass(button, QStringLiteral("accent"), vm.Diagnostics);
        form.show();
        PumpEvents();
        const QColor plain = button->palette().color(QPalette::ButtonText);
        EXPECT_NE(plain, QColor(0xff, 0, 0));

        vm.Diagnostics.Set(true);
        EXPECT_EQ(StyleClass::Of(button), (QStringList{"account", "accent"}));
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(0xff, 0, 0));

        vm.Diagnostics.Set(false);
        EXPECT_EQ(StyleClass::Of(button), QStringList{"account"});
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), plain);
    }
    qApp->setStyleSheet(previousSheet);
}

TEST(Bindings, CommandButtonIsEnabledExactlyWhileTheCommandCanRun)
{
    bool allowed = false;
    int runs = 0;
    ViewModels::Command command([&runs] { ++runs; }, [&allowed] { return allowed; });
    QPushButton button;
    Bind::Command(&button, &command);
    EXPECT_FALSE(button.isEnabled());
    allowed = true;
    command.RaiseCanExecuteChanged();
    EXPECT_TRUE(button.isEnabled());
    button.click();
    EXPECT_EQ(runs, 1);
}

TEST(Bindings, ListModelFollowsAListProperty)
{
    FormViewModel vm;
    vm.Rows.Set({"a", "b"});
    ListModel<QString> model([](const QString& row, int role) { return role == Qt::DisplayRole ? QVariant(row.toUpper()) : QVariant(); });
    Bind::Items(&model, vm.Rows);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), "B");
    EXPECT_FALSE(model.data(model.index(1), Qt::ToolTipRole).isValid());
    vm.Rows.Set({"c"});
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), "C");
}

// A dialog with an edit box, a hidden line that can appear, and three buttons.
struct SampleDialog {
    explicit SampleDialog(QWidget* owner)
        : dialog(new FrameDialog(owner, QStringLiteral("Sample"), 480))
    {
        dialog->Content()->setSpacing(14);
        edit = new QLineEdit(dialog);
        dialog->Content()->addWidget(edit);
        extra = new QLabel(QStringLiteral("A long line that wraps over several lines when it appears in a narrow dialog "
                                          "like this one, to show that the dialog grows with its content."),
            dialog);
        extra->setWordWrap(true);
        extra->hide();
        dialog->Content()->addWidget(extra);
        other = dialog->AddButton(QStringLiteral("Browse..."));
        save = dialog->AddButton(QStringLiteral("Save"), FrameDialog::Accent | FrameDialog::Default, 80);
        cancel = dialog->AddButton(QStringLiteral("Cancel"), FrameDialog::Cancel, 80);
        QObject::connect(save, &QPushButton::clicked, dialog, [this] { dialog->CloseWith(true); });
        QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { dialog->CloseWith(false); });
        QObject::connect(other, &QPushButton::clicked, dialog, [this] { ++otherClicks; });
    }
    ~SampleDialog() { delete dialog; }

    FrameDialog* dialog;
    QLineEdit* edit;
    QLabel* extra;
    QPushButton* other;
    QPushButton* save;
    QPushButton* cancel;
    int otherClicks = 0;
};

TEST(FrameDialogWindow, KeysPressOnlyTheDesignatedButtons)
{
    QWidget owner;
    owner.resize(800, 600);
    owner.show();

    struct Case {
        const char* name;
        QWidget* (*focus)(SampleDialog&);
        int key;
        std::optional<bool> result;
        int otherClicks;
    };
    const Case cases[] = {
        {"Enter in the edit box", [](SampleDialog& d) -> QWidget* { return d.edit; }, Qt::Key_Return, true, 0},
        {"Enter on another button presses it", [](SampleDialog& d) -> QWidget* { return d.other; }, Qt::Key_Return, std::nullopt, 1},
        {"Enter on the cancel button cancels", [](SampleDialog& d) -> QWidget* { return d.cancel; }, Qt::Key_Enter, false, 0},
        {"Escape", [](SampleDialog& d) -> QWidget* { return d.edit; }, Qt::Key_Escape, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleDialog sample(&owner);
        auto shown = Testing::Start(sample.dialog->ShowModalAsync());
        ASSERT_TRUE(Testing::WaitUntil([&] { return sample.dialog->isVisible(); }));
        for (QPushButton* button : sample.dialog->findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
            EXPECT_EQ(button->isDefault(), button == sample.save) << button->text().toStdString();
        }
        QWidget* focus = c.focus(sample);
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key(c.key));
        PumpEvents();
        EXPECT_EQ(sample.otherClicks, c.otherClicks);
        if (!c.result) {
            EXPECT_TRUE(sample.dialog->isVisible());
            sample.dialog->close();
        }
        EXPECT_EQ(shown.Result(), c.result);
    }
}

TEST(FrameDialogWindow, ClosingByTheFrameGivesNoResultAndEscapeWithoutCancelButtonStaysOpen)
{
    QWidget owner;
    owner.show();
    FrameDialog dialog(&owner, QStringLiteral("Plain"), 300);
    auto* ok = dialog.AddButton(QStringLiteral("OK"), FrameDialog::Default);
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] { dialog.CloseWith(true); });
    auto shown = Testing::Start(dialog.ShowModalAsync());
    ASSERT_TRUE(Testing::WaitUntil([&] { return dialog.isVisible(); }));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    PumpEvents();
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_EQ(shown.Result(), std::nullopt);
}

TEST(FrameDialogWindow, WaitingEndsWhenTheOwnerTakesTheDialogAlong)
{
    auto* owner = new QWidget();
    owner->show();
    auto* dialog = new FrameDialog(owner, QStringLiteral("Doomed"), 300);
    auto shown = Testing::Start(dialog->ShowModalAsync());
    ASSERT_TRUE(Testing::WaitUntil([&] { return dialog->isVisible(); }));
    delete owner;
    EXPECT_EQ(shown.Result(), std::nullopt);
}

TEST(FrameDialogWindow, HasAFixedWidthAHeightFromItsContentAndSitsOverItsOwner)
{
    QWidget owner;
    owner.setGeometry(100, 100, 900, 700);
    owner.show();
    SampleDialog sample(&owner);
    auto shown = Testing::Start(sample.dialog->ShowModalAsync());
    ASSERT_TRUE(Testing::WaitUntil([&] { return sample.dialog->isVisible(); }));
    PumpEvents();
    FrameDialog* dialog = sample.dialog;

    EXPECT_EQ(dialog->width(), 480);
    EXPECT_EQ(dialog->minimumWidth(), dialog->maximumWidth());
    EXPECT_EQ(dialog->minimumHeight(), dialog->maximumHeight());
    EXPECT_LE((dialog->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
    EXPECT_TRUE(StyleClass::Has(sample.save, "accent"));
    EXPECT_FALSE(StyleClass::Has(sample.cancel, "accent"));
    const int before = dialog->height();
    EXPECT_GE(before, dialog->layout()->totalSizeHint().height() - 1);

    // Showing the hidden line grows the dialog by at least that line's height.
    sample.extra->show();
    PumpEvents();
    EXPECT_GE(dialog->height(), before + sample.extra->heightForWidth(sample.extra->width()));
    EXPECT_EQ(dialog->width(), 480);
    sample.extra->hide();
    PumpEvents();
    EXPECT_EQ(dialog->height(), before);

    sample.cancel->click();
    EXPECT_EQ(shown.Result(), false);
}

TEST(WindowTracking, TheOwnerIsTheLastOpenWindowElseTheMainWindow)
{
    WindowTracker& tracker = WindowTracker::Instance();
    QWidget main;
    tracker.SetMainWindow(&main);
    EXPECT_EQ(tracker.Owner(), &main);

    main.show();
    EXPECT_EQ(tracker.Owner(), &main);
    {
        FrameDialog first(&main, QStringLiteral("First"), 300);
        first.show();
        EXPECT_EQ(tracker.Owner(), &first);
        FrameDialog second(&first, QStringLiteral("Second"), 300);
        second.show();
        EXPECT_EQ(tracker.OpenWindows(), (QList<QWidget*>{&main, &first, &second}));
        EXPECT_EQ(tracker.Owner(), &second);
        second.CloseWith(true);
        EXPECT_EQ(tracker.Owner(), &first);
        // A pop-up is no window.
        QWidget popup(nullptr, Qt::Popup);
        popup.show();
        EXPECT_EQ(tracker.Owner(), &first);
    }
    EXPECT_EQ(tracker.Owner(), &main);
    main.hide();
    EXPECT_TRUE(tracker.OpenWindows().isEmpty());
    EXPECT_EQ(tracker.Owner(), &main);
    tracker.SetMainWindow(nullptr);
    EXPECT_EQ(tracker.Owner(), nullptr);
}

TEST(ElidedText, CutsWithAnEllipsisButKeepsTheWholeText)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    const QString path = QStringLiteral("/home/someone/.local/share/Tarnwick/logs/and/a/rather/long/tail/of/folders");
    auto* label = new ElidedLabel(path, &window);
    label->SetShowFullTextAsToolTip(true);
    layout->addWidget(label);
    window.setFixedWidth(120);
    window.show();
    PumpEvents();
    label->repaint();

    EXPECT_EQ(label->text(), path);
    EXPECT_TRUE(label->ShownText().endsWith(QChar(0x2026))) << label->ShownText().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->ShownText()), label->contentsRect().width());
    EXPECT_EQ(label->toolTip(), path);

    window.setFixedWidth(2000);
    PumpEvents();
    EXPECT_EQ(label->ShownText(), path);
}

} // namespace
} // namespace Tarnwick::Desktop::Views
