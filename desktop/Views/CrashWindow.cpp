#include "desktop/Views/CrashWindow.h"

#include "core/TarnwickPaths.h"
#include "desktop/Diagnostics/CrashReport.h"
#include "desktop/Diagnostics/LogsFolder.h"
#include "desktop/Diagnostics/Unobserved.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/StyleClass.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Tarnwick::Desktop::Views {

namespace ClassName = Styles::ClassName;

namespace {

QLabel* WrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* PaddedButton(const QString& text, int horizontal, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("padding: 5px %1px;").arg(horizontal));
    return button;
}

} // namespace

CrashWindow::CrashWindow(QWidget* owner, const QString& appName, const QString& report, bool lastTime)
    : FrameDialog(owner, appName, 680)
    , subject_(appName + u' ' + Core::ValueOr(Diagnostics::CrashReport::Version()) + QStringLiteral(" crash"))
{
    const QString support = Core::TarnwickLinks::SupportAddress();
    Content()->setSpacing(10);

    headingText_ = WrappedLabel(appName + (lastTime ? QStringLiteral(" closed unexpectedly last time") : QStringLiteral(" hit a problem it did not expect")), this);
    headingText_->setObjectName(QStringLiteral("HeadingText"));
    StyleClass::Add(headingText_, ClassName::Heading);
    Content()->addWidget(headingText_);

    const QString pass = QStringLiteral("To help us fix it, copy the details and send them to ") + support + u'.';
    noteText_ = WrappedLabel(lastTime ? QStringLiteral("Here is what happened. ") + pass
                                      : QStringLiteral("You can keep working, but if something looks wrong, close the app and open it again. ") + pass,
        this);
    noteText_->setObjectName(QStringLiteral("NoteText"));
    Content()->addWidget(noteText_);

    auto* promise = WrappedLabel(QStringLiteral("The details hold no passwords, connection strings or tokens."), this);
    StyleClass::Add(promise, ClassName::Muted);
    QFont small = promise->font();
    small.setPixelSize(12);
    promise->setFont(small);
    Content()->addWidget(promise);

    detailsBox_ = new QPlainTextEdit(this);
    detailsBox_->setObjectName(QStringLiteral("DetailsBox"));
    detailsBox_->setAccessibleName(QStringLiteral("Crash details"));
    detailsBox_->setReadOnly(true);
    detailsBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
    detailsBox_->setFixedHeight(260);
    QFont mono;
    mono.setFamilies({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono")});
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    detailsBox_->setFont(mono);
    detailsBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detailsBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detailsBox_->setPlainText(report);
    Content()->addWidget(detailsBox_);

    auto* row = new QGridLayout();
    row->setHorizontalSpacing(8);
    row->setContentsMargins(0, 4, 0, 0);
    // The accent class pads the main button itself (and keeps its size with the focus ring).
    auto* copy = new QPushButton(QStringLiteral("&Copy details"), this);
    copy->setAutoDefault(false);
    StyleClass::Add(copy, ClassName::Accent);
    emailButton_ = PaddedButton(QStringLiteral("&Email support"), 14, this);
    emailButton_->setObjectName(QStringLiteral("EmailButton"));
    emailButton_->setToolTip(QStringLiteral("Write to ") + support + QStringLiteral(", then paste the details"));
    auto* logs = PaddedButton(QStringLiteral("&Open logs folder"), 14, this);
    statusText_ = new QLabel(this);
    statusText_->setObjectName(QStringLiteral("StatusText"));
    StyleClass::Add(statusText_, ClassName::Muted);
    statusText_->setContentsMargins(4, 0, 0, 0);
    auto* close = PaddedButton(QStringLiteral("C&lose"), 16, this);
    row->addWidget(copy, 0, 0);
    row->addWidget(emailButton_, 0, 1);
    row->addWidget(logs, 0, 2);
    row->addWidget(statusText_, 0, 3, Qt::AlignVCenter);
    row->addWidget(close, 0, 4);
    row->setColumnStretch(3, 1);
    Content()->addLayout(row);
    SetDefaultButton(close);
    SetCancelButton(close);

    connect(copy, &QPushButton::clicked, this, &CrashWindow::OnCopy);
    connect(emailButton_, &QPushButton::clicked, this, &CrashWindow::OnEmail);
    connect(logs, &QPushButton::clicked, this, &CrashWindow::OnOpenLogs);
    connect(close, &QPushButton::clicked, this, &CrashWindow::OnClose);
}

CrashWindow::~CrashWindow() = default;

void CrashWindow::OnCopy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setText(detailsBox_->toPlainText());
    statusText_->setText(QStringLiteral("Copied."));
}

void CrashWindow::OnEmail()
{
    QDesktopServices::openUrl(QUrl(Core::TarnwickLinks::SupportMail(subject_)));
}

void CrashWindow::OnOpenLogs()
{
    Diagnostics::RunUnobserved(Diagnostics::LogsFolder::OpenAsync(this));
}

void CrashWindow::OnClose()
{
    // Closing gives no result: the report needs no answer.
    close();
}

} // namespace Tarnwick::Desktop::Views
