#include "app/Views/PickDatabaseWindow.h"

#include "desktop/Views/ScreenFit.h"

#include "app/Views/TwoLineList.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/BusyNote.h"
#include "desktop/Views/RevealToggle.h"
#include "desktop/Views/StyleClass.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace Bind = Tarnwick::Desktop::Views::Bind;
namespace StyleClass = Tarnwick::Desktop::Views::StyleClass;
using Tarnwick::Desktop::Styles::TarnwickStyles;
using ViewModels::DatabaseChoiceViewModel;
using ViewModels::PickDatabaseViewModel;

namespace {

// Rounds half to even (the default rounding mode) and saturates to 32 bits; a
// plain cast of a value outside the range would be undefined.
int ToInt(double value)
{
    const double rounded = std::nearbyint(value);
    if (std::isnan(rounded))
        return 0;
    if (rounded >= 2147483648.0)
        return std::numeric_limits<int>::max();
    if (rounded < -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

QLabel* MutedNote(const QString& text, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    StyleClass::Add(note, QStringLiteral("muted"));
    QFont font = note->font();
    font.setPixelSize(12);
    note->setFont(font);
    return note;
}

// An open eye, for the button that shows the typed password.
QIcon RevealIcon()
{
    QPainterPath eye;
    eye.moveTo(2, 12);
    eye.quadTo(12, 2, 22, 12);
    eye.quadTo(12, 22, 2, 12);
    eye.addEllipse(QPointF(12, 12), 3.5, 3.5);
    return TarnwickStyles::PathIcon(eye, QPalette::Text);
}

// The password box: bullets for the typed characters, and a button that shows them.
QLineEdit* PasswordBox(QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setEchoMode(QLineEdit::Password);
    box->setPlaceholderText(QStringLiteral("Password"));
    // The bullet, whatever the style would pick.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    StyleClass::Add(box, QStringLiteral("revealPasswordButton"));
    Tarnwick::Desktop::Views::AddRevealToggle(box, RevealIcon());
    return box;
}

QRadioButton* Radio(const QString& text, QButtonGroup* group, QHBoxLayout* row, QWidget* parent)
{
    auto* radio = new QRadioButton(text, parent);
    group->addButton(radio);
    row->addWidget(radio);
    return radio;
}

} // namespace

PickDatabaseWindow::PickDatabaseWindow(PickDatabaseViewModel* viewModel, QWidget* owner)
    : FrameDialog(owner, viewModel ? viewModel->Title : QString(), Width)
    , viewModel_(viewModel)
{
    Content()->setSpacing(0);
    auto* top = new QVBoxLayout();
    top->setSpacing(10);
    top->setContentsMargins(0, 0, 0, 12);
    Content()->addLayout(top);

    auto* heading = new QLabel(this);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    StyleClass::Add(heading, QStringLiteral("heading"));
    top->addWidget(heading);

    auto* modes = new QHBoxLayout();
    modes->setSpacing(16);
    auto* source = new QButtonGroup(this);
    source->setObjectName(QStringLiteral("Source"));
    QRadioButton* azure = Radio(QStringLiteral("Azure SQL"), source, modes, this);
    QRadioButton* byName = Radio(QStringLiteral("SQL Server by name"), source, modes, this);
    modes->addStretch(1);
    top->addLayout(modes);

    QLabel* azureNote =
        MutedNote(QStringLiteral("Lists the Azure SQL databases your Tarnwick account can see. Sign in first."), this);
    top->addWidget(azureNote);

    auto* server = new QWidget(this);
    auto* serverStack = new QVBoxLayout(server);
    serverStack->setContentsMargins(0, 0, 0, 0);
    serverStack->setSpacing(8);
    auto* serverBox = new QLineEdit(server);
    serverBox->setPlaceholderText(QStringLiteral("Server, such as sqlhost, sqlhost\\instance or sales")
                                  + PickDatabaseViewModel::CloudSqlSuffixes().first());
    serverStack->addWidget(serverBox);
    auto* signIns = new QHBoxLayout();
    signIns->setSpacing(16);
    auto* signIn = new QButtonGroup(this);
    signIn->setObjectName(QStringLiteral("SignIn"));
    QRadioButton* windows = Radio(QStringLiteral("Windows account"), signIn, signIns, server);
    QRadioButton* entra = Radio(QStringLiteral("Entra account"), signIn, signIns, server);
    QRadioButton* sqlLogin = Radio(QStringLiteral("SQL login"), signIn, signIns, server);
    signIns->addStretch(1);
    serverStack->addLayout(signIns);
    auto* login = new QWidget(server);
    auto* loginRow = new QHBoxLayout(login);
    loginRow->setContentsMargins(0, 0, 0, 0);
    loginRow->setSpacing(8);
    auto* userBox = new QLineEdit(login);
    userBox->setPlaceholderText(QStringLiteral("Login, such as sa"));
    QLineEdit* passwordBox = PasswordBox(login);
    loginRow->addWidget(userBox, 1);
    loginRow->addWidget(passwordBox, 1);
    serverStack->addWidget(login);
    auto* remember = new QCheckBox(QStringLiteral("Remember the password in the system's secure store"), server);
    serverStack->addWidget(remember);
    auto* trust = new QCheckBox(QStringLiteral("Trust the server's certificate"), server);
    serverStack->addWidget(trust);
    serverStack->addWidget(MutedNote(
        QStringLiteral("Windows and Entra need no password; Entra uses the account signed in at the top right. A SQL "
                       "login's password is kept until the app closes, or in the system's secure store if you tick "
                       "Remember; never in a file. Trust the certificate only for servers on your own network with a "
                       "self-signed one."),
        server));
    top->addWidget(server);

    auto* listRow = new QHBoxLayout();
    listRow->setSpacing(8);
    auto* listButton = new QPushButton(QStringLiteral("List databases"), this);
    listRow->addWidget(listButton);
    auto* busy = new Tarnwick::Desktop::Views::BusyNote(this);
    listRow->addWidget(busy, 0, Qt::AlignVCenter);
    auto* status = new QLabel(this);
    status->setWordWrap(true);
    StyleClass::Add(status, QStringLiteral("muted"));
    listRow->addWidget(status, 1, Qt::AlignVCenter);
    // Takes the spare width while the status is hidden, so the button keeps its own.
    listRow->addStretch(0);
    top->addLayout(listRow);

    list_ = new QListView(this);
    list_->setMaximumHeight(ListMaxHeight);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setItemDelegate(new TwoLineDelegate(list_));
    Content()->addWidget(list_, 1);

    auto* bottom = new QVBoxLayout();
    bottom->setSpacing(10);
    bottom->setContentsMargins(0, 12, 0, 0);
    Content()->addLayout(bottom);
    auto* databaseBox = new QLineEdit(this);
    databaseBox->setPlaceholderText(QStringLiteral("Or type a database's name"));
    bottom->addWidget(databaseBox);
    auto* error = new QLabel(this);
    bottom->addWidget(error);
    // The buttons sit in the frame's own row below this stack; a last item of no height
    // keeps the stack's spacing between them and whatever shows above them.
    auto* beforeButtons = new QWidget(this);
    beforeButtons->setFixedHeight(0);
    bottom->addWidget(beforeButtons);

    QPushButton* use = AddButton(QStringLiteral("Use this database"), Accent);
    QPushButton* cancel = AddButton(QStringLiteral("Cancel"), Cancel);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    if (!viewModel_) {
        for (QWidget* input : QList<QWidget*>{azure, byName, server, listButton, use, databaseBox})
            input->setEnabled(false);
        busy->setVisible(false);
        status->setVisible(false);
        error->setVisible(false);
        return;
    }
    PickDatabaseViewModel* vm = viewModel_;
    heading->setText(vm->Title);
    Bind::RadioPair(azure, byName, vm->IsAzure);
    Bind::Visible(azureNote, vm->IsAzure);
    const auto byNameOnly = [](bool isAzure) { return !isAzure; };
    Bind::Visible(server, vm->IsAzure, byNameOnly);
    Bind::Visible(databaseBox, vm->IsAzure, byNameOnly);
    Bind::TwoWayText(serverBox, vm->ServerName);
    Bind::Checked(windows, vm->UseWindows);
    Bind::Checked(entra, vm->UseEntra);
    Bind::Checked(sqlLogin, vm->UseSqlLogin);
    Bind::Visible(login, vm->UseSqlLogin);
    Bind::Visible(remember, vm->UseSqlLogin);
    Bind::TwoWayText(userBox, vm->UserName);
    Bind::TwoWayText(passwordBox, vm->Password);
    Bind::Checked(remember, vm->RememberPassword);
    Bind::Checked(trust, vm->TrustServerCertificate);
    Bind::Command(listButton, vm->ListCommand());
    Bind::Visible(busy, vm->IsBusy);
    Bind::OptionalText(status, vm->Status);
    Bind::TwoWayText(databaseBox, vm->DatabaseName);
    Bind::ErrorLine(error, vm->Error);

    // "Use this database" runs the pick, and waits while anything is under way.
    auto* pick = vm->PickCommand();
    const auto refreshUse = [use, pick, vm] { use->setEnabled(pick->CanExecute() && !vm->IsBusy.Get()); };
    refreshUse();
    connect(pick, &Tarnwick::Desktop::ViewModels::CommandBase::CanExecuteChanged, use, refreshUse);
    vm->IsBusy.OnChanged(use, refreshUse);
    connect(use, &QPushButton::clicked, pick, [pick] { pick->Execute(); });

    auto* model = TwoLineListModel::Over(
        vm->Choices(), [](const DatabaseChoiceViewModel* choice) { return choice->Label; },
        [](const DatabaseChoiceViewModel* choice) { return choice->Detail; }, list_);
    list_->setModel(model);
    // The selected row and SelectedChoice follow each other.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, vm, [vm](const QModelIndex& current) {
        vm->SelectedChoice.Set(current.isValid() && current.row() < vm->Choices().Count() ? vm->Choices()[current.row()]
                                                                                          : nullptr);
    });
    const auto showSelected = [this, vm] {
        const int row = int(vm->Choices().Items().indexOf(vm->SelectedChoice.Get()));
        const QModelIndex index = row >= 0 ? list_->model()->index(row, 0) : QModelIndex();
        if (list_->currentIndex() != index)
            list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    };
    vm->SelectedChoice.OnChanged(list_, showSelected);

    // The pick is made: the window's work is done.
    connect(vm, &Tarnwick::Desktop::ViewModels::ViewModelBase::PropertyChanged, this, [this](const QString& name) {
        auto* sender = qobject_cast<PickDatabaseViewModel*>(viewModel_.data());
        if (name == u"IsDone" && sender && sender->IsDone.Get())
            CloseWith(true);
    });
}

PickDatabaseWindow::~PickDatabaseWindow() = default;

int PickDatabaseWindow::CentreShift(double heightChange, double scale)
{
    return ToInt(heightChange * scale * 0.5);
}

int PickDatabaseWindow::ShiftedTop(int top, int shift, std::optional<int> areaTop)
{
    qint64 moved = qint64(top) - qint64(shift);
    if (areaTop)
        moved = std::max(moved, qint64(*areaTop));
    return int(std::clamp<qint64>(moved, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void PickDatabaseWindow::done(int result)
{
    // However the window closes, a listing or a test still running stops.
    if (viewModel_) {
        viewModel_->ListCancelCommand()->Execute();
        viewModel_->PickCancelCommand()->Execute();
    }
    FrameDialog::done(result);
}

bool PickDatabaseWindow::event(QEvent* event)
{
    const bool handled = FrameDialog::event(event);
    // The height follows the content, up to its maximum.
    if (event->type() == QEvent::LayoutRequest && height() > MaxHeight)
        setFixedHeight(MaxHeight);
    return handled;
}

void PickDatabaseWindow::showEvent(QShowEvent* event)
{
    FrameDialog::showEvent(event);
    opened_ = true;
}

void PickDatabaseWindow::resizeEvent(QResizeEvent* event)
{
    FrameDialog::resizeEvent(event);
    if (opened_ && event->oldSize().isValid())
        KeepCentre(event->oldSize().height(), event->size().height());
}

void PickDatabaseWindow::KeepCentre(int oldHeight, int newHeight)
{
    // The shift is worked out in device pixels; Qt places windows in device-independent
    // pixels, so the move goes back through the scaling factor.
    const double scale = devicePixelRatioF();
    const int shift = CentreShift(double(newHeight) - double(oldHeight), scale);
    if (shift == 0)
        return;
    // The frame as the window manager drew it keeps to the working area, title bar and all.
    const QRect frame = Tarnwick::Desktop::Views::ScreenFit::FrameRect(this);
    std::optional<int> areaTop;
    if (const QScreen* screen = this->screen())
        areaTop = ToInt(screen->availableGeometry().top() * scale);
    const int top = ShiftedTop(ToInt(frame.top() * scale), shift, areaTop);
    Tarnwick::Desktop::Views::ScreenFit::MoveFrameTo(this, QPoint(frame.left(), ToInt(top / scale)));
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
