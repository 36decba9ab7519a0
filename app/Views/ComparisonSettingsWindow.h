#pragma once

#include <QDialog>
#include <QPointer>
#include <qcoro/qcorotask.h>

class QListView;
class QPushButton;

namespace Tarnwick::Desktop::ViewModels {
class AsyncCommand;
}

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
class ComparisonSettingsViewModel;
}

namespace Tarnwick::SchemaCompare::Desktop::Views {

class TwoLineListModel;

// The dialog that makes a new comparison or edits a saved one: both databases, the
// options and the object list, as a layout over its view model. It starts reading the
// objects when it opens, closes on "Save and compare" only when the view model saves
// (after its question whether to replace another entry of the same databases, if any),
// and closes on "Cancel", Escape or the frame without saving; Enter saves nothing.
// Shown with ShowModalAsync; what was saved is read from the view model afterwards.
class ComparisonSettingsWindow final : public QDialog {
    Q_OBJECT

public:
    // Without a view model the layout shows, but nothing loads or saves.
    explicit ComparisonSettingsWindow(ViewModels::ComparisonSettingsViewModel* viewModel, QWidget* owner = nullptr);
    ~ComparisonSettingsWindow() override;

    // Shows the window modal over its owner and completes when it closes (or is
    // destroyed). The caller keeps ownership.
    QCoro::Task<> ShowModalAsync();

    QListView* List() const noexcept { return list_; }
    TwoLineListModel* ListModel() const noexcept { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnSave();
    QCoro::Task<> SaveAsync();
    void ShowHiddenRows();
    void ApplySideStyles();
    void ShowFocus();
    void ReturnFocusAfter(QPushButton* button, Tarnwick::Desktop::ViewModels::AsyncCommand* command);

    QPointer<ViewModels::ComparisonSettingsViewModel> viewModel_;
    QListView* list_ = nullptr;
    TwoLineListModel* model_ = nullptr;
    bool opened_ = false;
    bool styling_ = false;
    // A save runs (its replace question is open).
    bool saving_ = false;
    // The button whose window (a pick or options window) is open; it is disabled
    // meanwhile, so the keyboard comes back to it when that window closes.
    QPointer<QPushButton> returnFocusTo_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
