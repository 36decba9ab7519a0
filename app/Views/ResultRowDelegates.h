#pragma once

#include <QRect>
#include <QStyledItemDelegate>

namespace Tarnwick::SchemaCompare::Desktop::Views {

// Where the parts of a result-list row lie: the tick box in a column 28 wide, the text
// after a gap of 6, and (on an object row) the state tag at the right.
struct ResultRowParts {
    QRect Box;
    QRect Text;
    QRect Tag;
};

// Shared by both row kinds: every row is equally tall (the list uses uniform item
// sizes), the tick box and its clicks, Space on the current row.
class ResultRowDelegateBase : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The one row height of the list for the font and style of the widget.
    static int RowHeight(const QWidget* widget);
    // The tick box's rectangle within the row of the index.
    static QRect BoxRect(const QStyleOptionViewItem& option, const QModelIndex& index);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    // The selection and hover background and the tick box, then the row's own content.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const final;

protected:
    virtual void PaintContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const = 0;
    static void Toggle(QAbstractItemModel* model, const QModelIndex& index);
};

// A kind's heading: a two-state tick box that shows mixed, and the heading in
// semi-bold.
class GroupRowDelegate final : public ResultRowDelegateBase {
    Q_OBJECT

public:
    using ResultRowDelegateBase::ResultRowDelegateBase;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    static ResultRowParts Parts(const QStyleOptionViewItem& option, const QModelIndex& index);

protected:
    void PaintContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// An object: its tick box, its name cut with an ellipsis (the whole name in the tool
// tip) and its state tag.
class ObjectRowDelegate final : public ResultRowDelegateBase {
    Q_OBJECT

public:
    using ResultRowDelegateBase::ResultRowDelegateBase;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    static ResultRowParts Parts(const QStyleOptionViewItem& option, const QModelIndex& index);
    // The state tag's font: 11 pixels.
    static QFont TagFont(const QFont& base);

protected:
    void PaintContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list's one delegate: hands each row to the delegate of its kind.
class ResultRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ResultRowDelegate(QObject* parent = nullptr);

    GroupRowDelegate* Groups() const noexcept { return groups_; }
    ObjectRowDelegate* Objects() const noexcept { return objects_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

private:
    ResultRowDelegateBase* For(const QModelIndex& index) const;

    GroupRowDelegate* groups_;
    ObjectRowDelegate* objects_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
