#include "desktop/Views/BusyNote.h"
#include "desktop/Views/StatusBar.h"
#include "desktop/Views/StatusHub.h"
#include "desktop/Views/StatusNote.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace Tarnwick::Desktop::Views;

namespace {

// A top-level window with a column of controls.
struct Window {
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    QVBoxLayout* layout = new QVBoxLayout(top.get());

    template <typename T>
    T* Add()
    {
        auto* control = new T(top.get());
        layout->addWidget(control);
        return control;
    }
    StatusHub* Hub() const { return StatusHub::Of(top.get()); }
    bool WaitPointer() const { return top->cursor().shape() == Qt::BusyCursor; }
};

} // namespace

TEST(BusyNote, CountsTheWindowBusyWhileAnyNoteShows)
{
    Window window;
    auto* first = window.Add<BusyNote>();
    auto* second = window.Add<BusyNote>();
    EXPECT_EQ(BusyNote::Showing(window.top.get()), 2);
    EXPECT_TRUE(window.WaitPointer());

    first->hide();
    EXPECT_EQ(BusyNote::Showing(window.top.get()), 1);
    EXPECT_TRUE(window.WaitPointer());

    second->hide();
    EXPECT_EQ(BusyNote::Showing(window.top.get()), 0);
    EXPECT_EQ(window.top->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(window.Hub()->Busy().isEmpty());
}

TEST(BusyNote, ShownAgainBecomesTheMostRecentAndItsTextIsDoing)
{
    Window window;
    auto* bar = window.Add<StatusBar>();
    auto* reading = window.Add<BusyNote>();
    reading->SetText(QStringLiteral("Reading..."));
    auto* silent = window.Add<BusyNote>();
    auto* comparing = window.Add<BusyNote>();
    comparing->SetText(QStringLiteral("Comparing..."));
    EXPECT_EQ(bar->DoingText()->text(), QStringLiteral("Comparing..."));

    reading->hide();
    reading->show();
    EXPECT_EQ(window.Hub()->Busy().back(), reading);
    EXPECT_EQ(bar->DoingText()->text(), QStringLiteral("Reading..."));

    // The text follows a change of the busy note's text at once.
    reading->SetText(QStringLiteral("Reading the target..."));
    EXPECT_EQ(bar->DoingText()->text(), QStringLiteral("Reading the target..."));

    reading->hide();
    comparing->hide();
    EXPECT_EQ(bar->DoingText()->text(), QStringLiteral("Working..."));
    EXPECT_FALSE(bar->Bar()->isHidden());

    silent->hide();
    EXPECT_TRUE(bar->Bar()->isHidden());
    EXPECT_EQ(bar->DoingText()->text(), QString());
}

TEST(BusyNote, InAWindowWithABarNeverShowsItsOwnBody)
{
    Window window;
    auto* bar = window.Add<StatusBar>();
    auto* note = window.Add<BusyNote>();
    EXPECT_TRUE(note->Body()->isHidden());

    delete bar;
    note->hide();
    note->show();
    EXPECT_TRUE(note->Body()->isHidden());

    Window dialog;
    auto* inPlace = dialog.Add<BusyNote>();
    EXPECT_FALSE(inPlace->Body()->isHidden());
}

TEST(BusyNote, OutsideAnyWindowDoesNothing)
{
    BusyNote loose;
    loose.SetText(QStringLiteral("Waiting"));
    EXPECT_EQ(BusyNote::Showing(&loose), 0);
    EXPECT_EQ(loose.findChild<StatusHub*>(), nullptr);
}

TEST(BusyNote, FollowsItsPanelIntoAnotherWindow)
{
    Window dock;
    Window popOut;
    auto* panel = dock.Add<QWidget>();
    auto* note = new BusyNote(panel);
    new QVBoxLayout(panel);
    panel->layout()->addWidget(note);
    EXPECT_EQ(BusyNote::Showing(dock.top.get()), 1);

    popOut.layout->addWidget(panel);
    EXPECT_EQ(BusyNote::Showing(dock.top.get()), 0);
    EXPECT_EQ(dock.top->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(BusyNote::Showing(popOut.top.get()), 1);
    EXPECT_TRUE(popOut.WaitPointer());
}

TEST(BusyNote, LeavesTheCountWhenDeletedAndSurvivesItsWindowClosing)
{
    Window window;
    auto* kept = window.Add<BusyNote>();
    auto* gone = window.Add<BusyNote>();
    delete gone;
    EXPECT_EQ(BusyNote::Showing(window.top.get()), 1);
    EXPECT_EQ(window.Hub()->Busy(), QList<BusyNote*>{kept});
    window.top->show();
    window.top.reset();
}

TEST(StatusNote, MessageBelongsToTheNoteThatSpokeLast)
{
    Window window;
    auto* bar = window.Add<StatusBar>();
    auto* first = window.Add<StatusNote>();
    auto* second = window.Add<StatusNote>();

    first->SetText(QStringLiteral("Compared 12 objects."));
    EXPECT_EQ(bar->MessageText()->text(), QStringLiteral("Compared 12 objects."));
    EXPECT_EQ(bar->MessageText()->toolTip(), QStringLiteral("Compared 12 objects."));

    second->SetText(QStringLiteral(" "));
    EXPECT_EQ(bar->MessageText()->text(), QStringLiteral("Compared 12 objects."));

    first->SetText(QString());
    EXPECT_EQ(bar->MessageText()->text(), QString());
    EXPECT_EQ(window.Hub()->Speaker(), nullptr);

    second->SetText(QStringLiteral("Saved."));
    delete second;
    EXPECT_EQ(bar->MessageText()->text(), QString());
    EXPECT_FALSE(window.Hub()->Message().has_value());
}

TEST(StatusNote, ShowsInPlaceOnlyWithoutABar)
{
    Window main;
    main.Add<StatusBar>();
    auto* inBar = main.Add<StatusNote>();
    inBar->SetText(QStringLiteral("Deployed."));
    EXPECT_FALSE(inBar->isVisibleTo(main.top.get()));

    Window dialog;
    auto* inPlace = dialog.Add<StatusNote>();
    EXPECT_FALSE(inPlace->isVisibleTo(dialog.top.get()));
    inPlace->SetText(QStringLiteral("No databases found."));
    EXPECT_TRUE(inPlace->isVisibleTo(dialog.top.get()));
    EXPECT_EQ(inPlace->text(), QStringLiteral("No databases found."));
    inPlace->SetText(std::nullopt);
    EXPECT_FALSE(inPlace->isVisibleTo(dialog.top.get()));
}

TEST(StatusBar, JoiningLateShowsWhatTheHubAlreadyKnows)
{
    Window window;
    window.Add<StatusNote>()->SetText(QStringLiteral("Ready."));
    window.Add<BusyNote>()->SetText(QStringLiteral("Listing databases..."));
    auto* bar = window.Add<StatusBar>();
    EXPECT_EQ(bar->MessageText()->text(), QStringLiteral("Ready."));
    EXPECT_EQ(bar->DoingText()->text(), QStringLiteral("Listing databases..."));
    EXPECT_FALSE(bar->Bar()->isHidden());
}
