// ObservableList and the helper that keeps one widget per item in a layout.
#include "desktop/ViewModels/ObservableList.h"
#include "desktop/Views/ItemWidgets.h"
#include "support/widgets/WidgetTestKit.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace Tarnwick::Desktop::Views {
namespace {

using Testing::PumpEvents;
using ViewModels::ObservableList;

// The label is made without a parent. Adding it to a layout that is installed on a host widget
// hands ownership to that host, so the tests never delete labels themselves.
QLabel* MakeLabel(const QString& text) { return new QLabel(text); }
// The cast is unchecked, so this updater may only be given widgets that MakeLabel made.
void SetLabel(QWidget* widget, const QString& text) { static_cast<QLabel*>(widget)->setText(text); }

// The texts the layout shows from `first` on, in layout order.
QStringList Shown(QVBoxLayout* layout, int first)
{
    QStringList texts;
    // Layout entries that are not labels are skipped: a spacer or nested layout has a null widget,
    // and qobject_cast gives null for it. Starting at `first` lets a test leave out a heading.
    for (int i = first; i < layout->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget()))
            texts.append(label->text());
    return texts;
}

// Two kinds of proof are combined: the spies count the signals and keep their arguments, while a
// connected slot looks at the list at the moment of the signal.
TEST(ObservableListTest, SignalsGoOutAfterTheChangeWithItsIndex)
{
    ObservableList<QString> list;
    QSignalSpy inserted(&list, &ViewModels::ObservableListSignals::Inserted);
    QSignalSpy removed(&list, &ViewModels::ObservableListSignals::Removed);
    QSignalSpy reset(&list, &ViewModels::ObservableListSignals::Reset);
    QStringList seenOnInsert;
    // The slot reads the list while Inserted is being sent. If the signal went out before the
    // change, At(index) would find the wrong item or reach past the end.
    QObject::connect(&list, &ViewModels::ObservableListSignals::Inserted, &list,
        [&](int index) { seenOnInsert.append(list.At(index)); });

    list.Append(QStringLiteral("a"));
    list.Append(QStringLiteral("c"));
    list.Insert(1, QStringLiteral("b"));
    EXPECT_EQ(list.Items(), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // This is the order of arrival, not of position: "b" came last but went to index 1, so the
    // list reads a, b, c while the slot saw a, c, b.
    EXPECT_EQ(seenOnInsert, QStringList({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
    ASSERT_EQ(inserted.size(), 3);
    EXPECT_EQ(inserted.at(2).at(0).toInt(), 1);

    EXPECT_EQ(list.TakeAt(0), QStringLiteral("a"));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(0).toInt(), 0);

    // ResetTo and Clear replace the content as a whole and send one Reset each, which makes the
    // two counted below.
    list.ResetTo({QStringLiteral("x")});
    list.Clear();
    EXPECT_EQ(reset.size(), 2);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(ItemWidgetsTest, OneWidgetPerItemInOrderAfterAHeading)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->addWidget(new QLabel(QStringLiteral("heading")));
    ObservableList<QString> list;
    list.Append(QStringLiteral("one"));
    // The last argument is the layout position of item 0. With 1, the heading keeps position 0 and
    // item i sits at position i + 1. The list already holds "one", so Follow must also make
    // widgets for items that were there before it.
    auto* follower = ItemWidgets::Follow<QString>(layout, list, MakeLabel, SetLabel, 1);
    EXPECT_EQ(Shown(layout, 1), QStringList({QStringLiteral("one")}));

    list.Append(QStringLiteral("three"));
    // List index 1 means layout position 2 here, between "one" and "three". Without the offset the
    // new label would land before "one".
    list.Insert(1, QStringLiteral("two"));
    EXPECT_EQ(Shown(layout, 0), QStringList({QStringLiteral("heading"), QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));

    // A QPointer turns null when its widget is destroyed, so the deletion can be checked without
    // touching a dangling pointer.
    QPointer<QWidget> first = follower->WidgetAt(0);
    list.RemoveAt(0);
    // Pending events run first, so the check also holds for a widget that is deleted later through
    // the event loop.
    PumpEvents();
    EXPECT_TRUE(first.isNull()) << "a removed item's widget is deleted";
    EXPECT_EQ(Shown(layout, 1), QStringList({QStringLiteral("two"), QStringLiteral("three")}));
}

// Each case resets a followed list to a new content of equal, greater, smaller or zero length,
// then checks the shown texts, the widget count and whether the first widget is still the same
// object.
TEST(ItemWidgetsTest, ResetUpdatesTheWidgetsThatStayInPlace)
{
    struct Case {
        const char* name;
        QStringList before;
        QStringList after;
    };
    const Case cases[] = {
        {"same count", {QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("x"), QStringLiteral("y")}},
        {"more items", {QStringLiteral("a")}, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}},
        {"fewer items", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {QStringLiteral("x")}},
        {"emptied", {QStringLiteral("a")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        ObservableList<QString> list;
        list.ResetTo(c.before);
        auto* follower = ItemWidgets::Follow<QString>(layout, list, MakeLabel, SetLabel);
        // Each `before` list has at least one item, so widget 0 exists at this point.
        QPointer<QWidget> first = follower->WidgetAt(0);
        list.ResetTo(c.after);
        PumpEvents();
        EXPECT_EQ(Shown(layout, 0), c.after);
        EXPECT_EQ(follower->Count(), c.after.size());
        // The emptied case has no widget 0 to ask for. In the others the pointers are compared,
        // not the texts: had the old widget been replaced and deleted, `first` would be null and
        // the comparison would fail.
        if (!c.after.isEmpty()) {
            EXPECT_EQ(follower->WidgetAt(0), first.data()) << "the first widget was kept and updated";
        }
    }
}

TEST(ItemWidgetsTest, WithoutAnUpdaterResetMakesEveryWidgetAnew)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    ObservableList<QString> list;
    list.Append(QStringLiteral("a"));
    // With no updater passed, an old label cannot be given the new text, so the reset has to
    // replace it even though the item count stays at one.
    auto* follower = ItemWidgets::Follow<QString>(layout, list, MakeLabel);
    QPointer<QWidget> before = follower->WidgetAt(0);
    list.ResetTo({QStringLiteral("b")});
    PumpEvents();
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(Shown(layout, 0), QStringList({QStringLiteral("b")}));
}

TEST(ItemWidgetsTest, AListDestroyedBeforeItsWidgetsIsLetGo)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto list = std::make_unique<ObservableList<QString>>();
    list->Append(QStringLiteral("a"));
    auto* follower = ItemWidgets::Follow<QString>(layout, *list, MakeLabel, SetLabel);
    // The list goes first while the follower and its label live on under the host. The follower is
    // used again right after, so it must not depend on the list still existing.
    list.reset();
    EXPECT_EQ(follower->Count(), 1) << "the widgets stay until the host goes";
    EXPECT_EQ(Shown(layout, 0), QStringList({QStringLiteral("a")}));
}

} // namespace
} // namespace Tarnwick::Desktop::Views
