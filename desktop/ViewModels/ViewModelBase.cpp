#include "desktop/ViewModels/ViewModelBase.h"

namespace Tarnwick::Desktop::ViewModels {

ViewModelBase::ViewModelBase(QObject* parent)
    : QObject(parent)
{
}

ViewModelBase::~ViewModelBase() = default;

void ViewModelBase::RaisePropertyChanged(const QString& name)
{
    Q_EMIT PropertyChanged(name);
}

} // namespace Tarnwick::Desktop::ViewModels
