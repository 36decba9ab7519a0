#include "desktop/Views/AccountMenu.h"

#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/StyleClass.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace Tarnwick::Desktop::Views {

using Styles::TarnwickStyles;
using ViewModels::AccountViewModel;

AccountMenu::AccountMenu(AccountViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("AccountButton"));
    button_->setAccessibleName(QStringLiteral("Account"));
    button_->setIconSize(QSize(16, 16));
    button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    StyleClass::Add(button_, Styles::ClassName::Account);
    Bind::StyleClass(button_, Styles::ClassName::Accent, viewModel->IsSignedIn);
    Bind::ToolTip(button_, viewModel->AccountText);
    layout->addWidget(button_, 0, Qt::AlignVCenter);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("AccountFlyout"));

    // Who is signed in: a disabled entry holding the account line and the tenant line.
    auto* who = new QWidget(menu_);
    auto* whoLayout = new QVBoxLayout(who);
    whoLayout->setContentsMargins(12, 6, 12, 6);
    whoLayout->setSpacing(2);
    auto* accountLine = new QLabel(who);
    accountLine->setObjectName(QStringLiteral("AccountLine"));
    QFont bold = accountLine->font();
    bold.setWeight(QFont::DemiBold);
    accountLine->setFont(bold);
    auto* tenantLine = new QLabel(who);
    tenantLine->setObjectName(QStringLiteral("TenantLine"));
    QFont small = tenantLine->font();
    small.setPixelSize(12);
    tenantLine->setFont(small);
    whoLayout->addWidget(accountLine);
    whoLayout->addWidget(tenantLine);
    Bind::Text(accountLine, viewModel->AccountText);
    Bind::Text(tenantLine, viewModel->TenantText);
    Bind::Visible(tenantLine, viewModel->TenantText);
    auto* whoAction = new QWidgetAction(menu_);
    whoAction->setDefaultWidget(who);
    whoAction->setEnabled(false);
    menu_->addAction(whoAction);
    QAction* separator = menu_->addSeparator();

    QAction* signIn = menu_->addAction(QStringLiteral("Sign in"));
    Bind::Command(signIn, viewModel->SignInCommand());
    QAction* cancel = menu_->addAction(QStringLiteral("Cancel sign in"));
    Bind::Command(cancel, viewModel->SignInCancelCommand());
    Bind::Visible(cancel, viewModel->IsBusy);
    QAction* settings = menu_->addAction(QStringLiteral("Settings..."));
    connect(settings, &QAction::triggered, this, &AccountMenu::SettingsClick);
    QAction* signOut = menu_->addAction(QStringLiteral("Sign out"));
    Bind::Command(signOut, viewModel->SignOutCommand());

    // The entry reads as the account line to a screen reader (a widget entry has no
    // text of its own).
    auto followAccount = [who, whoAction, viewModel] {
        const QString account = viewModel->AccountText.Get();
        who->setAccessibleName(account);
        whoAction->setText(QString(account).replace(u'&', QStringLiteral("&&")));
    };
    followAccount();
    viewModel->AccountText.OnChanged(who, followAccount);

    QToolButton* button = button_;
    auto followSignedIn = [=] {
        const bool on = viewModel->IsSignedIn.Get();
        // On the accent background the person is drawn in the accent's text colour.
        button->setIcon(TarnwickStyles::PathIcon(TarnwickStyles::PersonPath(), on ? QPalette::HighlightedText : QPalette::ButtonText));
        whoAction->setVisible(on);
        separator->setVisible(on);
        signIn->setVisible(!on);
        signOut->setVisible(on);
    };
    followSignedIn();
    viewModel->IsSignedIn.OnChanged(menu_, followSignedIn);

    connect(button_, &QToolButton::clicked, this, &AccountMenu::OpenMenu);
}

AccountMenu::~AccountMenu() = default;

void AccountMenu::OpenMenu()
{
    const QSize size = menu_->sizeHint();
    const QPoint below = button_->mapToGlobal(QPoint(button_->width() - size.width(), button_->height()));
    menu_->popup(below);
}

} // namespace Tarnwick::Desktop::Views
