#pragma once

#include "core/Text.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ViewModelBase.h"
#include "desktop/Views/StyleClass.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QAction>
#include <QComboBox>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

#include <optional>
#include <type_traits>

// Small helpers that tie a widget to a view-model property. Each sets the widget from
// the property at once and again after every change; the two-way ones also write the
// user's edits back. Connections live as long as the widget (and the view model), so
// nothing needs to be undone by hand. A view model must outlive the widgets bound to
// it, or be destroyed together with them.
//
//     Bind::TwoWayText(tenantBox, vm->TenantId);
//     Bind::CurrentIndex(themeBox, vm->ThemeIndex);
//     Bind::ErrorLine(errorLabel, vm->Error);
//     Bind::Command(saveButton, vm->SaveCommand());
//     Bind::StyleClass(accountButton, "accent", vm->IsSignedIn);
namespace Tarnwick::Desktop::Views::Bind {

// A tool tip text that shows the given text literally: a text that Qt would take for
// HTML is escaped inside a rich-text paragraph (blanks and line breaks kept); any
// other text, the empty one included, is returned as it is.
QString PlainToolTip(const QString& text);

namespace Detail {
inline QString ToText(const QString& value) { return value; }
inline QString ToText(const Core::OptionalText& value) { return value.value_or(QString()); }
inline QString ToText(int value) { return QString::number(value); }
inline QString ToText(qint64 value) { return QString::number(value); }

// "Shown" for a value: a flag is itself, a text is not empty, an optional text is
// present and not empty, a number is not zero.
inline bool Truthy(bool value) { return value; }
inline bool Truthy(const QString& value) { return !value.isEmpty(); }
inline bool Truthy(const Core::OptionalText& value) { return !Core::IsNullOrEmpty(value); }
template <typename T>
    requires std::is_arithmetic_v<T>
bool Truthy(T value)
{
    return value != T();
}

// The text written back into a property of type T from an edit box.
template <typename T>
T FromText(const QString& text);
template <>
inline QString FromText<QString>(const QString& text) { return text; }
template <>
inline Core::OptionalText FromText<Core::OptionalText>(const QString& text) { return text; }

template <typename Source, typename Apply>
void Follow(QObject* target, const Source& source, Apply apply)
{
    apply();
    source.OnChanged(target, apply);
}
} // namespace Detail

// ---- one way ---------------------------------------------------------------

// A label's, edit box's, button's or action's text. A label shows it as plain text:
// names, scripts and messages come from databases, files and servers, and a label left
// to guess would render a name such as "<img src=...>" as HTML (and load the file).
template <typename Target, ViewModels::PropertySource Source>
void Text(Target* target, const Source& source)
{
    if constexpr (std::is_base_of_v<QLabel, Target>)
        target->setTextFormat(Qt::PlainText);
    Detail::Follow(target, source, [target, &source] { target->setText(Detail::ToText(source.Get())); });
}

// A label that shows an optional text: plain, and visible only while the text is not
// blank (absent, empty or only white space).
template <ViewModels::PropertySource Source>
void OptionalText(QLabel* target, const Source& source)
{
    target->setTextFormat(Qt::PlainText);
    Detail::Follow(target, source, [target, &source] {
        const QString text = Detail::ToText(source.Get());
        target->setText(text);
        target->setVisible(!Core::IsNullOrWhiteSpace(QStringView(text)));
    });
}

// Visible while the value is "truthy" (see Detail::Truthy), or while the predicate
// of the value holds.
template <ViewModels::PropertySource Source>
void Visible(QWidget* target, const Source& source)
{
    Detail::Follow(target, source, [target, &source] { target->setVisible(Detail::Truthy(source.Get())); });
}
template <ViewModels::PropertySource Source, typename Predicate>
void Visible(QWidget* target, const Source& source, Predicate predicate)
{
    Detail::Follow(target, source, [target, &source, predicate] { target->setVisible(bool(predicate(source.Get()))); });
}
template <ViewModels::PropertySource Source>
void Visible(QAction* target, const Source& source)
{
    Detail::Follow(target, source, [target, &source] { target->setVisible(Detail::Truthy(source.Get())); });
}

template <ViewModels::PropertySource Source>
void Enabled(QWidget* target, const Source& source)
{
    Detail::Follow(target, source, [target, &source] { target->setEnabled(Detail::Truthy(source.Get())); });
}

// Carries the style class while the value is truthy, and re-polishes on a change.
template <ViewModels::PropertySource Source>
void StyleClass(QWidget* target, const QString& name, const Source& source)
{
    Detail::Follow(target, source, [target, name, &source] { StyleClass::Set(target, name, Detail::Truthy(source.Get())); });
}

// A tool tip that shows the value as it is. Qt renders a tool tip as rich text when it
// looks like HTML, so outside text goes through PlainToolTip.
template <ViewModels::PropertySource Source>
void ToolTip(QWidget* target, const Source& source)
{
    Detail::Follow(target, source, [target, &source] { target->setToolTip(PlainToolTip(Detail::ToText(source.Get()))); });
}

// The error line of a window: text of the value, style class "error", word wrap,
// visible only while the text is not empty. A new error is announced to screen
// readers as an alert, as the eye catches it appearing.
template <ViewModels::PropertySource Source>
void ErrorLine(QLabel* target, const Source& source)
{
    StyleClass::Add(target, QStringLiteral("error"));
    target->setWordWrap(true);
    target->setTextFormat(Qt::PlainText);
    Detail::Follow(target, source, [target, &source] {
        const QString text = Detail::ToText(source.Get());
        const bool changed = target->text() != text;
        target->setText(text);
        target->setVisible(!text.isEmpty());
        if (changed && !text.isEmpty()) {
            QAccessibleEvent alert(target, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        }
    });
}

// ---- two way ---------------------------------------------------------------

// An edit box and a text property. The user's edits go to the property as they are
// typed; a change of the property made by the view model shows in the box (left
// alone when the box already holds that text, so the caret does not jump).
template <typename T>
void TwoWayText(QLineEdit* target, ViewModels::Observable<T>& source)
{
    Detail::Follow(target, source, [target, &source] {
        const QString text = Detail::ToText(source.Get());
        if (target->text() != text)
            target->setText(text);
    });
    QObject::connect(target, &QLineEdit::textChanged, source.Owner(),
        [&source](const QString& text) { source.Set(Detail::FromText<T>(text)); });
}
template <typename T>
void TwoWayText(QPlainTextEdit* target, ViewModels::Observable<T>& source)
{
    Detail::Follow(target, source, [target, &source] {
        const QString text = Detail::ToText(source.Get());
        if (target->toPlainText() != text)
            target->setPlainText(text);
    });
    QObject::connect(target, &QPlainTextEdit::textChanged, source.Owner(),
        [target, &source] { source.Set(Detail::FromText<T>(target->toPlainText())); });
}

void Checked(QAbstractButton* target, ViewModels::Observable<bool>& source);
void Checked(QAction* target, ViewModels::Observable<bool>& source);

// Two radio buttons over one flag: the first is checked while the flag is true, the
// second while it is false; checking either writes the flag.
void RadioPair(QRadioButton* whenTrue, QRadioButton* whenFalse, ViewModels::Observable<bool>& source);

// A tick box over a three-state value: ticked (true), clear (false), mixed (none). The
// box shows the mixed state but the user cannot choose it: a click writes false when
// the box was ticked and true otherwise, through write, and the box then shows what the
// source says (the view model may answer a write with another state).
template <ViewModels::PropertySource Source>
    requires std::is_same_v<std::remove_cvref_t<decltype(std::declval<const Source&>().Get())>, std::optional<bool>>
void TriStateTick(QCheckBox* target, const Source& source, std::function<void(std::optional<bool>)> write)
{
    auto show = [target, &source] {
        const std::optional<bool> value = source.Get();
        const Qt::CheckState state = !value ? Qt::PartiallyChecked : (*value ? Qt::Checked : Qt::Unchecked);
        const QSignalBlocker quiet(target);
        target->setCheckState(state);
    };
    Detail::Follow(target, source, show);
    // Qt would step on to the mixed state; the click is read here instead.
    QObject::connect(target, &QAbstractButton::clicked, source.Owner(),
        [&source, write = std::move(write), show] {
            write(!(source.Get() == std::optional<bool>(true)));
            show();
        });
}
template <typename T>
    requires std::is_same_v<T, std::optional<bool>>
void TriStateTick(QCheckBox* target, ViewModels::Observable<T>& source)
{
    TriStateTick(target, source, [&source](std::optional<bool> value) { source.Set(value); });
}

// The selected entry of a drop-down list; -1 means nothing selected.
void CurrentIndex(QComboBox* target, ViewModels::Observable<int>& source);

// ---- commands --------------------------------------------------------------

// Clicking runs the command; the target is enabled exactly while it can run.
void Command(QAbstractButton* target, ViewModels::CommandBase* command);
void Command(QAction* target, ViewModels::CommandBase* command);

} // namespace Tarnwick::Desktop::Views::Bind
