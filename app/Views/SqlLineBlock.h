#pragma once

#include "app/Views/SqlColours.h"
#include "workspace/SqlTokens.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QString>
#include <QTextFormat>
#include <QTextLayout>
#include <QWidget>

#include <optional>

namespace Tarnwick::SchemaCompare::Desktop::Views {

// Paints one display line of SQL. It alone turns a line's pieces into text runs: one
// run per piece over the line's plain text, each non-plain run carrying its style
// class (the kind's name in lower case, under ClassProperty) and the foreground of
// that class in the palette in force. The runs are rebuilt when the line changes and
// recoloured when the palette changes (a theme switch).
class SqlLineBlock : public QWidget {
    Q_OBJECT

public:
    // The property of a run's format that holds its style class.
    static constexpr int ClassProperty = QTextFormat::UserProperty + 1;

    explicit SqlLineBlock(QWidget* parent = nullptr);
    ~SqlLineBlock() override;

    const std::optional<SqlLine>& Line() const noexcept { return line_; }
    // Replaces every run (none without a line).
    void SetLine(std::optional<SqlLine> line);

    // The line's plain text and its runs over it.
    const QString& Text() const noexcept { return text_; }
    const QList<QTextLayout::FormatRange>& Runs() const noexcept { return runs_; }

    // The style class of a kind: "keyword", "string", "comment", "name", "number"; empty
    // for plain text.
    static QString ClassOf(SqlTokenKind kind);
    // The runs of a line in the given colours.
    static QList<QTextLayout::FormatRange> RunsOf(const SqlLine& line, const SqlColours& colours);
    // The code font: the monospace family list at 12 pixels.
    static QFont CodeFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Rebuild();

    std::optional<SqlLine> line_;
    QString text_;
    QList<QTextLayout::FormatRange> runs_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
