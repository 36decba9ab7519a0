#pragma once

#include "workspace/ViewModels/ComparisonViewModel.h"

#include "desktop/ViewModels/Command.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;

namespace Tarnwick::Desktop::Views {
class BusyNote;
class ElidedLabel;
class StatusNote;
} // namespace Tarnwick::Desktop::Views

namespace Tarnwick::SchemaCompare::Desktop::Views {

class DetailPane;
class ResultListModel;
class ResultListView;

// The central pane of the main window: one comparison on show. At the top the source
// and target cards, the scope line, the six actions and the busy, error, status and
// summary lines; below, the filter box and the grouped result list on the left and the
// selected object's detail with both scripts on the right. Everything follows the view
// model; the view keeps only its splitter position and scroll offsets.
class ComparisonView final : public QWidget {
    Q_OBJECT

public:
    // editComparison: the main window's command that edits the comparison on show, run
    // by a double-click on the cards; none when the view is not in the main window. The
    // view model (and the command) must outlive the view.
    explicit ComparisonView(ViewModels::ComparisonViewModel* viewModel,
        ::Tarnwick::Desktop::ViewModels::CommandBase* editComparison = nullptr, QWidget* parent = nullptr);
    ~ComparisonView() override;

    ViewModels::ComparisonViewModel* ViewModel() const noexcept { return viewModel_; }

    // The parts, for tests and for the window that hosts the view.
    QWidget* Cards() const noexcept { return cards_; }
    QLabel* SourceDatabase() const;
    QLabel* SourceDetail() const;
    QLabel* TargetDatabase() const;
    QLabel* TargetDetail() const;
    QLabel* ScopeLine() const noexcept { return scope_; }
    QPushButton* CompareButton() const noexcept { return compare_; }
    QPushButton* CancelButton() const noexcept { return cancel_; }
    QPushButton* OptionsButton() const noexcept { return options_; }
    QPushButton* ShowScriptButton() const noexcept { return showScript_; }
    QPushButton* DeployButton() const noexcept { return deploy_; }
    QPushButton* OpenScriptButton() const noexcept { return openScript_; }
    ::Tarnwick::Desktop::Views::BusyNote* Busy() const noexcept { return busy_; }
    QLabel* ErrorLine() const noexcept { return error_; }
    ::Tarnwick::Desktop::Views::StatusNote* Status() const noexcept { return status_; }
    QLabel* SummaryLine() const noexcept { return summary_; }
    QSplitter* Body() const noexcept { return body_; }
    QWidget* ListColumn() const noexcept { return listColumn_; }
    QLineEdit* FilterBox() const noexcept { return filter_; }
    ResultListView* ResultList() const noexcept { return list_; }
    ResultListModel* Results() const noexcept { return model_; }
    QLabel* PickHint() const noexcept { return pickHint_; }
    DetailPane* Detail() const noexcept { return detail_; }

    // A double-click on the cards: edits the comparison when the command can run now;
    // true when it ran.
    bool OnSidesDoubleTapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildHeader();
    QWidget* BuildCard(bool target);
    QWidget* BuildListColumn();
    QWidget* BuildDetailColumn();
    void BindSelection();
    void ShowSelectedEntry();

    QPointer<ViewModels::ComparisonViewModel> viewModel_;
    QPointer<::Tarnwick::Desktop::ViewModels::CommandBase> editComparison_;

    QWidget* cards_ = nullptr;
    ::Tarnwick::Desktop::Views::ElidedLabel* sourceDatabase_ = nullptr;
    ::Tarnwick::Desktop::Views::ElidedLabel* sourceDetail_ = nullptr;
    ::Tarnwick::Desktop::Views::ElidedLabel* targetDatabase_ = nullptr;
    ::Tarnwick::Desktop::Views::ElidedLabel* targetDetail_ = nullptr;
    QLabel* scope_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* options_ = nullptr;
    QPushButton* showScript_ = nullptr;
    QPushButton* deploy_ = nullptr;
    QPushButton* openScript_ = nullptr;
    ::Tarnwick::Desktop::Views::BusyNote* busy_ = nullptr;
    QLabel* error_ = nullptr;
    ::Tarnwick::Desktop::Views::StatusNote* status_ = nullptr;
    QLabel* summary_ = nullptr;
    QSplitter* body_ = nullptr;
    QWidget* listColumn_ = nullptr;
    QLineEdit* filter_ = nullptr;
    ResultListView* list_ = nullptr;
    ResultListModel* model_ = nullptr;
    QLabel* pickHint_ = nullptr;
    DetailPane* detail_ = nullptr;
    // Set while the view puts the view model's selection on the list, so that the
    // list's echo is not written back.
    bool showingSelection_ = false;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
