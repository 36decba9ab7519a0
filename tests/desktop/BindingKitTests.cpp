// Bindings for outside text (plain labels, escaped tool tips, optional lines), radio
// pairs and three-state tick boxes.
#include "desktop/ViewModels/ViewModelBase.h"
#include "desktop/Views/Bind.h"
#include "support/widgets/WidgetTestKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTextDocument>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

namespace Tarnwick::Desktop::Views {
namespace {

using Core::OptionalText;
using ViewModels::Observable;

class OutsideTextViewModel : public ViewModels::ViewModelBase {
public:
    Observable<QString> Name{this, "Name"};
    Observable<OptionalText> Note{this, "Note"};
    Observable<bool> IsAzure{this, "IsAzure", true};
    Observable<std::optional<bool>> Ticked{this, "Ticked", false};
};

const QString HostileName = QStringLiteral("<img src=\"file:///etc/passwd\"><b>db</b> & co");

TEST(OutsideText, LabelsAndToolTipsShowHtmlLookingTextAsItIs)
{
    OutsideTextViewModel vm;
    vm.Name.Set(HostileName);
    QWidget root;
    auto* label = new QLabel(&root);
    Bind::Text(label, vm.Name);
    Bind::ToolTip(label, vm.Name);

    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), HostileName);

    // Qt treats the tip as rich text; what it renders is the name, character for character.
    const QString tip = label->toolTip();
    ASSERT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
    QTextDocument rendered;
    rendered.setHtml(tip);
    EXPECT_EQ(rendered.toPlainText(), HostileName);
    EXPECT_EQ(rendered.toHtml().contains("<img"), false);

    const QString twoLines = QStringLiteral("first <i>line</i>\n  second");
    rendered.setHtml(Bind::PlainToolTip(twoLines));
    EXPECT_EQ(rendered.toPlainText(), twoLines);

    vm.Name.Set(QString());
    EXPECT_TRUE(label->toolTip().isEmpty()) << "an empty value shows no tip";
}

TEST(OutsideText, OptionalTextShowsOnlyWhileNotBlank)
{
    OutsideTextViewModel vm;
    QWidget root;
    auto* line = new QLabel(&root);
    Bind::OptionalText(line, vm.Note);
    EXPECT_EQ(line->textFormat(), Qt::PlainText);

    const struct {
        OptionalText note;
        bool shown;
    } cases[] = {{std::nullopt, false}, {QString(""), false}, {QStringLiteral(" \t "), false},
                 {HostileName, true}, {std::nullopt, false}};
    for (const auto& c : cases) {
        vm.Note.Set(c.note);
        EXPECT_EQ(!line->isHidden(), c.shown) << c.note.value_or("(none)").toStdString();
        EXPECT_EQ(line->text(), c.note.value_or(QString()));
    }
}

TEST(Choices, RadioPairFollowsAndWritesTheFlag)
{
    OutsideTextViewModel vm;
    QWidget root;
    auto* azure = new QRadioButton("Azure SQL", &root);
    auto* named = new QRadioButton("SQL Server by name", &root);
    Bind::RadioPair(azure, named, vm.IsAzure);
    EXPECT_TRUE(azure->isChecked());
    EXPECT_FALSE(named->isChecked());

    QTest::mouseClick(named, Qt::LeftButton);
    EXPECT_FALSE(vm.IsAzure.Get());
    EXPECT_FALSE(azure->isChecked());

    vm.IsAzure.Set(true);
    EXPECT_TRUE(azure->isChecked());
    EXPECT_FALSE(named->isChecked());
}

// A group's tick-all box: a mixed group answers any write by ticking every row.
class GroupViewModel : public ViewModels::ViewModelBase {
public:
    std::optional<bool> state = false;
    QList<std::optional<bool>> written;
    ViewModels::Computed<std::optional<bool>> AllTicked{this, "AllTicked", [this] { return state; }};

    void Write(std::optional<bool> value)
    {
        written.append(value);
        state = state ? value.value_or(false) : true;
        AllTicked.Raise();
    }
};

TEST(Choices, TriStateTickShowsMixedButTheUserCannotChooseIt)
{
    const struct {
        std::optional<bool> before;
        Qt::CheckState shown;
        bool written;
        Qt::CheckState after;
    } cases[] = {
        {true, Qt::Checked, false, Qt::Unchecked},
        {false, Qt::Unchecked, true, Qt::Checked},
        {std::nullopt, Qt::PartiallyChecked, true, Qt::Checked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before ? (*c.before ? "ticked" : "clear") : "mixed");
        GroupViewModel vm;
        vm.state = c.before;
        QWidget root;
        auto* box = new QCheckBox(&root);
        Bind::TriStateTick(box, vm.AllTicked, [&vm](std::optional<bool> value) { vm.Write(value); });
        EXPECT_EQ(box->checkState(), c.shown);

        box->click();
        ASSERT_EQ(vm.written.size(), 1);
        EXPECT_EQ(vm.written[0], std::optional<bool>(c.written));
        EXPECT_EQ(box->checkState(), c.after);

        // Ticks made elsewhere: the box follows, mixed included.
        vm.state = std::nullopt;
        vm.AllTicked.Raise();
        EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    }

    // Over a stored value, a click on a clear box ticks and one more clears it again.
    OutsideTextViewModel stored;
    QWidget root;
    auto* box = new QCheckBox(&root);
    Bind::TriStateTick(box, stored.Ticked);
    box->click();
    EXPECT_EQ(stored.Ticked.Get(), std::optional<bool>(true));
    box->click();
    EXPECT_EQ(stored.Ticked.Get(), std::optional<bool>(false));
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
}

} // namespace
} // namespace Tarnwick::Desktop::Views
