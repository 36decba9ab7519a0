#pragma once

#include "workspace/SqlTokens.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QMargins>
#include <QString>

#include <compare>

class QTextLayout;

namespace Tarnwick::SchemaCompare::Desktop::Views {

// A read-only, scrollable list of coloured SQL lines that paints only the lines in view,
// so a script of any length opens and scrolls at the same cost. Lines never wrap; the
// code font is the monospace list at 12 pixels. The user selects across lines with the
// mouse (Shift+click extends, double-click takes a word) and the keyboard (arrows,
// Home/End, Page Up/Down, Ctrl+Home/End, with Shift to extend), Ctrl+A selects all and
// Ctrl+C copies the selection. Lines may be marked: a marked line gets a background in
// the mark colour of the theme variant in force.
//
//     auto* view = new SqlLinesView(parent);
//     view->SetLines(SqlTokens::Lines(script));
//     view->SetMarks(differs);                        // optional, one flag per line
//     view->SetMarkColours(QColor::fromRgba(0x3326A641), QColor::fromRgba(0x4026A641));
class SqlLinesView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // A place between two characters: the line and the UTF-16 column in it.
    struct Position {
        int Line = 0;
        int Column = 0;

        friend auto operator<=>(const Position&, const Position&) = default;
        friend bool operator==(const Position&, const Position&) = default;
    };

    explicit SqlLinesView(QWidget* parent = nullptr);
    ~SqlLinesView() override;

    // Replaces the lines; the selection and the marks are cleared, the view goes back
    // to the top.
    void SetLines(QList<SqlLine> lines);
    const QList<SqlLine>& Lines() const noexcept { return lines_; }

    // One flag per line (missing flags count as unmarked).
    void SetMarks(QList<bool> marks);
    bool IsMarked(int line) const { return marks_.value(line, false); }
    // The background of marked lines in the light and in the dark variant.
    void SetMarkColours(const QColor& light, const QColor& dark);

    // Space between the viewport's edge and the text.
    void SetTextMargins(const QMargins& margins);

    // Selection: from the anchor to the cursor, in either order.
    Position Anchor() const noexcept { return anchor_; }
    Position Cursor() const noexcept { return cursor_; }
    bool HasSelection() const noexcept { return anchor_ != cursor_; }
    void Select(Position anchor, Position cursor);
    void SelectAll();
    // The selected text, lines joined by line feeds.
    QString SelectedText() const;
    // Puts the selected text on the clipboard (nothing when nothing is selected).
    void Copy() const;

    // The height of one line and the first line in view.
    int LineHeight() const;
    int FirstVisibleLine() const;
    // How many lines were laid out by the last paint (the lines in view).
    int LinesPaintedLast() const noexcept { return linesPainted_; }
    // Scrolls so that the line is in view.
    void ScrollToLine(int line);
    // The position under a point of the viewport.
    Position PositionAt(const QPoint& point) const;

Q_SIGNALS:
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int LineLength(int line) const;
    QString LineText(int line) const;
    Position Clamp(Position position) const;
    void MoveCursor(Position to, bool extend);
    void EnsureCursorVisible();
    int VisibleLineCount() const;
    void UpdateScrollBars();
    qreal LineX(int line, int column) const;

    QList<SqlLine> lines_;
    QList<bool> marks_;
    QColor markLight_;
    QColor markDark_;
    QMargins margins_;
    Position anchor_;
    Position cursor_;
    int widestColumns_ = 0; // the longest line, in UTF-16 units
    int widestPainted_ = 0; // the widest line painted so far, in pixels
    int linesPainted_ = 0;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
