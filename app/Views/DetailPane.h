#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace Tarnwick::Desktop::Views {
class ElidedLabel;
}
namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
class ObjectResultViewModel;
}

namespace Tarnwick::SchemaCompare::Desktop::Views {

class CappedScrollArea;
class ScriptPane;

// The selected object in detail: its name and state tag, kind, modification times and
// note, what differs (at most 160 high, selectable), and its script on each side, the
// lines that have no counterpart on the other side tinted.
class DetailPane final : public QWidget {
    Q_OBJECT

public:
    explicit DetailPane(QWidget* parent = nullptr);
    ~DetailPane() override;

    // Shows the object (none: empties the pane).
    void Show(ViewModels::ObjectResultViewModel* object);

    QLabel* Name() const;
    QFrame* Tag() const noexcept { return tag_; }
    QLabel* TagText() const noexcept { return tagText_; }
    QLabel* Kind() const noexcept { return kind_; }
    QLabel* Modified() const noexcept { return modified_; }
    QLabel* Note() const noexcept { return note_; }
    QLabel* LinesNote() const noexcept { return linesNote_; }
    QWidget* ChangesBlock() const noexcept { return changes_; }
    CappedScrollArea* ChangeList() const noexcept { return changeList_; }
    ScriptPane* SourcePane() const noexcept { return source_; }
    ScriptPane* TargetPane() const noexcept { return target_; }

private:
    ::Tarnwick::Desktop::Views::ElidedLabel* name_ = nullptr;
    QFrame* tag_ = nullptr;
    QLabel* tagText_ = nullptr;
    QLabel* kind_ = nullptr;
    QLabel* modified_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* linesNote_ = nullptr;
    QWidget* changes_ = nullptr;
    CappedScrollArea* changeList_ = nullptr;
    QWidget* changeLines_ = nullptr;
    QVBoxLayout* changeStack_ = nullptr;
    ScriptPane* source_ = nullptr;
    ScriptPane* target_ = nullptr;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
