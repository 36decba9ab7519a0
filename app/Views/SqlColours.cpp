#include "app/Views/SqlColours.h"

#include "desktop/Styles/TarnwickStyles.h"

namespace Tarnwick::SchemaCompare::Desktop::Views {

const SqlColours& SqlColours::Light()
{
    static const SqlColours light{QColor::fromRgba(0xFF0000FF), QColor::fromRgba(0xFFA31515), QColor::fromRgba(0xFF008000),
        QColor::fromRgba(0xFF001080), QColor::fromRgba(0xFF098658), QColor::fromRgba(0x3326A641), QColor::fromRgba(0x33E5534B)};
    return light;
}

const SqlColours& SqlColours::Dark()
{
    static const SqlColours dark{QColor::fromRgba(0xFF569CD6), QColor::fromRgba(0xFFCE9178), QColor::fromRgba(0xFF6A9955),
        QColor::fromRgba(0xFF9CDCFE), QColor::fromRgba(0xFFB5CEA8), QColor::fromRgba(0x4026A641), QColor::fromRgba(0x40E5534B)};
    return dark;
}

const SqlColours& SqlColours::For(const QPalette& palette)
{
    return ::Tarnwick::Desktop::Styles::TarnwickStyles::IsDark(palette) ? Dark() : Light();
}

QColor SqlColours::Of(SqlTokenKind kind, const QColor& plain) const
{
    switch (kind) {
    case SqlTokenKind::Keyword:
        return Keyword;
    case SqlTokenKind::String:
        return String;
    case SqlTokenKind::Comment:
        return Comment;
    case SqlTokenKind::Name:
        return Name;
    case SqlTokenKind::Number:
        return Number;
    case SqlTokenKind::Plain:
        break;
    }
    return plain;
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
