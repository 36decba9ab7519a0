#include "desktop/Views/Bind.h"

#include "desktop/Views/MenuKeys.h"

#include <QTextDocument>

namespace Tarnwick::Desktop::Views::Bind {

void Checked(QAbstractButton* target, ViewModels::Observable<bool>& source)
{
    target->setCheckable(true);
    Detail::Follow(target, source, [target, &source] {
        if (target->isChecked() != source.Get())
            target->setChecked(source.Get());
    });
    QObject::connect(target, &QAbstractButton::toggled, source.Owner(), [&source](bool on) { source.Set(on); });
}

void Checked(QAction* target, ViewModels::Observable<bool>& source)
{
    target->setCheckable(true);
    Detail::Follow(target, source, [target, &source] {
        if (target->isChecked() != source.Get())
            target->setChecked(source.Get());
    });
    QObject::connect(target, &QAction::toggled, source.Owner(), [&source](bool on) { source.Set(on); });
}

QString PlainToolTip(const QString& text)
{
    // A text Qt would not take for HTML is shown as it is already.
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

void RadioPair(QRadioButton* whenTrue, QRadioButton* whenFalse, ViewModels::Observable<bool>& source)
{
    Detail::Follow(whenTrue, source, [whenTrue, whenFalse, &source] {
        QRadioButton* on = source.Get() ? whenTrue : whenFalse;
        if (!on->isChecked())
            on->setChecked(true);
        // Buttons in different parents are not exclusive on their own.
        QRadioButton* off = source.Get() ? whenFalse : whenTrue;
        if (off->isChecked())
            off->setChecked(false);
    });
    QObject::connect(whenTrue, &QAbstractButton::toggled, source.Owner(), [&source](bool on) {
        if (on)
            source.Set(true);
    });
    QObject::connect(whenFalse, &QAbstractButton::toggled, source.Owner(), [&source](bool on) {
        if (on)
            source.Set(false);
    });
}

void CurrentIndex(QComboBox* target, ViewModels::Observable<int>& source)
{
    Detail::Follow(target, source, [target, &source] {
        if (target->currentIndex() != source.Get())
            target->setCurrentIndex(source.Get());
    });
    QObject::connect(target, &QComboBox::currentIndexChanged, source.Owner(), [&source](int index) { source.Set(index); });
}

void Command(QAbstractButton* target, ViewModels::CommandBase* command)
{
    target->setEnabled(command->CanExecute());
    QObject::connect(command, &ViewModels::CommandBase::CanExecuteChanged, target,
        [target, command] { target->setEnabled(command->CanExecute()); });
    QObject::connect(target, &QAbstractButton::clicked, command, [command] { command->Execute(); });
}

void Command(QAction* target, ViewModels::CommandBase* command)
{
    // Recorded on the item so that the window's menu shortcuts find the command.
    target->setProperty(MenuKeys::CommandProperty, QVariant::fromValue<QObject*>(command));
    target->setEnabled(command->CanExecute());
    QObject::connect(command, &ViewModels::CommandBase::CanExecuteChanged, target,
        [target, command] { target->setEnabled(command->CanExecute()); });
    QObject::connect(target, &QAction::triggered, command, [command] { command->Execute(); });
}

} // namespace Tarnwick::Desktop::Views::Bind

