#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/AboutWindow.h"
#include "desktop/Views/StyleClass.h"
#include "support/widgets/WidgetTestKit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace Tarnwick;
using Desktop::Styles::TarnwickStyles;
using Desktop::Styles::ThemeVariant;
using Desktop::Views::AboutWindow;
namespace ClassName = Desktop::Styles::ClassName;

namespace {

struct VersionScope {
    explicit VersionScope(const QString& version)
        : saved(QCoreApplication::applicationVersion())
    {
        QCoreApplication::setApplicationVersion(version);
    }
    ~VersionScope() { QCoreApplication::setApplicationVersion(saved); }
    QString saved;
};

} // namespace

TEST(AboutWindow, ShowsNameVersionNoteAndOpensTheVendorLinks)
{
    const struct {
        QString version;
        QString shown;
        QString subject;
    } cases[] = {
        {QStringLiteral("2.5.1"), QStringLiteral("Version 2.5.1"), QStringLiteral("?subject=Tarnwick%20Quillfen%202.5.1")},
        {QString(), QStringLiteral("Version unknown"), QStringLiteral("?subject=Tarnwick%20Quillfen")},
    };
    for (const auto& c : cases) {
        VersionScope version(c.version);
        QWidget main;
        main.show();
        AboutWindow about(&main, QStringLiteral("Tarnwick Quillfen"), QStringLiteral("Signs in with your Microsoft account."));
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About Tarnwick Quillfen"));
        EXPECT_EQ(about.VersionText()->text(), c.shown);
        EXPECT_EQ(about.NoteText()->text(), QStringLiteral("Signs in with your Microsoft account."));
        auto shown = Testing::Start(about.ShowModalAsync());
        Testing::PumpEvents();
        EXPECT_EQ(about.width(), 480);

        Testing::LinkCatcher links;
        about.SupportLink()->click();
        about.WebsiteLink()->click();
        ASSERT_EQ(links.Opened().size(), 2);
        EXPECT_TRUE(links.Opened()[0].toString(QUrl::FullyEncoded).endsWith(c.subject)) << links.Opened()[0].toString().toStdString();
        EXPECT_EQ(links.Opened()[1].scheme(), QStringLiteral("https"));
        EXPECT_EQ(links.Opened()[1].host(), about.WebsiteLink()->text());

        // Close is both the default and the cancel button.
        Testing::PressKey(&about, c.version.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        EXPECT_EQ(shown.Result(), std::nullopt);
    }
}

TEST(TarnwickStyles, EveryClassHasRulesThatFollowTheTheme)
{
    const QString sheet = TarnwickStyles::StyleSheet(TarnwickStyles::LightPalette());
    for (QLatin1String name : {ClassName::Accent, ClassName::Account, ClassName::Card, ClassName::Column, ClassName::Differs,
             ClassName::Error, ClassName::Failed, ClassName::Header, ClassName::Heading, ClassName::Icon, ClassName::Muted,
             ClassName::Row, ClassName::Small, ClassName::Source, ClassName::StatusBar, ClassName::Tag, ClassName::Target,
             ClassName::Value, ClassName::Warn})
        EXPECT_TRUE(sheet.contains(QStringLiteral("[class~=\"") + name + QStringLiteral("\"]"))) << name.data();

    // The rules reach a widget that carries the class among others, in both variants.
    QColor muted[2];
    const ThemeVariant variants[2] = {ThemeVariant::Light, ThemeVariant::Dark};
    for (int i = 0; i < 2; ++i) {
        TarnwickStyles::Apply(variants[i]);
        EXPECT_EQ(TarnwickStyles::IsDark(QApplication::palette()), variants[i] == ThemeVariant::Dark);
        QWidget window;
        auto* label = new QLabel(QStringLiteral("hint"), &window);
        Desktop::Views::StyleClass::Add(label, QStringLiteral("value"));
        Desktop::Views::StyleClass::Add(label, ClassName::Muted);
        label->ensurePolished();
        muted[i] = label->palette().color(QPalette::WindowText);
        EXPECT_NE(muted[i], QApplication::palette().color(QPalette::WindowText));
    }
    EXPECT_NE(muted[0], muted[1]);
    TarnwickStyles::Apply(ThemeVariant::Default);
    EXPECT_FALSE(TarnwickStyles::IsDark(QApplication::palette()));
    qApp->setStyleSheet(QString());
}

TEST(TarnwickStyles, IconsAreDrawnOnTheGrid)
{
    using namespace Desktop::Styles::IconKey;
    for (const char16_t* key : {Assistant, Copy, Clear, Settings, PopOut, Dock}) {
        const QPainterPath path = TarnwickStyles::IconPath(key);
        EXPECT_FALSE(path.isEmpty()) << QString::fromUtf16(key).toStdString();
        EXPECT_TRUE(QRectF(0, 0, 24, 24).contains(path.boundingRect())) << QString::fromUtf16(key).toStdString();
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        TarnwickStyles::Icon(key).paint(&painter, QRect(0, 0, 24, 24));
        painter.end();
        int inked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 20) << QString::fromUtf16(key).toStdString();
    }
    EXPECT_TRUE(TarnwickStyles::IconPath(u"IconNothing").isEmpty());
    EXPECT_TRUE(QRectF(0, 0, 24, 24).contains(TarnwickStyles::PersonPath().boundingRect()));
}
