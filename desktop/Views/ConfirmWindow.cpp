#include "desktop/Views/ConfirmWindow.h"

#include "desktop/Views/StyleClass.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tarnwick::Desktop::Views {

ConfirmWindow::ConfirmWindow(QWidget* owner)
    : FrameDialog(owner, QStringLiteral("Tarnwick"), 480)
    , questionText_(new QLabel(this))
    , detailText_(new QLabel(this))
{
    Content()->setSpacing(14);

    questionText_->setObjectName(QStringLiteral("QuestionText"));
    questionText_->setTextFormat(Qt::PlainText);
    questionText_->setWordWrap(true);
    QFont font = questionText_->font();
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(16);
    questionText_->setFont(font);
    Content()->addWidget(questionText_);

    detailText_->setObjectName(QStringLiteral("DetailText"));
    detailText_->setTextFormat(Qt::PlainText);
    detailText_->setWordWrap(true);
    StyleClass::Add(detailText_, QStringLiteral("muted"));
    Content()->addWidget(detailText_);

    QPushButton* yes = AddButton(QStringLiteral("&Yes"), Accent, 80);
    QPushButton* no = AddButton(QStringLiteral("&No"), Default | Cancel, 80);
    connect(yes, &QPushButton::clicked, this, &ConfirmWindow::OnYes);
    connect(no, &QPushButton::clicked, this, &ConfirmWindow::OnNo);
}

ConfirmWindow::~ConfirmWindow() = default;

void ConfirmWindow::SetQuestion(const QString& question)
{
    questionText_->setText(question);
}

void ConfirmWindow::SetDetail(const QString& detail)
{
    detailText_->setText(detail);
}

void ConfirmWindow::OnYes()
{
    CloseWith(true);
}

void ConfirmWindow::OnNo()
{
    CloseWith(false);
}

} // namespace Tarnwick::Desktop::Views
