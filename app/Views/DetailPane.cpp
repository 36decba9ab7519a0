#include "app/Views/DetailPane.h"

#include "app/Views/CappedScrollArea.h"
#include "app/Views/ScriptPane.h"
#include "app/Views/SqlLineBlock.h"
#include "app/Views/ViewText.h"
#include "desktop/Views/Bind.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"

#include "desktop/Views/ElidedLabel.h"
#include "desktop/Views/StyleClass.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace StyleClass = ::Tarnwick::Desktop::Views::StyleClass;
using ::Tarnwick::Desktop::Views::ElidedLabel;

namespace {
QLabel* Small(QWidget* parent, const QString& cls)
{
    QLabel* label = ViewText::Wrapped(QString(), parent, {cls});
    ViewText::SetPixelSize(label, 12);
    return label;
}
} // namespace

DetailPane::DetailPane(QWidget* parent)
    : QWidget(parent)
{
    auto* rows = ViewText::Stack(8);
    setLayout(rows);

    auto* top = ViewText::Stack(4);
    auto* title = new QHBoxLayout();
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(8);
    name_ = new ElidedLabel(this);
    name_->setTextFormat(Qt::PlainText);
    StyleClass::Add(name_, QStringLiteral("heading"));
    title->addWidget(name_, 1);
    tag_ = new QFrame(this);
    StyleClass::Add(tag_, QStringLiteral("tag"));
    auto* tagLayout = new QHBoxLayout(tag_);
    tagLayout->setContentsMargins(6, 1, 6, 1);
    tagText_ = ViewText::Plain(QString(), tag_);
    tagLayout->addWidget(tagText_);
    title->addWidget(tag_, 0, Qt::AlignVCenter);
    top->addLayout(title);
    kind_ = ViewText::Plain(QString(), this, {QStringLiteral("muted")});
    ViewText::SetPixelSize(kind_, 12);
    top->addWidget(kind_);
    modified_ = Small(this, QStringLiteral("muted"));
    top->addWidget(modified_);
    note_ = ViewText::Wrapped(QString(), this, {QStringLiteral("error")});
    top->addWidget(note_);
    linesNote_ = Small(this, QStringLiteral("muted"));
    top->addWidget(linesNote_);
    rows->addLayout(top);

    changes_ = new QWidget(this);
    auto* changes = ViewText::Stack(4);
    changes_->setLayout(changes);
    changes->addWidget(ViewText::Plain(QStringLiteral("WHAT DIFFERS"), changes_, {QStringLiteral("column")}));
    changeLines_ = new QWidget(changes_);
    changeStack_ = ViewText::Stack(0);
    changeLines_->setLayout(changeStack_);
    changeList_ = new CappedScrollArea(changeLines_, 160, changes_);
    changes->addWidget(changeList_);
    rows->addWidget(changes_);

    auto* scripts = new QGridLayout();
    scripts->setContentsMargins(0, 0, 0, 0);
    scripts->setHorizontalSpacing(0);
    scripts->setVerticalSpacing(4);
    scripts->addWidget(ViewText::Plain(QStringLiteral("SOURCE"), this, {QStringLiteral("column")}), 0, 0);
    scripts->addWidget(ViewText::Plain(QStringLiteral("TARGET"), this, {QStringLiteral("column")}), 0, 2);
    source_ = new ScriptPane(ScriptPane::Side::Source, this);
    target_ = new ScriptPane(ScriptPane::Side::Target, this);
    scripts->addWidget(source_, 1, 0);
    scripts->setColumnMinimumWidth(1, 8);
    scripts->addWidget(target_, 1, 2);
    scripts->setColumnStretch(0, 1);
    scripts->setColumnStretch(2, 1);
    scripts->setRowStretch(1, 1);
    rows->addLayout(scripts, 1);

    Show(nullptr);
}

DetailPane::~DetailPane() = default;

QLabel* DetailPane::Name() const
{
    return name_;
}

void DetailPane::Show(ViewModels::ObjectResultViewModel* object)
{
    if (!object) {
        name_->clear();
        name_->setToolTip(QString());
        source_->Show(nullptr);
        target_->Show(nullptr);
        return;
    }
    name_->setText(object->Name());
    name_->setToolTip(::Tarnwick::Desktop::Views::Bind::PlainToolTip(object->Name()));
    StyleClass::Set(tag_, QStringLiteral("differs"), object->IsDifferent());
    StyleClass::Set(tag_, QStringLiteral("source"), object->IsOnlyInSource());
    StyleClass::Set(tag_, QStringLiteral("target"), object->IsOnlyInTarget());
    tag_->setToolTip(::Tarnwick::Desktop::Views::Bind::PlainToolTip(object->StateTip()));
    tagText_->setText(object->StateText());
    kind_->setText(object->KindText());
    const Core::OptionalText modified = object->ModifiedText();
    modified_->setText(modified.value_or(QString()));
    modified_->setVisible(modified.has_value());
    note_->setText(object->Note().value_or(QString()));
    note_->setVisible(object->Note().has_value());
    const Core::OptionalText linesNote = object->LinesNote();
    linesNote_->setText(linesNote.value_or(QString()));
    linesNote_->setVisible(linesNote.has_value());

    // The change lines are the object's own: made anew for each object.
    while (QLayoutItem* item = changeStack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (object->HasChanges()) {
        const QFont code = SqlLineBlock::CodeFont();
        for (const QString& change : object->Changes()) {
            QLabel* line = ViewText::Selectable(change, changeLines_);
            line->setFont(code);
            line->setContentsMargins(0, 1, 0, 1);
            changeStack_->addWidget(line);
        }
    }
    changes_->setVisible(object->HasChanges());

    source_->Show(object);
    target_->Show(object);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
