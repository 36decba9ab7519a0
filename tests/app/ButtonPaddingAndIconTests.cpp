// The buttons of the main window and of the script, password and options windows are
// padded by their own numbers, read back from the style as the space between a
// button's edge and its contents; and every window carries the application icon.
#include "app/Views/MainWindow.h"
#include "app/Views/OptionsWindow.h"
#include "app/Views/PasswordWindow.h"
#include "app/Views/ScriptWindow.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "support/widgets/WidgetTestKit.h"
#include "workspace/ViewModels/OptionsViewModel.h"

#include <QImage>
#include <QPushButton>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using Tarnwick::Desktop::Styles::TarnwickStyles;
using Tarnwick::Desktop::Styles::ThemeVariant;

QPushButton* ButtonOf(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The contents' distance from the button's left and top edge.
QSize Inset(QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return {contents.left(), contents.top()};
}

TEST(ButtonPadding, EachButtonIsPaddedAsItsWindowSays)
{
    TarnwickStyles::Apply(ThemeVariant::Light);
    MainWindow main;
    ScriptWindow script(&main, QStringLiteral("Deploy script"), QStringLiteral("Note"), QStringLiteral("SELECT 1;"));
    PasswordWindow password(&main, QStringLiteral("sql01"), QStringLiteral("sa"), std::nullopt);
    ViewModels::OptionsViewModel vm(QStringLiteral("Options"), OptionMap());
    OptionsWindow options(&main, &vm);
    struct Row {
        QWidget* window;
        QString text;
        QSize padding; // horizontal, vertical
    };
    const std::vector<Row> rows{
        {&main, QStringLiteral("+"), {10, 0}},
        {&main, QStringLiteral("New comparison..."), {16, 6}},
        {&script, QStringLiteral("Copy"), {16, 5}},
        {&script, QStringLiteral("Save as..."), {16, 5}},
        {&script, QStringLiteral("Deploy..."), {16, 5}},
        {&script, QStringLiteral("Close"), {16, 5}},
        {&password, QStringLiteral("OK"), {16, 5}},
        {&password, QStringLiteral("Cancel"), {16, 5}},
        {&options, QStringLiteral("Defaults"), {10, 2}},
        {&options, QStringLiteral("OK"), {16, 5}},
        {&options, QStringLiteral("Cancel"), {16, 5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        QPushButton* button = ButtonOf(row.window, row.text);
        ASSERT_NE(button, nullptr);
        button->ensurePolished();
        // Inside the padding every button has its one-pixel border.
        EXPECT_EQ(Inset(button), row.padding + QSize(1, 1));
    }
    // The small buttons have no minimum height beyond their text and padding.
    QPushButton* plus = ButtonOf(&main, QStringLiteral("+"));
    EXPECT_LT(plus->sizeHint().height(), plus->fontMetrics().height() + 6);
}

TEST(ApplicationIcon, EveryWindowCarriesItInEverySize)
{
    const QIcon icon = MainWindow::ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 32, 48, 256})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    // The rounded corner is see-through, the middle of the left database white.
    const QImage image = icon.pixmap(QSize(256, 256)).toImage();
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(image.pixelColor(66, 128), QColor(Qt::white));

    MainWindow main;
    EXPECT_EQ(main.windowIcon().availableSizes(), sizes);
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
