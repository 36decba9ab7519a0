#include "app/Views/ComparisonSettingsWindow.h"

#include "app/Views/TwoLineList.h"
#include "workspace/ViewModels/ComparisonSettingsViewModel.h"

#include "desktop/Diagnostics/Unobserved.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/BusyNote.h"
#include "desktop/Views/ElidedLabel.h"
#include "desktop/Views/ScreenFit.h"
#include "desktop/Views/StyleClass.h"
#include "desktop/ViewModels/Command.h"

#include <QCheckBox>
#include <QEvent>
#include <QFuture>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace Bind = Tarnwick::Desktop::Views::Bind;
namespace StyleClass = Tarnwick::Desktop::Views::StyleClass;
using Tarnwick::Desktop::Views::ElidedLabel;
using ViewModels::ComparisonSettingsViewModel;
using ViewModels::ObjectTickViewModel;

namespace {

QLabel* Classed(QLabel* label, const QString& name, int pixelSize = 0)
{
    label->setTextFormat(Qt::PlainText);
    StyleClass::Add(label, name);
    if (pixelSize > 0) {
        QFont font = label->font();
        font.setPixelSize(pixelSize);
        label->setFont(font);
    }
    return label;
}

QPushButton* Button(const QString& text, QWidget* parent, const QString& toolTip = {})
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    return button;
}

// One database card: its role, the database's name and how it is reached.
struct Card {
    QFrame* frame;
    ElidedLabel* name;
    ElidedLabel* detail;
    QPushButton* change;
};

Card MakeCard(const QString& role, bool target, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    StyleClass::Add(frame, QStringLiteral("side"));
    if (target) {
        StyleClass::Add(frame, QStringLiteral("target"));
        frame->setToolTip(QStringLiteral("The target is the database a deploy changes"));
    }
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(1);
    lines->addWidget(Classed(new QLabel(role, frame), QStringLiteral("column")));
    auto* name = new ElidedLabel(frame);
    QFont nameFont = name->font();
    nameFont.setPixelSize(16);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    lines->addWidget(name);
    auto* detail = new ElidedLabel(frame);
    Classed(detail, QStringLiteral("muted"), 12);
    lines->addWidget(detail);
    grid->addLayout(lines, 0, 0);
    grid->setColumnStretch(0, 1);
    QPushButton* change = Button(QStringLiteral("Change..."), frame);
    grid->addWidget(change, 0, 1, Qt::AlignVCenter);
    return {frame, name, detail, change};
}

QPushButton* Arrow(const QString& text, const QString& toolTip, QWidget* parent)
{
    QPushButton* arrow = Button(text, parent, toolTip);
    QFont font = arrow->font();
    font.setPixelSize(14);
    arrow->setFont(font);
    arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return arrow;
}

} // namespace

ComparisonSettingsWindow::ComparisonSettingsWindow(ComparisonSettingsViewModel* viewModel, QWidget* owner)
    : QDialog(owner)
    , viewModel_(viewModel)
{
    Tarnwick::Desktop::Views::ScreenFit::Fit(this, QSize(860, 680), QSize(640, 480));
    setSizeGripEnabled(true);

    auto* dock = new QVBoxLayout(this);
    dock->setContentsMargins(20, 20, 20, 20);
    dock->setSpacing(0);

    auto* heading = Classed(new QLabel(this), QStringLiteral("heading"));
    dock->addWidget(heading);
    dock->addSpacing(12);

    auto* cards = new QGridLayout();
    cards->setHorizontalSpacing(10);
    const Card source = MakeCard(QStringLiteral("SOURCE"), false, this);
    const Card target = MakeCard(QStringLiteral("TARGET"), true, this);
    auto* arrows = new QVBoxLayout();
    arrows->setSpacing(2);
    QPushButton* copyToTarget =
        Arrow(QStringLiteral("→"), QStringLiteral("Make the target the same as the source, then change what differs"), this);
    QPushButton* swap = Arrow(QStringLiteral("⇄"), QStringLiteral("Swap the source and the target"), this);
    QPushButton* copyToSource =
        Arrow(QStringLiteral("←"), QStringLiteral("Make the source the same as the target, then change what differs"), this);
    arrows->addStretch(1);
    for (QPushButton* arrow : {copyToTarget, swap, copyToSource})
        arrows->addWidget(arrow);
    arrows->addStretch(1);
    cards->addWidget(source.frame, 0, 0);
    cards->addLayout(arrows, 0, 1);
    cards->addWidget(target.frame, 0, 2);
    cards->setColumnStretch(0, 1);
    cards->setColumnStretch(2, 1);
    dock->addLayout(cards);
    dock->addSpacing(14);

    auto* header = new QGridLayout();
    header->setHorizontalSpacing(8);
    auto* allTicked = new QCheckBox(this);
    allTicked->setTristate(true);
    allTicked->setToolTip(QStringLiteral("Tick or clear every object on show"));
    header->addWidget(allTicked, 0, 0, Qt::AlignVCenter);
    header->setColumnMinimumWidth(0, 0);
    header->addWidget(Classed(new QLabel(QStringLiteral("OBJECTS"), this), QStringLiteral("column")), 0, 1,
                      Qt::AlignVCenter);
    auto* summary = Classed(new QLabel(this), QStringLiteral("muted"), 12);
    header->addWidget(summary, 0, 2, Qt::AlignVCenter);
    header->setColumnStretch(2, 1);
    auto* filter = new QLineEdit(this);
    filter->setPlaceholderText(QStringLiteral("Filter objects"));
    filter->setFixedWidth(220);
    header->addWidget(filter, 0, 3);
    header->setContentsMargins(12, 0, 0, 0);
    dock->addLayout(header);
    dock->addSpacing(6);

    auto* busy = new Tarnwick::Desktop::Views::BusyNote(this);
    busy->SetText(QStringLiteral("Reading the objects in both databases..."));
    dock->addWidget(busy);
    auto* busyGap = new QWidget(this);
    busyGap->setFixedHeight(6);
    dock->addWidget(busyGap);

    // The list and its empty-state hint share one framed place.
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* place = new QGridLayout(frame);
    place->setContentsMargins(1, 1, 1, 1);
    list_ = new QListView(frame);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setItemDelegate(new TwoLineDelegate(list_));
    place->addWidget(list_, 0, 0);
    auto* hint = Classed(new QLabel(QStringLiteral("Choose the source and the target to see their objects."), frame),
                         QStringLiteral("muted"));
    hint->setAlignment(Qt::AlignCenter);
    place->addWidget(hint, 0, 0);
    dock->addWidget(frame, 1);

    dock->addSpacing(12);
    auto* bottom = new QVBoxLayout();
    bottom->setSpacing(10);
    auto* error = new QLabel(this);
    bottom->addWidget(error);
    auto* row = new QGridLayout();
    row->setHorizontalSpacing(10);
    auto* compareNew = new QCheckBox(QStringLiteral("Also compare objects added later"), this);
    compareNew->setToolTip(QStringLiteral("On: new objects are compared too, and the ones you clear stay left out. Off: "
                                          "only the ticked objects are compared."));
    row->addWidget(compareNew, 0, 0, Qt::AlignVCenter);
    QPushButton* options =
        Button(QStringLiteral("Options..."), this, QStringLiteral("Choose what does not count as a difference"));
    row->addWidget(options, 0, 1, Qt::AlignVCenter);
    auto* optionsText = Classed(new QLabel(this), QStringLiteral("muted"), 12);
    row->addWidget(optionsText, 0, 2, Qt::AlignVCenter);
    row->setColumnStretch(3, 1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    QPushButton* save = Button(QStringLiteral("Save and compare"), this);
    StyleClass::Add(save, QStringLiteral("accent"));
    QPushButton* cancel = Button(QStringLiteral("Cancel"), this);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    row->addLayout(buttons, 0, 4);
    bottom->addLayout(row);
    dock->addLayout(bottom);

    connect(save, &QPushButton::clicked, this, &ComparisonSettingsWindow::OnSave);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    ApplySideStyles();

    ComparisonSettingsViewModel* vm = viewModel_;
    if (!vm) {
        busy->hide();
        error->hide();
        return;
    }
    setWindowTitle(vm->Title());
    heading->setText(vm->Title());
    Bind::Text(source.name, vm->SourceName);
    Bind::Text(target.name, vm->TargetName);
    Bind::Text(source.detail, vm->SourceDetail);
    Bind::ToolTip(source.detail, vm->SourceDetail);
    Bind::Text(target.detail, vm->TargetDetail);
    Bind::ToolTip(target.detail, vm->TargetDetail);
    ReturnFocusAfter(source.change, vm->ChooseSourceCommand());
    ReturnFocusAfter(target.change, vm->ChooseTargetCommand());
    Bind::Command(source.change, vm->ChooseSourceCommand());
    Bind::Command(target.change, vm->ChooseTargetCommand());
    Bind::Command(copyToTarget, vm->CopyToTargetCommand());
    Bind::Command(swap, vm->SwapCommand());
    Bind::Command(copyToSource, vm->CopyToSourceCommand());
    Bind::ErrorLine(error, vm->Error);
    Bind::Checked(compareNew, vm->CompareNewObjects);
    ReturnFocusAfter(options, vm->ChooseOptionsCommand());
    Bind::Command(options, vm->ChooseOptionsCommand());
    Bind::Text(optionsText, vm->OptionsText);
    Bind::TriStateTick(allTicked, vm->AllTicked, [vm](std::optional<bool> value) { vm->SetAllTicked(value); });
    Bind::Text(summary, vm->Summary);
    Bind::TwoWayText(filter, vm->Filter);
    Bind::Visible(busy, vm->IsLoading);
    Bind::Visible(busyGap, vm->IsLoading);
    Bind::Visible(hint, vm->HasObjects, [](bool has) { return !has; });

    auto& objects = vm->Objects();
    model_ = new TwoLineListModel(
        &objects,
        TwoLineListModel::Rows{
            [&objects] { return objects.Count(); }, [&objects](int row) { return objects[row]->Name; },
            [&objects](int row) { return objects[row]->Detail; },
            [&objects](int row) { return objects[row]->IsChecked.Get(); },
            [&objects](int row, bool checked) { objects[row]->IsChecked.Set(checked); }},
        list_);
    list_->setModel(model_);
    // A tick anywhere (one row, or all at once) is announced through AllTicked: one
    // repaint of the rows in view.
    vm->AllTicked.OnChanged(model_, [this] { model_->RowsChanged(); });
    connect(&objects, &Tarnwick::Desktop::ViewModels::ObservableListSignals::Reset, list_,
            [this] { ShowHiddenRows(); });
    vm->Filter.OnChanged(list_, [this] { ShowHiddenRows(); });
    ShowHiddenRows();
}

ComparisonSettingsWindow::~ComparisonSettingsWindow() = default;

void ComparisonSettingsWindow::ReturnFocusAfter(QPushButton* button, Tarnwick::Desktop::ViewModels::AsyncCommand* command)
{
    // Connected before the binding: the button is noted before its command starts.
    connect(button, &QPushButton::clicked, this, [this, button] { returnFocusTo_ = button; });
    connect(command, &Tarnwick::Desktop::ViewModels::CommandBase::CanExecuteChanged, button, [this, button, command] {
        if (returnFocusTo_ != button || command->IsRunning() || !command->CanExecute())
            return;
        returnFocusTo_ = nullptr;
        button->setEnabled(true);
        button->setFocus(Qt::OtherFocusReason);
        ShowFocus();
    });
}

void ComparisonSettingsWindow::ShowFocus()
{
    // The style draws a focus frame only once the keyboard has moved the focus in this
    // window; the window is worked from the keyboard from its first moment, so it shows
    // where the keyboard is from the start.
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (QWidget* focused = focusWidget())
        focused->update();
}

void ComparisonSettingsWindow::ShowHiddenRows()
{
    if (!viewModel_)
        return;
    const auto& objects = viewModel_->Objects();
    // Rows filtered out take no room.
    for (int row = 0; row < objects.Count(); ++row) {
        const bool hidden = !objects[row]->IsShown.Get();
        if (list_->isRowHidden(row) != hidden)
            list_->setRowHidden(row, hidden);
    }
}

void ComparisonSettingsWindow::OnSave()
{
    if (viewModel_ && !saving_)
        Tarnwick::Desktop::Diagnostics::RunUnobserved(SaveAsync());
}

QCoro::Task<> ComparisonSettingsWindow::SaveAsync()
{
    // The replace question may come first; the window closes only on a save that holds.
    QPointer<ComparisonSettingsWindow> self(this);
    saving_ = true;
    const bool saved = co_await viewModel_->SaveAsync();
    if (!self)
        co_return;
    saving_ = false;
    if (saved)
        accept();
}

void ComparisonSettingsWindow::showEvent(QShowEvent* event)
{
    // Enter saves nothing: no button may become the default on its own.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    QDialog::showEvent(event);
    if (opened_)
        return;
    opened_ = true;
    ShowFocus();
    // The window is on screen and usable while the objects load; nobody waits here.
    if (viewModel_)
        QCoro::Task<> loading = viewModel_->StartAsync();
}

QCoro::Task<> ComparisonSettingsWindow::ShowModalAsync()
{
    // A promise rather than the finished signal alone: the window may be destroyed
    // while open (its owner closed), and the waiter must still come back.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    auto settle = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    connect(this, &QDialog::finished, this, settle);
    connect(this, &QObject::destroyed, settle);
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    co_await future;
}

void ComparisonSettingsWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !styling_)
        ApplySideStyles();
}

void ComparisonSettingsWindow::ApplySideStyles()
{
    // The two cards' frames follow the theme: the accent for the source, amber for the
    // target, on the theme's chrome background.
    styling_ = true;
    const QPalette& palette = this->palette();
    setStyleSheet(QStringLiteral("QFrame[class~=\"side\"] { background: %1; border: 0 solid %2; border-left-width: 4px; "
                                 "border-radius: 4px; padding: 8px 12px; }"
                                 "QFrame[class~=\"side\"][class~=\"target\"] { border-color: #D9A300; }")
                      .arg(palette.color(QPalette::AlternateBase).name(), palette.color(QPalette::Highlight).name()));
    styling_ = false;
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
