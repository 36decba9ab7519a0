#include "desktop/Views/StatusBar.h"

#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/StyleClass.h"
#include "desktop/Views/ElidedLabel.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Tarnwick::Desktop::Views {


StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent)
    , watch_(this, [this] { Rejoin(); })
{
    setObjectName(QStringLiteral("Root"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    border_ = new QFrame(this);
    StyleClass::Add(border_, Styles::ClassName::StatusBar);
    outer->addWidget(border_);

    auto* grid = new QGridLayout(border_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    bar_ = new QProgressBar(border_);
    bar_->setObjectName(QStringLiteral("Bar"));
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(90);
    bar_->setVisible(false);
    doingText_ = new ElidedLabel(border_);
    doingText_->setObjectName(QStringLiteral("DoingText"));
    messageText_ = new ElidedLabel(border_);
    messageText_->setObjectName(QStringLiteral("MessageText"));
    messageText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StyleClass::Add(messageText_, Styles::ClassName::Muted);
    toolsHost_ = new QHBoxLayout();
    toolsHost_->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(bar_, 0, 0, Qt::AlignVCenter);
    grid->addWidget(doingText_, 0, 1, Qt::AlignVCenter);
    grid->addWidget(messageText_, 0, 2, Qt::AlignVCenter);
    grid->addLayout(toolsHost_, 0, 3, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    Rejoin();
}

StatusBar::~StatusBar()
{
    QObject::disconnect(hubConnection_);
}

void StatusBar::SetTools(QWidget* tools)
{
    if (tools_ == tools)
        return;
    delete tools_;
    tools_ = tools;
    if (tools)
        toolsHost_->addWidget(tools);
}

void StatusBar::Rejoin()
{
    QWidget* top = StatusHub::TopLevelOf(this);
    StatusHub* next = top ? StatusHub::Of(top) : nullptr;
    if (next == hub_.data())
        return;
    if (hub_) {
        // The hub keeps HasBar: notes of this window stay in their bar form.
        QObject::disconnect(hubConnection_);
        hub_ = nullptr;
    }
    if (next) {
        hub_ = next;
        hubConnection_ = connect(next, &StatusHub::Changed, this, &StatusBar::OnChanged);
        next->SetHasBar();
        next->Raise();
    }
}

void StatusBar::OnChanged()
{
    const bool busy = hub_ && !hub_->Busy().isEmpty();
    bar_->setVisible(busy);
    doingText_->setText(busy ? Core::ValueOr(hub_->Doing(), QStringLiteral("Working...")) : QString());
    const QString message = hub_ ? Core::ValueOr(hub_->Message()) : QString();
    messageText_->setText(message);
    messageText_->setToolTip(message);
}

} // namespace Tarnwick::Desktop::Views
