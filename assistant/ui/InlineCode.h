#pragma once

#include "assistant/ui/AssistantBlocks.h"

#include <QBrush>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextEdit>

namespace Tarnwick::Desktop::Views {

// A read-only, selectable text view for prose from the model: code spans in a monospace
// face on the palette's shade, everything else as typed. The text is put in as plain
// runs with character formats, never as markup, so an answer holding "<img src=...>"
// or a link shows those characters and loads or opens nothing. A character that shows
// nothing or moves the text after it (a zero-width space, a bidi override) is shown as
// its escape, "\u200B", set apart in the error colour.
class InlineCode : public QTextEdit {
    Q_OBJECT

public:
    // Prose cuts its text into plain and code spans; Verbatim shows it as one plain run
    // (the text of a code block), in the widget's own font.
    enum class Runs { Prose, Verbatim };
    explicit InlineCode(QWidget* parent = nullptr, Runs runs = Runs::Prose);

    // The family list for code, built once: "Cascadia Mono, Consolas, Menlo, DejaVu Sans
    // Mono, monospace".
    static const QStringList& MonospaceFamilies();

    // Shows text, cutting it into plain and code spans. Text that extends what is shown
    // (a growing answer) keeps the runs that stay the same and adds only the rest, so the
    // lines already shown are neither inserted nor laid out again.
    void SetText(const QString& text);
    const QString& Text() const noexcept { return text_; }
    // Shows the text in the muted shade of the theme in force (the arguments of an action).
    void SetMuted(bool muted);
    // At most this tall, scrolling what does not fit (an action's arguments and result),
    // and shown from its start; no limit by default.
    void SetMaximumViewHeight(int pixels);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // Nothing the text names is ever fetched.
    QVariant loadResource(int type, const QUrl& name) override;
    // The code shade follows a theme switch.
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Brings the runs in line with text_; everything again when whole is set.
    void Show(bool whole);

    Runs runs_;
    QString text_;
    // The spans the runs now hold, and the code shade they were made with.
    QList<ViewModels::AssistantSpan> shown_;
    // How many characters of the document each shown span takes, escapes written out.
    QList<qsizetype> shownSizes_;
    QBrush shade_;
    bool muted_ = false;
    bool capped_ = false;
    // The muted shade the runs were made with.
    QColor mutedShade_;
    // The colour the escapes were shown in.
    QColor escapeShade_;
    // The heights measured for the widths a layout asked about, since the text or the
    // font last changed: a layout pass asks for a few widths many times over.
    mutable QHash<int, int> measured_;
};

} // namespace Tarnwick::Desktop::Views
