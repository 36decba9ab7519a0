#include "app/Views/PasswordWindow.h"

#include "core/Text.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/RevealToggle.h"
#include "desktop/Views/StyleClass.h"
#include "desktop/Views/WrappingLabel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QShowEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace {

namespace ClassName = Tarnwick::Desktop::Styles::ClassName;
using Tarnwick::Desktop::Styles::TarnwickStyles;
using Tarnwick::Desktop::Views::FrameDialog;
using Tarnwick::Desktop::Views::StyleClass::Add;

// The mask of the password box is the bullet (U+2022); Qt's own hint is another dot.
class BulletMaskStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* BulletMask()
{
    // One for the process, following the application's style; owned by the application.
    static QPointer<BulletMaskStyle> style;
    if (!style) {
        style = new BulletMaskStyle();
        style->setParent(qApp);
    }
    return style;
}

// An eye on the icons' 24 by 24 grid, for the reveal toggle.
QPainterPath EyePath()
{
    QPainterPath path;
    path.moveTo(2, 12);
    path.cubicTo(5, 6, 9, 4.5, 12, 4.5);
    path.cubicTo(15, 4.5, 19, 6, 22, 12);
    path.cubicTo(19, 18, 15, 19.5, 12, 19.5);
    path.cubicTo(9, 19.5, 5, 18, 2, 12);
    path.closeSubpath();
    path.addEllipse(QPointF(12, 12), 3.5, 3.5);
    return path;
}

} // namespace

PasswordWindow::PasswordWindow(QWidget* owner, const QString& server, const QString& userName,
    const std::optional<QString>& reason)
    : FrameDialog(owner, QStringLiteral("SQL login password"), 460)
{
    Content()->setSpacing(10);

    // A server's name can be one long word: it wraps inside it rather than being cut.
    heading_ = new Tarnwick::Desktop::Views::WrappingLabel(this);
    heading_->setObjectName(QStringLiteral("Heading"));
    Add(heading_, ClassName::Heading);
    heading_->setText(QStringLiteral("Password for ") + userName + QStringLiteral(" on ") + server);
    Content()->addWidget(heading_);

    reason_ = new Tarnwick::Desktop::Views::WrappingLabel(this);
    reason_->setObjectName(QStringLiteral("Reason"));
    Add(reason_, ClassName::Error);
    const bool hasReason = !Core::IsNullOrWhiteSpace(reason);
    reason_->setText(hasReason ? *reason : QString());
    reason_->setVisible(hasReason);
    Content()->addWidget(reason_);

    passwordBox_ = new QLineEdit(this);
    passwordBox_->setObjectName(QStringLiteral("PasswordBox"));
    passwordBox_->setEchoMode(QLineEdit::Password);
    passwordBox_->setStyle(BulletMask());
    passwordBox_->setPlaceholderText(QStringLiteral("Password"));
    // A masked box never offers its text to other programs through the mouse selection.
    passwordBox_->setContextMenuPolicy(Qt::NoContextMenu);
    QAction* reveal = Tarnwick::Desktop::Views::AddRevealToggle(passwordBox_, TarnwickStyles::PathIcon(EyePath()));
    reveal->setObjectName(QStringLiteral("RevealPassword"));
    Content()->addWidget(passwordBox_);

    rememberBox_ = new QCheckBox(QStringLiteral("Remember it in the system's secure store"), this);
    rememberBox_->setObjectName(QStringLiteral("RememberBox"));
    Content()->addWidget(rememberBox_);

    auto* note = new QLabel(QStringLiteral("Tarnwick gives it to SQL Server only. Without Remember, it is kept until the app "
                                           "closes. It is never written to a file or log."),
        this);
    note->setWordWrap(true);
    Add(note, ClassName::Muted);
    QFont small = note->font();
    small.setPixelSize(12);
    note->setFont(small);
    Content()->addWidget(note);

    QPushButton* ok = AddButton(QStringLiteral("OK"), FrameDialog::Accent | FrameDialog::Default);
    QPushButton* cancel = AddButton(QStringLiteral("Cancel"), FrameDialog::Cancel);
    for (QPushButton* button : {ok, cancel})
        Add(button, ClassName::Wide);
    connect(ok, &QPushButton::clicked, this, &PasswordWindow::OnOk);
    connect(cancel, &QPushButton::clicked, this, &PasswordWindow::OnCancel);
}

PasswordWindow::~PasswordWindow()
{
    passwordBox_->clear();
}

QCoro::Task<std::optional<SqlPasswordAnswer>> PasswordWindow::AskAsync()
{
    // The window may go while open (its owner closed): then there is no answer.
    QPointer<PasswordWindow> self(this);
    co_await ShowModalAsync();
    if (!self)
        co_return std::nullopt;
    co_return std::optional<SqlPasswordAnswer>(answer_);
}

void PasswordWindow::OnOk()
{
    const QString password = passwordBox_->text();
    if (password.isEmpty()) {
        passwordBox_->setFocus(Qt::OtherFocusReason);
        return;
    }
    passwordBox_->clear();
    answer_ = SqlPasswordAnswer{password, rememberBox_->isChecked()};
    CloseWith(true);
}

void PasswordWindow::OnCancel()
{
    passwordBox_->clear();
    CloseWith(false);
}

void PasswordWindow::done(int result)
{
    // Every way out comes through here: the buttons, Escape and the title bar's close.
    passwordBox_->clear();
    FrameDialog::done(result);
}

void PasswordWindow::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        answer_.reset();
    FrameDialog::showEvent(event);
    // Once the window is up, the typing goes into the box.
    if (!event->spontaneous())
        passwordBox_->setFocus(Qt::OtherFocusReason);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
