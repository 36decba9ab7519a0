// How the script, password and options windows look in the light and the dark theme:
// each is shown and read back as an image. SQL keywords show in the keyword colour of
// the variant in force. With TARNWICK_SCREENSHOTS naming a folder the images are kept
// there for people to look at.
#include "app/Views/OptionsWindow.h"
#include "app/Views/PasswordWindow.h"
#include "app/Views/ScriptWindow.h"
#include "app/Views/SqlColours.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "support/widgets/WidgetTestKit.h"
#include "workspace/ViewModels/OptionsViewModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using Tarnwick::Desktop::Styles::TarnwickStyles;
using Tarnwick::Desktop::Styles::ThemeVariant;

// Pixels of exactly that colour (text is drawn with anti-aliasing; the stems of the
// letters still carry the pure colour).
int Count(const QImage& image, const QColor& colour)
{
    int count = 0;
    const QRgb wanted = colour.rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF);
    return count;
}

QImage Grab(QWidget& window)
{
    Testing::PumpEvents();
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ScriptWindowLook, ScriptPasswordAndOptionsInBothThemes)
{
    const QString sheet = qApp->styleSheet();
    const QPalette palette = QApplication::palette();
    const ThemeVariant before = TarnwickStyles::Current();
    const struct {
        ThemeVariant variant;
        const char* name;
        const SqlColours& colours;
    } variants[] = {{ThemeVariant::Light, "light", SqlColours::Light()}, {ThemeVariant::Dark, "dark", SqlColours::Dark()}};
    for (const auto& v : variants) {
        TarnwickStyles::Apply(v.variant);
        QString script;
        for (int i = 0; i < 60; ++i)
            script += QStringLiteral("CREATE TABLE [dbo].[T%1] ([Id] INT NOT NULL, [Name] NVARCHAR(50) NULL); -- table %1\nGO\n").arg(i);
        ScriptWindow scriptWindow(nullptr, QStringLiteral("Deploy script for Sales to Sales_Test"),
            QStringLiteral("3 objects ticked. Nothing has changed yet."), script);
        scriptWindow.show();
        const QImage shown = Grab(scriptWindow);
        Testing::SaveScreenshot(shown, QStringLiteral("script-") + QLatin1String(v.name));
        EXPECT_GT(Count(shown, v.colours.Keyword), 0) << v.name << ": keywords in their colour";
        EXPECT_GT(Count(shown, v.colours.Comment), 0) << v.name << ": comments in their colour";
        const SqlColours& other = &v.colours == &SqlColours::Light() ? SqlColours::Dark() : SqlColours::Light();
        EXPECT_EQ(Count(shown, other.Keyword), 0) << v.name << ": no keyword in the other variant's colour";

        PasswordWindow password(nullptr, QStringLiteral("sql.example.com,1433"), QStringLiteral("deploy_user"),
            QStringLiteral("Login failed for user 'deploy_user'."));
        password.show();
        Testing::SaveScreenshot(Grab(password), QStringLiteral("password-") + QLatin1String(v.name));
        EXPECT_GT(password.height(), 200) << "the content sets the height";

        ViewModels::OptionsViewModel vm(QStringLiteral("Options for Sales to Sales_Test"), OptionMap());
        OptionsWindow options(nullptr, &vm);
        options.show();
        Testing::SaveScreenshot(Grab(options), QStringLiteral("options-") + QLatin1String(v.name));
        for (QCheckBox* tick : options.Ticks())
            EXPECT_GE(tick->height(), tick->heightForWidth(tick->width())) << qPrintable(tick->text()) << ": caption not cut";
    }
    TarnwickStyles::Apply(before);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(sheet);
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
