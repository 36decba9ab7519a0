#include "app/Views/OptionsWindow.h"

#include "app/Views/ButtonPadding.h"

#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/StyleClass.h"
#include "desktop/Views/WrappingCheckBox.h"
#include "workspace/ViewModels/OptionsViewModel.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace {
namespace Bind = Tarnwick::Desktop::Views::Bind;
namespace ClassName = Tarnwick::Desktop::Styles::ClassName;
using Tarnwick::Desktop::Views::FrameDialog;
using Tarnwick::Desktop::Views::StyleClass::Add;
} // namespace

OptionsWindow::OptionsWindow(QWidget* owner, ViewModels::OptionsViewModel* viewModel)
    : FrameDialog(owner, viewModel->Title, 820)
    , viewModel_(viewModel)
{
    Content()->setSpacing(12);

    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("Heading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setText(viewModel->Title);
    Add(heading, ClassName::Heading);
    Content()->addWidget(heading);

    auto* header = new QHBoxLayout();
    auto* column = new QLabel(QStringLiteral("WHAT DOES NOT COUNT AS A DIFFERENCE"), this);
    Add(column, ClassName::Column);
    header->addWidget(column, 1, Qt::AlignVCenter);
    auto* defaults = new QPushButton(QStringLiteral("Defaults"), this);
    defaults->setObjectName(QStringLiteral("Defaults"));
    defaults->setToolTip(QStringLiteral("Put every option back to how Tarnwick starts"));
    defaults->setAutoDefault(false);
    PadButton(defaults, 10, 2);
    Bind::Command(defaults, viewModel->ResetOptionsCommand());
    header->addWidget(defaults);
    Content()->addLayout(header);

    auto* border = new QFrame(this);
    border->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(border);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    const QList<ViewModels::OptionViewModel*>& options = viewModel->Options();
    for (qsizetype i = 0; i < options.size(); ++i) {
        // A long caption wraps within its column rather than being cut.
        auto* tick = new Tarnwick::Desktop::Views::WrappingCheckBox(options[i]->Text, border);
        // The two columns share the width equally, whatever the captions' lengths.
        QSizePolicy policy = tick->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        tick->setSizePolicy(policy);
        Bind::Checked(tick, options[i]->IsChecked);
        grid->addWidget(tick, int(i / 2), int(i % 2));
        ticks_.append(tick);
    }
    Content()->addWidget(border);

    Content()->addSpacing(6);
    QPushButton* ok = AddButton(QStringLiteral("OK"), FrameDialog::Accent | FrameDialog::Default);
    QPushButton* cancel = AddButton(QStringLiteral("Cancel"), FrameDialog::Cancel);
    for (QPushButton* button : {ok, cancel})
        Add(button, ClassName::Wide);
    connect(ok, &QPushButton::clicked, this, &OptionsWindow::OnOk);
    connect(cancel, &QPushButton::clicked, this, &OptionsWindow::OnCancel);
}

OptionsWindow::~OptionsWindow() = default;

void OptionsWindow::OnOk()
{
    if (viewModel_)
        viewModel_->Confirmed = true;
    CloseWith(true);
}

void OptionsWindow::OnCancel()
{
    CloseWith(false);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
