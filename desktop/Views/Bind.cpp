#include "desktop/Views/Bind.h"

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
    target->setEnabled(command->CanExecute());
    QObject::connect(command, &ViewModels::CommandBase::CanExecuteChanged, target,
        [target, command] { target->setEnabled(command->CanExecute()); });
    QObject::connect(target, &QAction::triggered, command, [command] { command->Execute(); });
}

} // namespace Tarnwick::Desktop::Views::Bind

