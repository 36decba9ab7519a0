#include "app/Views/MainWindow.h"

#include "app/Views/ButtonPadding.h"
#include "app/Views/ComparisonView.h"
#include "app/Views/TwoLineList.h"

#include "assistant/ui/AssistantPanel.h"
#include "assistant/ui/AssistantWindow.h"
#include "assistant/ui/AssistantDock.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/SettingsViewModel.h"
#include "desktop/Diagnostics/Unobserved.h"
#include "desktop/Views/AboutWindow.h"
#include "desktop/Views/AccountMenu.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/MenuKeys.h"
#include "desktop/Views/ScreenFit.h"
#include "desktop/Views/SettingsWindow.h"
#include "desktop/Views/StatusBar.h"
#include "desktop/Views/StatusNote.h"
#include "desktop/Views/StyleClass.h"
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/ComparisonItemViewModel.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/MainViewModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace {

namespace Bind = Tarnwick::Desktop::Views::Bind;
namespace StyleClass = Tarnwick::Desktop::Views::StyleClass;

// Holds the columns in the scroller at the size the scroller gives it: the view's own,
// down to the least size set on the holder. The columns' wrapped texts (whose height
// follows their width) leave that size be, as the holder has no layout to pass it on.
class ColumnsHolder final : public QWidget {
public:
    explicit ColumnsHolder(QWidget* columns)
        : columns_(columns)
    {
        columns->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override { columns_->setGeometry(rect()); }

private:
    QWidget* columns_;
};
using Tarnwick::Desktop::Styles::TarnwickStyles;
using Tarnwick::Desktop::ViewModels::CommandBase;
using ViewModels::ComparisonItemViewModel;
using ViewModels::MainViewModel;

QLabel* PlainLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    // Names and messages come from databases, files and servers: never rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

const QString MainWindow::AboutNote = QStringLiteral(
    "Tarnwick signs in as you: your Tarnwick account for Azure SQL, or your Windows account for SQL Server on "
    "your network. A SQL login's password is kept only in the system's secure store, and only if you ask.");
const QString MainWindow::DeployRunningMessage = QStringLiteral("Wait for the deploy to finish before closing.");

// The menu as a table: one row per item in order, a row without text is a separator.
// A row names either a command of the view model or one of the window's handlers. The
// menus' titles carry their Alt keys (Alt+F opens File).
struct MainWindow::Items {
    struct Row {
        const char* Menu;
        const char* Text;
        const char* Gesture;
        CommandBase* (*Command)(MainViewModel&);
        void (MainWindow::*Handler)();
        QAction* Item = nullptr;
    };
    template <auto Member>
    static CommandBase* Of(MainViewModel& vm)
    {
        return (vm.*Member)();
    }
    std::vector<Row> Rows{
        {"&File", "New comparison...", "Ctrl+N", &Of<&MainViewModel::NewComparisonCommand>, nullptr},
        {"&File", "Open project...", "Ctrl+O", &Of<&MainViewModel::OpenProjectCommand>, nullptr},
        {"&File", "Save as project...", "Ctrl+Shift+S", &Of<&MainViewModel::SaveProjectCommand>, nullptr},
        {"&File", nullptr, nullptr, nullptr, nullptr},
        {"&File", "Save deploy script...", "Ctrl+S", &Of<&MainViewModel::SaveScriptCommand>, nullptr},
        {"&File", nullptr, nullptr, nullptr, nullptr},
        {"&File", "Settings...", nullptr, nullptr, &MainWindow::OnSettingsMenu},
        {"&File", nullptr, nullptr, nullptr, nullptr},
        {"&File", "Exit", nullptr, nullptr, &MainWindow::OnExit},
        {"&Comparison", "Compare", "F5", &Of<&MainViewModel::RefreshCurrentCommand>, nullptr},
        {"&Comparison", nullptr, nullptr, nullptr, nullptr},
        {"&Comparison", "Show deploy script", nullptr, &Of<&MainViewModel::ShowScriptCommand>, nullptr},
        {"&Comparison", "Deploy...", nullptr, &Of<&MainViewModel::DeployCommand>, nullptr},
        {"&Comparison", nullptr, nullptr, nullptr, nullptr},
        {"&Comparison", "Edit comparison...", "Ctrl+E", &Of<&MainViewModel::EditComparisonCommand>, nullptr},
        {"&Comparison", "Swap source and target", nullptr, &Of<&MainViewModel::SwapCommand>, nullptr},
        {"&Comparison", "Forget saved passwords", nullptr, &Of<&MainViewModel::ForgetPasswordsCommand>, nullptr},
        {"&Comparison", "Remove from list", nullptr, &Of<&MainViewModel::RemoveCommand>, nullptr},
        {"&View", "AI Assistant", "Ctrl+Shift+A", &Of<&MainViewModel::ToggleAssistantCommand>, nullptr},
        {"&Help", "About Tarnwick Quillfen", nullptr, nullptr, &MainWindow::OnAbout},
    };
    // The list's context menu: the text, the gesture shown beside it, the command.
    std::vector<Row> ListRows{
        {nullptr, "Edit comparison...", "Ctrl+E", &Of<&MainViewModel::EditComparisonCommand>, nullptr},
        {nullptr, "Swap source and target", nullptr, &Of<&MainViewModel::SwapCommand>, nullptr},
        {nullptr, "Forget saved passwords", nullptr, &Of<&MainViewModel::ForgetPasswordsCommand>, nullptr},
        {nullptr, "Save as project...", nullptr, &Of<&MainViewModel::SaveProjectCommand>, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, "Remove from list", "Delete", &Of<&MainViewModel::RemoveCommand>, nullptr},
    };
    QShortcut* DeleteKey = nullptr;
};

QIcon MainWindow::ApplicationIcon()
{
    return QIcon(QStringLiteral(":/Assets/tarnwick.ico"));
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , items_(std::make_unique<Items>())
{
    setWindowTitle(QStringLiteral("Tarnwick Quillfen"));
    setWindowIcon(ApplicationIcon());
    // The sizes asked for where the screen has room for them, frame included; centred on
    // the screen, and again by its own frame once the window manager has drawn it.
    namespace ScreenFit = ::Tarnwick::Desktop::Views::ScreenFit;
    ScreenFit::Fit(this, QSize(OpeningWidth, OpeningHeight), QSize(MinimumWidth, MinimumHeight),
                   [this, first = true]() mutable {
                       if (std::exchange(first, false))
                           ScreenFit::Centre(this);
                   });
    ScreenFit::Centre(this);

    header_ = BuildHeader();
    setMenuWidget(header_);
    BuildMenu();

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    body_ = new QWidget(central);
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* grid = new QWidget(body_);
    auto* columns = new QGridLayout(grid);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    QWidget* comparisons = BuildComparisonsColumn();
    comparisons->setFixedWidth(300);
    columns->addWidget(comparisons, 0, 0);
    columns->addWidget(BuildShownColumn(), 0, 1);
    columns->setColumnStretch(1, 1);
    row->addWidget(grid, 1);
    dock_ = new ::Tarnwick::Desktop::Views::AssistantDock(body_);
    dock_->setVisible(false);
    row->addWidget(dock_);
    // On a screen narrower than the window's least width the columns scroll sideways
    // rather than being cut; at that width or more they share the window's width (the
    // assistant's dock included), and in height they share what there is, as they would
    // without the scroller.
    auto* scroller = new QScrollArea(central);
    scroller->setObjectName(QStringLiteral("BodyScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidgetResizable(true);
    auto* holder = new ColumnsHolder(body_);
    holder->setMinimumSize(MinimumWidth, 1);
    scroller->setWidget(holder);
    scroller->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    outer->addWidget(scroller, 1);

    statusBar_ = new ::Tarnwick::Desktop::Views::StatusBar(central);
    assistantToggle_ = new QToolButton(statusBar_);
    assistantToggle_->setCheckable(true);
    assistantToggle_->setIcon(TarnwickStyles::Icon(Tarnwick::Desktop::Styles::IconKey::Assistant));
    assistantToggle_->setToolTip(QStringLiteral("Ask about the comparison and the object on show (Ctrl+Shift+A)"));
    assistantToggle_->setAccessibleName(QStringLiteral("AI Assistant"));
    statusBar_->SetTools(assistantToggle_);
    outer->addWidget(statusBar_);
    setCentralWidget(central);
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::BuildHeader()
{
    auto* header = new QFrame(this);
    StyleClass::Add(header, QStringLiteral("header"));
    auto* grid = new QGridLayout(header);
    grid->setHorizontalSpacing(12);
    menuBar_ = new QMenuBar(header);
    // Drawn in the window, so the menu's keys are the window's own.
    menuBar_->setNativeMenuBar(false);
    grid->addWidget(menuBar_, 0, 0, Qt::AlignVCenter);
    accountError_ = PlainLabel(QString(), header);
    StyleClass::Add(accountError_, QStringLiteral("error"));
    accountError_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    accountError_->setVisible(false);
    grid->addWidget(accountError_, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    return header;
}

void MainWindow::BuildMenu()
{
    // The list's context menu shows its gestures only: the keys are the window menu's
    // and the list's own.
    listMenu_ = new QMenu(this);
    const auto add = [this](std::vector<Items::Row>& rows, bool gesturesShownOnly) {
        QMenu* menu = listMenu_;
        for (Items::Row& row : rows) {
            if (row.Menu && (menu == listMenu_ || menu->title() != QLatin1String(row.Menu)))
                menu = menuBar_->addMenu(QString::fromLatin1(row.Menu));
            if (!row.Text) {
                menu->addSeparator();
                continue;
            }
            const QString text = QString::fromLatin1(row.Text);
            const QString gesture = row.Gesture ? QString::fromLatin1(row.Gesture) : QString();
            row.Item = menu->addAction(gesturesShownOnly && !gesture.isEmpty() ? text + u'\t' + gesture : text);
            if (!gesturesShownOnly && !gesture.isEmpty())
                row.Item->setShortcut(QKeySequence(gesture));
            if (row.Handler)
                connect(row.Item, &QAction::triggered, this, row.Handler);
        }
    };
    add(items_->Rows, false);
    add(items_->ListRows, true);
}

QWidget* MainWindow::BuildComparisonsColumn()
{
    auto* column = new QWidget(this);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(0);

    listHeader_ = new QWidget(column);
    auto* headerGrid = new QGridLayout(listHeader_);
    headerGrid->setContentsMargins(4, 0, 0, 6);
    auto* title = PlainLabel(QStringLiteral("COMPARISONS"), listHeader_);
    StyleClass::Add(title, QStringLiteral("column"));
    headerGrid->addWidget(title, 0, 0, Qt::AlignVCenter);
    addButton_ = new QPushButton(QStringLiteral("+"), listHeader_);
    QFont plusFont = addButton_->font();
    plusFont.setPixelSize(16);
    addButton_->setFont(plusFont);
    PadButton(addButton_, 10, 0);
    addButton_->setToolTip(QStringLiteral("New comparison (Ctrl+N)"));
    headerGrid->addWidget(addButton_, 0, 1);
    headerGrid->setColumnStretch(0, 1);
    stack->addWidget(listHeader_);

    errorLine_ = PlainLabel(QString(), column);
    errorLine_->setContentsMargins(0, 0, 0, 8);
    errorLine_->setVisible(false);
    stack->addWidget(errorLine_);

    statusNote_ = new ::Tarnwick::Desktop::Views::StatusNote(column);
    StyleClass::Add(statusNote_, QStringLiteral("muted"));
    statusNote_->setTextFormat(Qt::PlainText);
    QFont noteFont = statusNote_->font();
    noteFont.setPixelSize(12);
    statusNote_->setFont(noteFont);
    statusNote_->setWordWrap(true);
    statusNote_->setContentsMargins(0, 0, 0, 8);
    stack->addWidget(statusNote_);

    auto* overlay = new QWidget(column);
    auto* layers = new QStackedLayout(overlay);
    layers->setStackingMode(QStackedLayout::StackAll);

    emptyHint_ = new QWidget(overlay);
    auto* hint = new QVBoxLayout(emptyHint_);
    hint->setContentsMargins(8, 12, 8, 0);
    hint->setSpacing(12);
    auto* hintText = PlainLabel(
        QStringLiteral("A comparison pairs a source database with a target whose structure you want to bring in line "
                       "with it."),
        emptyHint_);
    StyleClass::Add(hintText, QStringLiteral("muted"));
    hintText->setWordWrap(true);
    hintText->setAlignment(Qt::AlignHCenter);
    hint->addWidget(hintText);
    hintButton_ = new QPushButton(QStringLiteral("New comparison..."), emptyHint_);
    StyleClass::Add(hintButton_, QStringLiteral("accent"));
    PadButton(hintButton_, 16, 6);
    hint->addWidget(hintButton_, 0, Qt::AlignHCenter);
    hint->addStretch(1);
    layers->addWidget(emptyHint_);

    list_ = new QListView(overlay);
    list_->setAccessibleName(QStringLiteral("Comparisons"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setItemDelegate(new TwoLineDelegate(list_));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list draws no focus of its own before an entry is current: its outline takes
    // the highlight colour while it has the keyboard.
    list_->setStyleSheet(QStringLiteral("QListView { border: 1px solid palette(mid); }\n"
                                        "QListView:focus { border: 1px solid palette(highlight); }"));
    layers->addWidget(list_);
    stack->addWidget(overlay, 1);
    return column;
}

QWidget* MainWindow::BuildShownColumn()
{
    shownHost_ = new QWidget(this);
    auto* layers = new QStackedLayout(shownHost_);
    layers->setStackingMode(QStackedLayout::StackAll);
    shownHost_->setContentsMargins(12, 12, 12, 12);
    pickHint_ = PlainLabel(QStringLiteral("Pick a comparison to compare its databases' structure."), shownHost_);
    StyleClass::Add(pickHint_, QStringLiteral("muted"));
    pickHint_->setAlignment(Qt::AlignCenter);
    layers->addWidget(pickHint_);
    return shownHost_;
}

void MainWindow::SetViewModel(ViewModels::MainViewModel* viewModel)
{
    if (viewModel_ || !viewModel)
        return;
    viewModel_ = viewModel;
    MainViewModel& vm = *viewModel;

    for (Items::Row& row : items_->Rows)
        if (row.Item && row.Command)
            ::Tarnwick::Desktop::Views::MenuKeys::BindCommand(row.Item, row.Command(vm));

    auto& account = vm.Account();
    Bind::Text(accountError_, account.Error);
    Bind::Visible(accountError_, account.Error, [](const Core::OptionalText& text) { return text.has_value(); });
    accountMenu_ = new ::Tarnwick::Desktop::Views::AccountMenu(&account, header_);
    static_cast<QGridLayout*>(header_->layout())->addWidget(accountMenu_, 0, 2, Qt::AlignVCenter);
    connect(accountMenu_, &::Tarnwick::Desktop::Views::AccountMenu::SettingsClick, this, &MainWindow::OnSettings);

    Bind::Checked(assistantToggle_, vm.ShowAssistant);
    dock_->SetAssistant(vm.Assistant());
    Bind::Visible(dock_, vm.ShowAssistant);
    OrderTabs();

    Bind::Visible(listHeader_, vm.IsEmpty, [](bool empty) { return !empty; });
    Bind::Command(addButton_, vm.NewComparisonCommand());
    Bind::ErrorLine(errorLine_, vm.Error);
    Bind::Detail::Follow(statusNote_, vm.Message,
                                                   [this, &vm] { statusNote_->SetText(vm.Message.Get()); });
    Bind::Visible(emptyHint_, vm.IsEmpty);
    Bind::Command(hintButton_, vm.NewComparisonCommand());
    Bind::Visible(list_, vm.IsEmpty, [](bool empty) { return !empty; });
    // Locked while the comparison on show deploys or makes its script, windows included:
    // another entry may not be picked under what runs.
    Bind::Detail::Follow(list_, vm.IsLocked, [this, &vm] { list_->setEnabled(!vm.IsLocked.Get()); });
    BindList();

    connect(&vm, &MainViewModel::PropertyChanging, this, [this](const QString& name) {
        if (name == u"Current")
            DropShown();
    });
    connect(&vm, &MainViewModel::PropertyChanged, this, [this](const QString& name) {
        if (name == u"Current")
            ShowCurrent();
        else if (name == u"Selected")
            ShowSelected();
    });
    ShowCurrent();
    ShowSelected();
    // The frame's status and account texts carry messages and names from outside.
    for (QWidget* part : {static_cast<QWidget*>(statusBar_), static_cast<QWidget*>(accountMenu_)})
        for (QLabel* label : part->findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
}

void MainWindow::BindList()
{
    MainViewModel& vm = *viewModel_;
    auto& comparisons = vm.Comparisons();
    auto* entries = TwoLineListModel::Over(
        comparisons, [](ComparisonItemViewModel* item) { return item->Name(); },
        [](ComparisonItemViewModel* item) { return item->Description(); }, list_);
    connect(&comparisons, &Tarnwick::Desktop::ViewModels::ObservableListSignals::Reset, this, [this] { ShowSelected(); },
            Qt::QueuedConnection);
    list_->setModel(entries);
    // The selection, not the current row: the list makes its first row current when it
    // takes the focus (a Tab, or the focus coming back after a dialog), and the focus
    // alone must not compare anything.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, &comparisons] {
        if (selecting_ || !viewModel_)
            return;
        const QModelIndex now = SelectedIndex();
        viewModel_->SetSelected(now.isValid() && now.row() < comparisons.Count() ? comparisons.At(now.row()) : nullptr);
    });
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex&) { OnComparisonDoubleTapped(); });

    // Delete acts only while the list has the keyboard focus; the menu item has no key.
    items_->DeleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), list_);
    items_->DeleteKey->setContext(Qt::WidgetShortcut);
    connect(items_->DeleteKey, &QShortcut::activated, this, [this] {
        if (viewModel_ && viewModel_->RemoveCommand()->CanExecute())
            viewModel_->RemoveCommand()->Execute();
    });

    for (Items::Row& row : items_->ListRows)
        if (row.Item)
            Bind::Command(row.Item, row.Command(vm));
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { listMenu_->popup(list_->viewport()->mapToGlobal(at)); });
}

void MainWindow::ShowSelected()
{
    if (!viewModel_ || !list_->model())
        return;
    const int row = int(viewModel_->Comparisons().Items().indexOf(viewModel_->Selected()));
    const QModelIndex index = row < 0 ? QModelIndex() : list_->model()->index(row, 0);
    if (SelectedIndex() == index)
        return;
    selecting_ = true;
    if (index.isValid())
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        list_->selectionModel()->clear();
    selecting_ = false;
}

QModelIndex MainWindow::SelectedIndex() const
{
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

void MainWindow::DropShown()
{
    if (shown_)
        delete shown_.data();
}

void MainWindow::ShowCurrent()
{
    DropShown();
    ViewModels::ComparisonViewModel* current = viewModel_ ? viewModel_->Current() : nullptr;
    pickHint_->setVisible(!current);
    if (!current)
        return;
    shown_ = new ComparisonView(current, viewModel_->EditComparisonCommand(), shownHost_);
    auto* layers = static_cast<QStackedLayout*>(shownHost_->layout());
    layers->addWidget(shown_);
    layers->setCurrentWidget(shown_);
    OrderTabs();
}

void MainWindow::OrderTabs()
{
    // Tab follows the reading order: the list (or its empty hint), its "+", the comparison
    // on show and the assistant beside it, then the header's buttons and the status bar's.
    // Widgets made later (the comparison on show) would otherwise come last.
    const auto rank = [this](QWidget* w) {
        if (w == list_ || emptyHint_->isAncestorOf(w))
            return 0;
        if (w == addButton_)
            return 1;
        if (shownHost_->isAncestorOf(w))
            return 3;
        if (dock_->isAncestorOf(w))
            return 4;
        if (header_->isAncestorOf(w))
            return 5;
        if (statusBar_->isAncestorOf(w))
            return 6;
        return 2;
    };
    QList<QWidget*> stops;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            stops.append(w);
    std::stable_sort(stops.begin(), stops.end(), [&rank](QWidget* a, QWidget* b) { return rank(a) < rank(b); });
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (viewModel_ && viewModel_->Current() && viewModel_->Current()->IsDeploying.Get()) {
        event->ignore();
        viewModel_->Message.Set(DeployRunningMessage);
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::OnSettings()
{
    Tarnwick::Desktop::Diagnostics::RunUnobserved(ShowSettingsAsync());
}

void MainWindow::OnSettingsMenu()
{
    OnSettings();
}

QCoro::Task<> MainWindow::ShowSettingsAsync()
{
    if (!viewModel_)
        co_return;
    auto* settings = new Tarnwick::Desktop::ViewModels::SettingsViewModel(&viewModel_->Services().Settings);
    QPointer<Tarnwick::Desktop::Views::SettingsWindow> window = new Tarnwick::Desktop::Views::SettingsWindow(settings, this);
    settings->setParent(window);
    co_await window->ShowModalAsync();
    if (window)
        delete window.data();
}

void MainWindow::OnAbout()
{
    Tarnwick::Desktop::Diagnostics::RunUnobserved(ShowAboutAsync());
}

QCoro::Task<> MainWindow::ShowAboutAsync()
{
    QPointer<Tarnwick::Desktop::Views::AboutWindow> window =
        new Tarnwick::Desktop::Views::AboutWindow(this, QStringLiteral("Tarnwick Quillfen"), AboutNote);
    co_await window->ShowModalAsync();
    if (window)
        delete window.data();
}

void MainWindow::OnExit()
{
    close();
}

void MainWindow::OnComparisonDoubleTapped()
{
    if (!viewModel_)
        return;
    auto* edit = viewModel_->EditComparisonCommand();
    if (edit->CanExecute() && !edit->IsRunning())
        Tarnwick::Desktop::Diagnostics::RunUnobserved(edit->ExecuteAsync());
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
