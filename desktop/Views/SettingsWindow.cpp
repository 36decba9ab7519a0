#include "desktop/Views/SettingsWindow.h"

#include "desktop/Diagnostics/LogsFolder.h"
#include "desktop/Diagnostics/Unobserved.h"
#include "desktop/ViewModels/SettingsViewModel.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/ElidedLabel.h"
#include "desktop/Views/StyleClass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Tarnwick::Desktop::Views {

namespace {
// The label of an input: the input is its buddy, so the mnemonic moves the focus there
// and a screen reader names the input by the label, not by its value.
QLabel* Label(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* Hint(const QString& text, QWidget* parent)
{
    auto* hint = new QLabel(text, parent);
    hint->setWordWrap(true);
    StyleClass::Add(hint, QStringLiteral("muted"));
    return hint;
}

QVBoxLayout* Group(QVBoxLayout* content)
{
    auto* group = new QVBoxLayout();
    group->setSpacing(6);
    content->addLayout(group);
    return group;
}

// An edit box or text taking the width, with a button fitted to its text beside it.
QHBoxLayout* Row(QVBoxLayout* group)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    group->addLayout(row);
    return row;
}
} // namespace

SettingsWindow::SettingsWindow(ViewModels::SettingsViewModel* viewModel, QWidget* owner)
    : FrameDialog(owner, QStringLiteral("Settings"), 560)
    , viewModel_(viewModel)
{
    Content()->setSpacing(16);

    QVBoxLayout* tenant = Group(Content());
    tenantBox_ = new QLineEdit(this);
    tenant->addWidget(Label(QStringLiteral("&Tenant"), tenantBox_, this));
    tenantBox_->setPlaceholderText(QStringLiteral("Your home tenant"));
    Bind::TwoWayText(tenantBox_, viewModel_->TenantId);
    tenant->addWidget(tenantBox_);
    tenant->addWidget(Hint(QStringLiteral("Tenant id to search for vaults. Leave empty for your home tenant."), this));

    QVBoxLayout* rules = Group(Content());
    rulesBox_ = new QLineEdit(this);
    rules->addWidget(Label(QStringLiteral("&Rules file"), rulesBox_, this));
    QHBoxLayout* rulesRow = Row(rules);
    rulesBox_->setPlaceholderText(QStringLiteral("None"));
    Bind::TwoWayText(rulesBox_, viewModel_->RulesFile);
    rulesRow->addWidget(rulesBox_, 1);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
    connect(browse, &QPushButton::clicked, this, &SettingsWindow::OnBrowse);
    rulesRow->addWidget(browse);
    rules->addWidget(Hint(QStringLiteral("A tarnwick.json file. New values are checked against it before saving."), this));

    QVBoxLayout* theme = Group(Content());
    themeBox_ = new QComboBox(this);
    theme->addWidget(Label(QStringLiteral("T&heme"), themeBox_, this));
    themeBox_->addItems(ViewModels::SettingsViewModel::ThemeNames());
    themeBox_->setMinimumWidth(200);
    Bind::CurrentIndex(themeBox_, viewModel_->ThemeIndex);
    theme->addWidget(themeBox_, 0, Qt::AlignLeft);
    theme->addWidget(Hint(QStringLiteral("System follows your computer's light or dark setting."), this));

    QVBoxLayout* azure = Group(Content());
    azureCliBox_ = new QCheckBox(QStringLiteral("Use &az login"), this);
    Bind::Checked(azureCliBox_, viewModel_->UseAzureCli);
    azure->addWidget(azureCliBox_);
    azure->addWidget(Hint(QStringLiteral("Sign in through your existing az login instead of the browser."), this));

    QVBoxLayout* diagnostics = Group(Content());
    diagnosticsBox_ = new QCheckBox(QStringLiteral("Write a &diagnostics log"), this);
    Bind::Checked(diagnosticsBox_, viewModel_->Diagnostics);
    diagnostics->addWidget(diagnosticsBox_);
    diagnostics->addWidget(Hint(QStringLiteral("A debug log of what Tarnwick does, for finding out why something went wrong. "
                                               "Passwords, connection strings, tokens and your data are never written. The last "
                                               "ten logs, and any crash reports, are kept in the logs folder."),
        this));
    QHBoxLayout* logsRow = Row(diagnostics);
    logsFolderText_ = new ElidedLabel(viewModel_->LogsFolder(), this);
    StyleClass::Add(logsFolderText_, QStringLiteral("muted"));
    QFont small = logsFolderText_->font();
    small.setPixelSize(12);
    logsFolderText_->setFont(small);
    logsFolderText_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    logsFolderText_->SetShowFullTextAsToolTip(true);
    logsFolderText_->setAccessibleName(QStringLiteral("Logs folder"));
    logsRow->addWidget(logsFolderText_, 1);
    auto* openLogs = new QPushButton(QStringLiteral("&Open logs folder"), this);
    connect(openLogs, &QPushButton::clicked, this, &SettingsWindow::OnOpenLogs);
    logsRow->addWidget(openLogs);

    errorText_ = new QLabel(this);
    errorText_->setObjectName(QStringLiteral("ErrorText"));
    Bind::ErrorLine(errorText_, viewModel_->Error);
    Content()->addWidget(errorText_);

    QPushButton* save = AddButton(QStringLiteral("&Save"), Accent | Default);
    Bind::Command(save, viewModel_->SaveCommand());
    QPushButton* cancel = AddButton(QStringLiteral("&Cancel"), Cancel);
    connect(cancel, &QPushButton::clicked, this, &SettingsWindow::OnCancel);

    connect(viewModel_, &ViewModels::SettingsViewModel::Saved, this, [this] { CloseWith(true); });
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::OnBrowse()
{
    // Window-modal and asynchronous: no nested event loop inside the click.
    auto* picker = new QFileDialog(this, QStringLiteral("Choose a tarnwick.json rules file"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFileMode(QFileDialog::ExistingFile);
    picker->setNameFilter(QStringLiteral("Rules file (*.json)"));
    QPointer<ViewModels::SettingsViewModel> viewModel(viewModel_);
    connect(picker, &QFileDialog::urlsSelected, this, [viewModel](const QList<QUrl>& urls) {
        if (viewModel && !urls.isEmpty() && urls.first().isLocalFile())
            viewModel->RulesFile.Set(urls.first().toLocalFile());
    });
    picker->open();
}

void SettingsWindow::OnOpenLogs()
{
    Diagnostics::RunUnobserved(Diagnostics::LogsFolder::OpenAsync(this));
}

void SettingsWindow::OnCancel()
{
    CloseWith(false);
}

} // namespace Tarnwick::Desktop::Views
