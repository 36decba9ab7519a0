#include "assistant/ui/AssistantBlockViewModel.h"

#include <algorithm>

namespace Tarnwick::Desktop::ViewModels {

bool BlockText::Set(const QString& value)
{
    if (value_ == value)
        return false;
    Q_EMIT owner_->PropertyChanging(name_);
    value_ = value;
    Q_EMIT owner_->PropertyChanged(name_);
    return true;
}

void BlockText::Extend(qsizetype kept, QStringView added)
{
    kept = std::clamp<qsizetype>(kept, 0, value_.size());
    if (kept == value_.size() && added.isEmpty())
        return;
    Q_EMIT owner_->PropertyChanging(name_);
    value_.truncate(kept);
    value_.append(added);
    Q_EMIT owner_->PropertyChanged(name_);
}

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

void AssistantBlockViewModel::Update(const AssistantBlock& block, qsizetype kept)
{
    isCode_ = block.IsCode;
    RaisePropertyChanged(QStringLiteral("IsCode"));
    Language.Set(block.Language);
    Text.Extend(kept, QStringView(block.Text).mid(kept));
}

} // namespace Tarnwick::Desktop::ViewModels
