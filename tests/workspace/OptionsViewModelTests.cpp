// The options dialog's view model: ticks from the saved map and back.
#include "workspace/ViewModels/OptionsViewModel.h"

#include "schema_compare/SchemaCompareOptions.h"

#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

OptionViewModel* Row(OptionsViewModel& vm, const QString& key)
{
    for (OptionViewModel* option : vm.Options())
        if (option->Key == key)
            return option;
    ADD_FAILURE() << "no row " << qPrintable(key);
    return nullptr;
}

TEST(OptionsViewModelTest, RowsFollowTheOptionTable)
{
    OptionsViewModel vm("Options for a to b", OptionMap());
    EXPECT_EQ(vm.Title, "Options for a to b");
    const auto& choices = SchemaCompareOptions::Choices();
    ASSERT_EQ(vm.Options().size(), choices.size());
    for (qsizetype i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(vm.Options()[i]->Key, choices[i].Key);
        EXPECT_EQ(vm.Options()[i]->Text, choices[i].Text);
        EXPECT_EQ(vm.Options()[i]->IsChecked.Get(), choices[i].Default);
    }
    EXPECT_FALSE(vm.Confirmed);
    EXPECT_TRUE(vm.Changed().isEmpty());
}

TEST(OptionsViewModelTest, ChangedHoldsOnlyTicksAwayFromTheirDefaults)
{
    // A key at its default counts in the text but not in Changed; an unknown key and a
    // key in another case are ignored.
    const OptionMap given({{"whitespace", true}, {"case", true}, {"no-such", true}, {"Comments", true}});
    EXPECT_EQ(OptionsViewModel::Text(given), "4 options changed");
    OptionsViewModel vm("t", given);
    EXPECT_TRUE(Row(vm, "case")->IsChecked.Get());
    EXPECT_FALSE(Row(vm, "comments")->IsChecked.Get());
    EXPECT_TRUE(vm.Changed().SequenceEquals(OptionMap({{"case", true}})));
    EXPECT_EQ(OptionsViewModel::Text(vm.Changed()), "1 option changed");

    // Row order, not the order of ticking.
    Row(vm, "masking")->IsChecked.Set(true);
    Row(vm, "whitespace")->IsChecked.Set(false);
    EXPECT_TRUE(vm.Changed().SequenceEquals(OptionMap({{"whitespace", false}, {"case", true}, {"masking", true}})));
    EXPECT_EQ(OptionsViewModel::Text(vm.Changed()), "3 options changed");

    int changes = 0;
    QObject::connect(Row(vm, "case"), &Tarnwick::Desktop::ViewModels::ViewModelBase::PropertyChanged,
                     [&](const QString& name) { changes += name == "IsChecked"; });
    ASSERT_TRUE(vm.ResetOptionsCommand()->CanExecute());
    vm.ResetOptionsCommand()->Execute();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(vm.Changed().isEmpty());
    EXPECT_EQ(OptionsViewModel::Text(vm.Changed()), "Default options");
    EXPECT_EQ(vm.ResetOptionsCommand(), vm.ResetOptionsCommand());
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
