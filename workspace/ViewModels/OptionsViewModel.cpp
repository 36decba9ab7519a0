#include "workspace/ViewModels/OptionsViewModel.h"

#include "core/CountText.h"
#include "schema_compare/SchemaCompareOptions.h"

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

OptionViewModel::OptionViewModel(QString key, QString text, bool isDefault, bool isChecked, QObject* parent)
    : ViewModelBase(parent)
    , Key(std::move(key))
    , Text(std::move(text))
    , Default(isDefault)
    , IsChecked(this, "IsChecked", isChecked)
{
}

OptionsViewModel::OptionsViewModel(QString title, const OptionMap& options, QObject* parent)
    : ViewModelBase(parent)
    , Title(std::move(title))
{
    for (const SchemaCompareChoice& choice : SchemaCompareOptions::Choices())
        options_.append(new OptionViewModel(choice.Key, choice.Text, choice.Default,
                                            options.Value(choice.Key).value_or(choice.Default), this));
}

Tarnwick::Desktop::ViewModels::CommandBase* OptionsViewModel::ResetOptionsCommand()
{
    if (!resetOptionsCommand_)
        resetOptionsCommand_ = new Tarnwick::Desktop::ViewModels::Command(
            [this] {
                for (OptionViewModel* option : options_)
                    option->IsChecked.Set(option->Default);
            },
            {}, this);
    return resetOptionsCommand_;
}

OptionMap OptionsViewModel::Changed() const
{
    QList<OptionMap::Entry> changed;
    for (const OptionViewModel* option : options_)
        if (option->IsChecked.Get() != option->Default)
            changed.append({option->Key, option->IsChecked.Get()});
    return OptionMap(changed);
}

QString OptionsViewModel::Text(const OptionMap& options)
{
    if (options.isEmpty())
        return QStringLiteral("Default options");
    return Core::CountText(options.size(), u"option", u"options") + QStringLiteral(" changed");
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
