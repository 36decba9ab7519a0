#include "desktop/Views/AboutWindow.h"

#include "core/TarnwickPaths.h"
#include "desktop/Diagnostics/CrashReport.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/StyleClass.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Tarnwick::Desktop::Views {

namespace {

// The vendor's web site, a setting of the build like the support address.
const QString WebDomain = QStringLiteral("tarnwick.example");
const QString WebSite = QStringLiteral("https://tarnwick.example/");

// A button that looks and acts like a link (the shared style sheet's "link"), with a
// hand pointer.
QPushButton* LinkButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* link = new QPushButton(text, parent);
    link->setObjectName(objectName);
    link->setAutoDefault(false);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    StyleClass::Add(link, Styles::ClassName::Link);
    return link;
}

QLabel* MutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    StyleClass::Add(label, Styles::ClassName::Muted);
    return label;
}

} // namespace

AboutWindow::AboutWindow(QWidget* owner, const QString& name, const QString& note)
    : FrameDialog(owner, QStringLiteral("About ") + name, 480)
{
    const Core::OptionalText version = Diagnostics::CrashReport::Version();
    Content()->setSpacing(10);

    nameText_ = new QLabel(name, this);
    nameText_->setObjectName(QStringLiteral("NameText"));
    nameText_->setWordWrap(true);
    StyleClass::Add(nameText_, Styles::ClassName::Heading);
    Content()->addWidget(nameText_);

    versionText_ = MutedLabel(QStringLiteral("Version ") + Core::ValueOr(version, QStringLiteral("unknown")), this);
    versionText_->setObjectName(QStringLiteral("VersionText"));
    Content()->addWidget(versionText_);

    noteText_ = new QLabel(note, this);
    noteText_->setObjectName(QStringLiteral("NoteText"));
    noteText_->setWordWrap(true);
    noteText_->setTextFormat(Qt::PlainText);
    noteText_->setContentsMargins(0, 4, 0, 0);
    Content()->addWidget(noteText_);

    auto* links = new QGridLayout();
    links->setHorizontalSpacing(12);
    links->setContentsMargins(0, 4, 0, 0);
    websiteLink_ = LinkButton(WebDomain, QStringLiteral("WebsiteLink"), this);
    supportLink_ = LinkButton(Core::TarnwickLinks::SupportAddress(), QStringLiteral("SupportLink"), this);
    links->addWidget(MutedLabel(QStringLiteral("Website"), this), 0, 0, Qt::AlignVCenter);
    links->addWidget(websiteLink_, 0, 1, Qt::AlignVCenter | Qt::AlignLeft);
    links->addWidget(MutedLabel(QStringLiteral("Support"), this), 1, 0, Qt::AlignVCenter);
    links->addWidget(supportLink_, 1, 1, Qt::AlignVCenter | Qt::AlignLeft);
    links->setColumnStretch(1, 1);
    Content()->addLayout(links);

    const QString subject = name + u' ' + Core::ValueOr(version);
    connect(websiteLink_, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(WebSite)); });
    connect(supportLink_, &QPushButton::clicked, this,
        [subject] { QDesktopServices::openUrl(QUrl(Core::TarnwickLinks::SupportMail(subject))); });

    Content()->addSpacing(6);
    QPushButton* close = AddButton(QStringLiteral("&Close"), FrameDialog::Accent | FrameDialog::Default | FrameDialog::Cancel);
    connect(close, &QPushButton::clicked, this, &AboutWindow::OnClose);
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::OnClose()
{
    close();
}

} // namespace Tarnwick::Desktop::Views
