#include "assistant/ui/AssistantBlockViewModel.h"

namespace Tarnwick::Desktop::ViewModels {

AssistantBlockViewModel::AssistantBlockViewModel(const AssistantBlock& block, QObject* parent)
    : ViewModelBase(parent)
    , isCode_(block.IsCode)
{
    Language.Set(block.Language);
    Text.Set(block.Text);
}

void AssistantBlockViewModel::Update(const AssistantBlock& block)
{
    isCode_ = block.IsCode;
    RaisePropertyChanged(QStringLiteral("IsCode"));
    Language.Set(block.Language);
    Text.Set(block.Text);
}

} // namespace Tarnwick::Desktop::ViewModels
