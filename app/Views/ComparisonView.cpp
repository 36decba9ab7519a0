#include "app/Views/ComparisonView.h"

#include "app/Views/DetailPane.h"
#include "app/Views/ResultListModel.h"
#include "app/Views/ResultListView.h"
#include "app/Views/ResultRowDelegates.h"
#include "app/Views/ViewText.h"
#include "workspace/ViewModels/ComparisonViewModel.h"

#include "desktop/Views/Bind.h"
#include "desktop/Views/BusyNote.h"
#include "desktop/Views/ElidedLabel.h"
#include "desktop/Views/StatusNote.h"
#include "desktop/Views/StyleClass.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace Bind = ::Tarnwick::Desktop::Views::Bind;
namespace StyleClass = ::Tarnwick::Desktop::Views::StyleClass;
using ::Tarnwick::Desktop::ViewModels::CommandBase;
using ::Tarnwick::Desktop::Views::BusyNote;
using ::Tarnwick::Desktop::Views::ElidedLabel;
using ::Tarnwick::Desktop::Views::StatusNote;
using ViewModels::ObjectResultViewModel;

namespace {
constexpr int ListWidth = 440;
constexpr int ColumnGap = 12;
constexpr int BodyMinimumWidth = 700;
constexpr int CardsMaximumWidth = 960;

bool Present(const Core::OptionalText& text)
{
    return text.has_value();
}

ElidedLabel* NameLine(QWidget* parent)
{
    auto* label = new ElidedLabel(parent);
    label->setTextFormat(Qt::PlainText);
    ViewText::SetPixelSize(label, 16);
    ViewText::SetWeight(label, QFont::DemiBold);
    return label;
}

ElidedLabel* DetailLine(QWidget* parent)
{
    auto* label = new ElidedLabel(parent);
    label->setTextFormat(Qt::PlainText);
    StyleClass::Add(label, QStringLiteral("muted"));
    ViewText::SetPixelSize(label, 12);
    return label;
}

QPushButton* Action(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    if (!tip.isEmpty())
        button->setToolTip(tip);
    return button;
}
} // namespace

ComparisonView::ComparisonView(ViewModels::ComparisonViewModel* viewModel, CommandBase* editComparison, QWidget* parent)
    : QWidget(parent)
    , viewModel_(viewModel)
    , editComparison_(editComparison)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(BuildHeader());

    body_ = new QSplitter(Qt::Horizontal, this);
    body_->setObjectName(QStringLiteral("Body"));
    StyleClass::Add(body_, QStringLiteral("columns"));
    body_->setChildrenCollapsible(false);
    body_->setHandleWidth(ColumnGap);
    body_->setMinimumWidth(BodyMinimumWidth);
    body_->addWidget(BuildListColumn());
    body_->addWidget(BuildDetailColumn());
    body_->setStretchFactor(0, 0);
    body_->setStretchFactor(1, 1);
    body_->setSizes({ListWidth, BodyMinimumWidth});
    root->addWidget(body_, 1);

    BindSelection();
}

ComparisonView::~ComparisonView() = default;

QLabel* ComparisonView::SourceDatabase() const { return sourceDatabase_; }
QLabel* ComparisonView::SourceDetail() const { return sourceDetail_; }
QLabel* ComparisonView::TargetDatabase() const { return targetDatabase_; }
QLabel* ComparisonView::TargetDetail() const { return targetDetail_; }

QWidget* ComparisonView::BuildCard(bool target)
{
    auto* card = new QFrame(cards_);
    StyleClass::SetAll(card, target ? QStringList{QStringLiteral("side"), QStringLiteral("target")} : QStringList{QStringLiteral("side")});
    card->setToolTip(target ? QStringLiteral("The target is the database a deploy changes. Double-click to edit the comparison.")
                            : QStringLiteral("The source is the database whose structure you want. Double-click to edit the comparison."));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    stack->addWidget(ViewText::Plain(target ? QStringLiteral("TARGET") : QStringLiteral("SOURCE"), card, {QStringLiteral("column")}));
    ElidedLabel* name = NameLine(card);
    ElidedLabel* detail = DetailLine(card);
    stack->addWidget(name);
    stack->addWidget(detail);
    if (target) {
        targetDatabase_ = name;
        targetDetail_ = detail;
        Bind::Text(name, viewModel_->TargetDatabase);
        Bind::Text(detail, viewModel_->TargetDetail);
    } else {
        sourceDatabase_ = name;
        sourceDetail_ = detail;
        Bind::Text(name, viewModel_->SourceDatabase);
        Bind::Text(detail, viewModel_->SourceDetail);
        // Only the source's detail line carries its whole text as a tool tip.
        Bind::ToolTip(detail, viewModel_->SourceDetail);
    }
    return card;
}

QWidget* ComparisonView::BuildHeader()
{
    auto* header = new QWidget(this);
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 12);
    stack->setSpacing(8);

    cards_ = new QWidget(header);
    cards_->setObjectName(QStringLiteral("Cards"));
    cards_->setMaximumWidth(CardsMaximumWidth);
    auto* grid = new QGridLayout(cards_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->addWidget(BuildCard(false), 0, 0);
    QLabel* arrow = ViewText::Plain(QStringLiteral("→"), cards_, {QStringLiteral("muted")});
    ViewText::SetPixelSize(arrow, 22);
    grid->addWidget(arrow, 0, 1, Qt::AlignVCenter);
    grid->addWidget(BuildCard(true), 0, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    // Double-clicks on the cards and the arrow bubble up to the row.
    cards_->installEventFilter(this);
    for (QWidget* child : cards_->findChildren<QWidget*>())
        child->installEventFilter(this);
    // The two cards share the width up to 960; beyond that the row keeps to the left.
    auto* cardsRow = new QHBoxLayout();
    cardsRow->setContentsMargins(0, 0, 0, 0);
    cardsRow->addWidget(cards_, 1);
    cardsRow->addStretch(0);
    stack->addLayout(cardsRow);

    scope_ = ViewText::Wrapped(QString(), header, {QStringLiteral("muted")});
    ViewText::SetPixelSize(scope_, 12);
    Bind::Text(scope_, viewModel_->Scope);
    Bind::Visible(scope_, viewModel_->Scope, Present);
    stack->addWidget(scope_);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    compare_ = Action(QStringLiteral("Compare"),
        QStringLiteral("Read both databases' structure and compare them again (F5). This only reads."), header);
    StyleClass::SetAll(compare_, {QStringLiteral("accent"), QStringLiteral("wide")});
    // Enabled while the command can run and nothing else keeps the comparison busy.
    CommandBase* compare = viewModel_->CompareCommand();
    auto enableCompare = [this, compare] { compare_->setEnabled(compare->CanExecute() && !viewModel_->IsBusy.Get()); };
    enableCompare();
    connect(compare, &CommandBase::CanExecuteChanged, compare_, enableCompare);
    viewModel_->IsBusy.OnChanged(compare_, enableCompare);
    connect(compare_, &QPushButton::clicked, compare, [compare] { compare->Execute(); });
    actions->addWidget(compare_);

    cancel_ = Action(QStringLiteral("Cancel"), QString(), header);
    Bind::Command(cancel_, viewModel_->CancelCommand());
    Bind::Visible(cancel_, viewModel_->IsBusy);
    actions->addWidget(cancel_);

    options_ = Action(QStringLiteral("Options..."), QStringLiteral("Choose what does not count as a difference, then compare again"), header);
    Bind::Command(options_, viewModel_->ChooseOptionsCommand());
    actions->addWidget(options_);

    showScript_ = Action(QStringLiteral("Show deploy script"),
        QStringLiteral("Show the script for what is ticked, to read, copy, save or deploy from. This only reads."), header);
    Bind::Command(showScript_, viewModel_->ShowScriptCommand());
    actions->addWidget(showScript_);

    deploy_ = Action(QStringLiteral("Deploy..."),
        QStringLiteral("Change the ticked objects in the target to match the source now, in one transaction. Asks first."), header);
    Bind::Command(deploy_, viewModel_->DeployCommand());
    actions->addWidget(deploy_);

    openScript_ = Action(QStringLiteral("Open script"), QString(), header);
    Bind::Command(openScript_, viewModel_->OpenScriptCommand());
    Bind::Visible(openScript_, viewModel_->ScriptPath, Present);
    actions->addWidget(openScript_);
    actions->addStretch(1);
    stack->addLayout(actions);

    busy_ = new BusyNote(header);
    viewModel_->Progress.OnChanged(busy_, [this] { busy_->SetText(viewModel_->Progress.Get()); });
    busy_->SetText(viewModel_->Progress.Get());
    Bind::Visible(busy_, viewModel_->IsBusy);
    stack->addWidget(busy_);

    error_ = new QLabel(header);
    error_->setObjectName(QStringLiteral("ErrorText"));
    Bind::ErrorLine(error_, viewModel_->Error);
    stack->addWidget(error_);

    status_ = new StatusNote(header);
    status_->setWordWrap(true);
    viewModel_->Message.OnChanged(status_, [this] { status_->SetText(viewModel_->Message.Get()); });
    status_->SetText(viewModel_->Message.Get());
    stack->addWidget(status_);

    summary_ = ViewText::Wrapped(QString(), header);
    Bind::Text(summary_, viewModel_->Summary);
    Bind::Visible(summary_, viewModel_->Summary, Present);
    stack->addWidget(summary_);
    return header;
}

QWidget* ComparisonView::BuildListColumn()
{
    listColumn_ = new QWidget(this);
    auto* column = new QVBoxLayout(listColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    filter_ = new QLineEdit(listColumn_);
    filter_->setPlaceholderText(QStringLiteral("Filter by name"));
    filter_->setAccessibleName(QStringLiteral("Filter by name"));
    Bind::TwoWayText(filter_, viewModel_->Filter);
    column->addWidget(filter_);

    list_ = new ResultListView(listColumn_);
    StyleClass::Add(list_, QStringLiteral("objects"));
    list_->setAccessibleName(QStringLiteral("Objects that differ"));
    model_ = new ResultListModel(viewModel_, list_);
    list_->SetResultModel(model_);
    list_->setItemDelegate(new ResultRowDelegate(list_));
    column->addWidget(list_, 1);
    Bind::Visible(listColumn_, viewModel_->HasObjects);
    return listColumn_;
}

QWidget* ComparisonView::BuildDetailColumn()
{
    auto* column = new QWidget(this);
    // The hint and the detail lie over each other; at most one of them shows.
    auto* grid = new QGridLayout(column);
    grid->setContentsMargins(0, 0, 0, 0);
    pickHint_ = ViewText::Plain(QStringLiteral("Pick an object to see how it differs."), column, {QStringLiteral("muted")});
    pickHint_->setAlignment(Qt::AlignCenter);
    Bind::Visible(pickHint_, viewModel_->ShowsPickHint);
    grid->addWidget(pickHint_, 0, 0, Qt::AlignCenter);
    detail_ = new DetailPane(column);
    grid->addWidget(detail_, 0, 0);
    auto showObject = [this] {
        ObjectResultViewModel* object = viewModel_->SelectedObject.Get();
        detail_->Show(object);
        detail_->setVisible(object != nullptr);
    };
    viewModel_->SelectedObject.OnChanged(detail_, showObject);
    showObject();
    return column;
}

void ComparisonView::BindSelection()
{
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (showingSelection_ || !viewModel_)
            return;
        const QModelIndexList selected = list_->selectionModel()->selectedRows();
        viewModel_->SelectedEntry.Set(selected.isEmpty() ? nullptr : model_->EntryAt(selected.first().row()));
    });
    viewModel_->SelectedEntry.OnChanged(this, [this] { ShowSelectedEntry(); });
    // A reset drops the list's selection; the view model's stands.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { ShowSelectedEntry(); });
    ShowSelectedEntry();
}

void ComparisonView::ShowSelectedEntry()
{
    if (!viewModel_)
        return;
    auto* entry = viewModel_->SelectedEntry.Get();
    const int row = model_->RowOf(entry);
    if (row >= 0 && !model_->ObjectAt(row)) {
        // A heading was chosen: the object row selected before stays, or none.
        const QModelIndexList selected = list_->selectionModel()->selectedRows();
        viewModel_->SelectedEntry.Set(selected.isEmpty() ? nullptr : model_->EntryAt(selected.first().row()));
        return;
    }
    showingSelection_ = true;
    if (row >= 0) {
        const QModelIndex index = model_->index(row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    } else {
        list_->selectionModel()->clearSelection();
    }
    showingSelection_ = false;
}

bool ComparisonView::OnSidesDoubleTapped()
{
    // Outside the main window there is nothing to edit with; a command that cannot run
    // now (a deploy under way) leaves the double-click alone.
    if (!editComparison_ || !editComparison_->CanExecute())
        return false;
    editComparison_->Execute();
    return true;
}

bool ComparisonView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && cards_ && watched->isWidgetType()
        && (watched == cards_ || cards_->isAncestorOf(static_cast<QWidget*>(watched)))) {
        if (OnSidesDoubleTapped())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
