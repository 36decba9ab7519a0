#pragma once

#include "workspace/ViewModels/ObjectResultViewModel.h"
#include "workspace/ViewModels/ScriptLineViewModel.h"

#include <QFrame>

class QLabel;
class QStackedLayout;

namespace Tarnwick::SchemaCompare::Desktop::Views {

class SqlLinesView;

// One side's script in the detail pane: an outlined box holding either "Not in the
// source." (or target) or the script's lines, coloured by token, never wrapped, with
// the lines that the line difference marks tinted green on the source side and red on
// the target side. Each pane scrolls by itself.
class ScriptPane final : public QFrame {
    Q_OBJECT

public:
    enum class Side { Source, Target };

    ScriptPane(Side side, QWidget* parent = nullptr);
    ~ScriptPane() override;

    // Shows this side of the object (none: nothing).
    void Show(ViewModels::ObjectResultViewModel* object);

    Side Which() const noexcept { return side_; }
    QLabel* Missing() const noexcept { return missing_; }
    SqlLinesView* Lines() const noexcept { return lines_; }

    // The tint of a marked line on this side in the light and the dark variant: green
    // (added) on the source side, red (removed) on the target side.
    static QColor MarkColour(Side side, bool dark);

private:
    Side side_;
    QStackedLayout* stack_;
    QLabel* missing_;
    SqlLinesView* lines_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
