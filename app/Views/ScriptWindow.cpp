#include "app/Views/ScriptWindow.h"

#include "app/Views/SqlLinesView.h"
#include "core/Clipboard/ClipboardWriter.h"
#include "core/Exception.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/ModalDialog.h"
#include "desktop/Views/ScreenFit.h"
#include "desktop/Views/StyleClass.h"
#include "workspace/SqlTokens.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace {

namespace ClassName = Tarnwick::Desktop::Styles::ClassName;
using Tarnwick::Desktop::Views::StyleClass::Add;

QLabel* WrappedLabel(const QString& objectName, QLatin1String styleClass, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Add(label, styleClass);
    return label;
}

QPushButton* Button(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tip);
    button->setAutoDefault(false);
    return button;
}

} // namespace

ScriptWindow::ScriptWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                         | Qt::WindowCloseButtonHint)
{
    Tarnwick::Desktop::Views::ScreenFit::Fit(this, QSize(980, 680), QSize(600, 360));
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);

    auto* top = new QVBoxLayout();
    top->setSpacing(6);
    top->setContentsMargins(0, 0, 0, 10);
    heading_ = WrappedLabel(QStringLiteral("Heading"), ClassName::Heading, this);
    note_ = WrappedLabel(QStringLiteral("Note"), ClassName::Muted, this);
    top->addWidget(heading_);
    top->addWidget(note_);
    layout->addLayout(top);

    lines_ = new SqlLinesView(this);
    lines_->setObjectName(QStringLiteral("ScriptLines"));
    lines_->setFrameShape(QFrame::StyledPanel);
    lines_->SetTextMargins(QMargins(12, 8, 12, 8));
    layout->addWidget(lines_, 1);

    auto* bottom = new QGridLayout();
    bottom->setHorizontalSpacing(10);
    bottom->setContentsMargins(0, 12, 0, 0);
    copied_ = WrappedLabel(QStringLiteral("Copied"), ClassName::Muted, this);
    bottom->addWidget(copied_, 0, 0, Qt::AlignVCenter);
    bottom->setColumnStretch(0, 1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    auto* copy = Button(QStringLiteral("Copy"), QStringLiteral("Copy the script shown"), this);
    auto* save = Button(QStringLiteral("Save as..."),
        QStringLiteral("Write the whole script to a file, to review and run later. This only reads."), this);
    auto* deploy = Button(QStringLiteral("Deploy..."),
        QStringLiteral("Change the ticked objects in the target to match the source now, in one transaction. Asks first."),
        this);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    Add(close_, ClassName::Accent);
    close_->setDefault(true);
    for (QPushButton* button : {copy, save, deploy, close_}) {
        Add(button, ClassName::Wide);
        buttons->addWidget(button);
    }
    bottom->addLayout(buttons, 0, 1);
    layout->addLayout(bottom);

    connect(copy, &QPushButton::clicked, this, &ScriptWindow::OnCopy);
    connect(save, &QPushButton::clicked, this, &ScriptWindow::OnSave);
    connect(deploy, &QPushButton::clicked, this, &ScriptWindow::OnDeploy);
    connect(close_, &QPushButton::clicked, this, &ScriptWindow::OnClose);
}

ScriptWindow::ScriptWindow(QWidget* owner, const QString& title, const QString& note, const QString& script)
    : ScriptWindow(owner, title, note, script, SqlTokens::Lines(script))
{
}

ScriptWindow::ScriptWindow(QWidget* owner, const QString& title, const QString& note, const QString& script,
                           QList<SqlLine> lines)
    : ScriptWindow(owner)
{
    setWindowTitle(title);
    heading_->setText(title);
    note_->setText(note);
    script_ = script;
    lines_->SetLines(std::move(lines));
}

ScriptWindow::~ScriptWindow() = default;

QCoro::Task<std::optional<ScriptAction>> ScriptWindow::ShowModalAsync()
{
    return Tarnwick::Desktop::Views::ShowModalAsync<ScriptAction>(this, [this] { return result_; });
}

void ScriptWindow::OnCopy()
{
    try {
        Core::Clipboard::ClipboardWriter::SetText(script_);
        copied_->setText(QStringLiteral("Copied."));
    } catch (const Core::InvalidOperationException& failure) {
        copied_->setText(failure.Message());
    }
}

void ScriptWindow::OnSave()
{
    CloseWith(ScriptAction::Save);
}

void ScriptWindow::OnDeploy()
{
    CloseWith(ScriptAction::Deploy);
}

void ScriptWindow::OnClose()
{
    CloseWith(ScriptAction::Close);
}

void ScriptWindow::CloseWith(ScriptAction action)
{
    result_ = action;
    done(action == ScriptAction::Close ? QDialog::Rejected : QDialog::Accepted);
}

void ScriptWindow::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        result_.reset();
        Tarnwick::Desktop::Views::CentreOnOwner(this);
    }
    QDialog::showEvent(event);
}

void ScriptWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape is the Close button (a result), unlike the title bar's close (none).
    if (event->matches(QKeySequence::Cancel)) {
        close_->click();
        event->accept();
        return;
    }
    // Enter presses a focused button, else Close.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        (focused ? focused : close_)->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
