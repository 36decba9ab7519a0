#pragma once

#include "app/Views/ComparisonView.h"
#include "workspace/ViewModels/MainViewModel.h"

#include <QIcon>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <qcoro/qcorotask.h>

class QAction;
class QLabel;
class QListView;
class QMenu;
class QMenuBar;
class QPushButton;
class QToolButton;

namespace Tarnwick::Desktop::Views {
class AccountMenu;
class AssistantDock;
class StatusBar;
class StatusNote;
} // namespace Tarnwick::Desktop::Views
namespace Tarnwick::SchemaCompare::Desktop::Views {

// The application's main window: the menu of every workspace command with its keys,
// the account in the header, the saved comparisons on the left, the comparison on show
// on the right, the assistant docked at the right edge and the status bar. Everything
// is bound to the main view model; the window's own code opens the settings and about
// windows, turns a double-click on an entry into the edit command, closes on Exit and
// refuses to close while a deploy runs.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int OpeningWidth = 1280;
    static constexpr int OpeningHeight = 800;
    static constexpr int MinimumWidth = 1040;
    static constexpr int MinimumHeight = 480;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The application's icon (every size of the built-in tarnwick.ico): the main
    // window's, and the application's for every other window.
    static QIcon ApplicationIcon();

    // Binds the layout to the view model, once; it must outlive the window.
    void SetViewModel(ViewModels::MainViewModel* viewModel);
    ViewModels::MainViewModel* ViewModel() const noexcept { return viewModel_; }

    // File, Settings... and the account menu's Settings...
    void OnSettings();
    void OnSettingsMenu();
    QCoro::Task<> ShowSettingsAsync();
    void OnAbout();
    QCoro::Task<> ShowAboutAsync();
    void OnExit();
    void OnComparisonDoubleTapped();

    // The parts, for tests.
    QMenuBar* Menu() const noexcept { return menuBar_; }
    QLabel* AccountError() const noexcept { return accountError_; }
    ::Tarnwick::Desktop::Views::AccountMenu* Account() const noexcept { return accountMenu_; }
    QWidget* ListHeader() const noexcept { return listHeader_; }
    QPushButton* AddButton() const noexcept { return addButton_; }
    QLabel* ErrorLine() const noexcept { return errorLine_; }
    ::Tarnwick::Desktop::Views::StatusNote* Status() const noexcept { return statusNote_; }
    QWidget* EmptyHint() const noexcept { return emptyHint_; }
    QListView* List() const noexcept { return list_; }
    QMenu* ListMenu() const noexcept { return listMenu_; }
    QLabel* PickHint() const noexcept { return pickHint_; }
    ComparisonView* Shown() const noexcept { return shown_; }
    ::Tarnwick::Desktop::Views::StatusBar* Bar() const noexcept { return statusBar_; }
    QToolButton* AssistantToggle() const noexcept { return assistantToggle_; }
    ::Tarnwick::Desktop::Views::AssistantDock* Dock() const noexcept { return dock_; }

    static const QString AboutNote;
    static const QString DeployRunningMessage;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* BuildHeader();
    QWidget* BuildComparisonsColumn();
    QWidget* BuildShownColumn();
    void BuildMenu();
    void BindList();
    void ShowSelected();
    // The list's selected entry (not its current one), or none.
    QModelIndex SelectedIndex() const;
    void DropShown();
    void ShowCurrent();
    void OrderTabs();

    QPointer<ViewModels::MainViewModel> viewModel_;
    QMenuBar* menuBar_ = nullptr;
    QLabel* accountError_ = nullptr;
    ::Tarnwick::Desktop::Views::AccountMenu* accountMenu_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* listHeader_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QLabel* errorLine_ = nullptr;
    ::Tarnwick::Desktop::Views::StatusNote* statusNote_ = nullptr;
    QWidget* emptyHint_ = nullptr;
    QPushButton* hintButton_ = nullptr;
    QListView* list_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QWidget* shownHost_ = nullptr;
    QLabel* pickHint_ = nullptr;
    QPointer<ComparisonView> shown_;
    ::Tarnwick::Desktop::Views::StatusBar* statusBar_ = nullptr;
    QToolButton* assistantToggle_ = nullptr;
    ::Tarnwick::Desktop::Views::AssistantDock* dock_ = nullptr;
    QWidget* body_ = nullptr;
    bool selecting_ = false;

    // Menu items, in menu order.
    struct Items;
    std::unique_ptr<Items> items_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
