#include "app/Views/DeployWindow.h"

#include "app/Views/CappedScrollArea.h"
#include "app/Views/ViewText.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"

#include "desktop/Views/Bind.h"
#include "desktop/Views/StyleClass.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace Bind = ::Tarnwick::Desktop::Views::Bind;
namespace StyleClass = ::Tarnwick::Desktop::Views::StyleClass;

namespace {
QWidget* WarningLines(const QList<QString>& warnings, QWidget* parent)
{
    auto* lines = new QWidget(parent);
    auto* stack = ViewText::Stack(0);
    lines->setLayout(stack);
    for (const QString& warning : warnings) {
        QLabel* line = ViewText::Selectable(warning, lines);
        line->setContentsMargins(0, 2, 0, 2);
        stack->addWidget(line);
    }
    stack->addStretch(1);
    return lines;
}
} // namespace

DeployWindow::DeployWindow(ViewModels::DeployChoicesViewModel* viewModel, QWidget* owner)
    : FrameDialog(owner, viewModel->Title, 640)
    , viewModel_(viewModel)
{
    Content()->setSpacing(12);

    Content()->addWidget(ViewText::Wrapped(viewModel_->Title, this, {QStringLiteral("heading")}));
    Content()->addWidget(ViewText::Wrapped(viewModel_->Detail, this));

    warnings_ = new QWidget(this);
    auto* warnings = ViewText::Stack(4);
    warnings_->setLayout(warnings);
    warnings->addWidget(ViewText::Plain(QStringLiteral("READ FIRST"), warnings_, {QStringLiteral("column")}));
    warningList_ = new CappedScrollArea(WarningLines(viewModel_->Warnings.List(), warnings_), 180, warnings_);
    warnings->addWidget(warningList_);
    warnings_->setVisible(viewModel_->HasWarnings());
    Content()->addWidget(warnings_);

    auto* backUp = ViewText::Stack(2);
    backUp_ = new QCheckBox(QStringLiteral("Back up the target first"), this);
    Bind::Checked(backUp_, viewModel_->BackUp);
    backUp_->setEnabled(viewModel_->CanBackUp);
    backUp->addWidget(backUp_);
    QLabel* backUpNote = ViewText::Wrapped(viewModel_->BackUpNote(), this, {QStringLiteral("muted")});
    ViewText::SetPixelSize(backUpNote, 12);
    backUpNote->setContentsMargins(28, 0, 0, 0);
    backUp->addWidget(backUpNote);
    Content()->addLayout(backUp);

    compareAfter_ = new QCheckBox(QStringLiteral("Compare again after the deploy"), this);
    Bind::Checked(compareAfter_, viewModel_->CompareAfter);
    Content()->addWidget(compareAfter_);

    auto* keep = ViewText::Stack(6);
    keepScript_ = new QCheckBox(QStringLiteral("Save a copy of the deploy script"), this);
    keepScript_->setToolTip(QStringLiteral("Written just before the deploy runs, so it is exactly what ran"));
    Bind::Checked(keepScript_, viewModel_->KeepScript);
    keep->addWidget(keepScript_);
    keptCopy_ = new QWidget(this);
    auto* grid = new QGridLayout(keptCopy_);
    grid->setContentsMargins(28, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, 80);
    grid->setColumnStretch(1, 1);
    name_ = new QLineEdit(keptCopy_);
    Bind::TwoWayText(name_, viewModel_->ScriptName);
    QLabel* nameLabel = ViewText::Plain(QStringLiteral("Name"), keptCopy_);
    nameLabel->setBuddy(name_);
    nameLabel->setFixedWidth(80);
    grid->addWidget(nameLabel, 0, 0, Qt::AlignVCenter);
    grid->addWidget(name_, 0, 1, 1, 2);
    folder_ = new QLineEdit(keptCopy_);
    Bind::TwoWayText(folder_, viewModel_->ScriptFolder);
    QLabel* folderLabel = ViewText::Plain(QStringLiteral("Folder"), keptCopy_);
    folderLabel->setBuddy(folder_);
    folderLabel->setFixedWidth(80);
    grid->addWidget(folderLabel, 1, 0, Qt::AlignVCenter);
    grid->addWidget(folder_, 1, 1);
    browse_ = new QPushButton(QStringLiteral("Browse..."), keptCopy_);
    StyleClass::Add(browse_, QStringLiteral("browse"));
    Bind::Command(browse_, viewModel_->BrowseCommand());
    grid->addWidget(browse_, 1, 2);
    // Disabled, not cleared: the name and folder come back as they were.
    Bind::Enabled(keptCopy_, viewModel_->KeepScript);
    keep->addWidget(keptCopy_);
    Content()->addLayout(keep);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("ErrorText"));
    Bind::ErrorLine(error_, viewModel_->Error);
    Content()->addWidget(error_);

    Content()->addSpacing(6);
    deploy_ = AddButton(QStringLiteral("Deploy"), Accent);
    StyleClass::Add(deploy_, QStringLiteral("wide"));
    connect(deploy_, &QPushButton::clicked, this, &DeployWindow::OnDeploy);
    cancel_ = AddButton(QStringLiteral("Cancel"), Default | Cancel);
    StyleClass::Add(cancel_, QStringLiteral("wide"));
    connect(cancel_, &QPushButton::clicked, this, &DeployWindow::OnCancel);
}

DeployWindow::~DeployWindow() = default;

void DeployWindow::OnDeploy()
{
    if (viewModel_ && viewModel_->Confirm())
        CloseWith(true);
}

void DeployWindow::OnCancel()
{
    CloseWith(false);
}

void DeployWindow::keyPressEvent(QKeyEvent* event)
{
    // The frame presses a focused push button on Enter; on "Deploy" that would be a key
    // that starts a deploy. Enter there cancels, as everywhere else in this window.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && focusWidget() == deploy_) {
        cancel_->click();
        event->accept();
        return;
    }
    FrameDialog::keyPressEvent(event);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
