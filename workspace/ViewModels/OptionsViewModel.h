#pragma once

#include "workspace/OptionMap.h"

#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ViewModelBase.h"

#include <QList>
#include <QString>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

// One tick of the options dialog.
class OptionViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    OptionViewModel(QString key, QString text, bool isDefault, bool isChecked, QObject* parent = nullptr);

    const QString Key;
    const QString Text;
    const bool Default;
    Tarnwick::Desktop::ViewModels::Observable<bool> IsChecked;
};

// The options dialog: one tick per comparison option, in the option table's order. It
// reads and gives back the saved form, the flags that differ from their defaults.
class OptionsViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    OptionsViewModel(QString title, const OptionMap& options, QObject* parent = nullptr);

    const QString Title;
    // The rows never change; the view model owns them.
    const QList<OptionViewModel*>& Options() const noexcept { return options_; }
    // Set by the dialog's OK button.
    bool Confirmed = false;

    Tarnwick::Desktop::ViewModels::CommandBase* ResetOptionsCommand();

    // The ticks that differ from their defaults, in row order.
    OptionMap Changed() const;

    // "Default options", or how many options the map changes.
    static QString Text(const OptionMap& options);

private:
    QList<OptionViewModel*> options_;
    Tarnwick::Desktop::ViewModels::Command* resetOptionsCommand_ = nullptr;
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
