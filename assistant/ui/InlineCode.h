#pragma once

#include <QHash>
#include <QString>
#include <QTextEdit>

namespace Tarnwick::Desktop::Views {

// A read-only, selectable text view for prose from the model: code spans in a monospace
// face on the palette's shade, everything else as typed. The text is put in as plain
// runs with character formats, never as markup, so an answer holding "<img src=...>"
// or a link shows those characters and loads or opens nothing.
class InlineCode : public QTextEdit {
    Q_OBJECT

public:
    explicit InlineCode(QWidget* parent = nullptr);

    // The family list for code, built once: "Cascadia Mono, Consolas, Menlo, DejaVu Sans
    // Mono, monospace".
    static const QStringList& MonospaceFamilies();

    // Shows text, cutting it into plain and code spans.
    void SetText(const QString& text);
    const QString& Text() const noexcept { return text_; }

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
    void Show();

    QString text_;
    // The heights measured for the widths a layout asked about, since the text or the
    // font last changed: a layout pass asks for a few widths many times over.
    mutable QHash<int, int> measured_;
};

} // namespace Tarnwick::Desktop::Views
