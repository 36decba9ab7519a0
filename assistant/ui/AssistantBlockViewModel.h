#pragma once

#include "assistant/ui/AssistantBlocks.h"
#include "desktop/ViewModels/ViewModelBase.h"

namespace Tarnwick::Desktop::ViewModels {

// One block of a bubble, updated in place while the answer grows, so the view keeps its
// widget instead of building a new one for every streamed piece.
class AssistantBlockViewModel : public ViewModelBase {
    Q_OBJECT

public:
    explicit AssistantBlockViewModel(const AssistantBlock& block, QObject* parent = nullptr);

    bool IsCode() const noexcept { return isCode_; }
    Observable<QString> Language{this, "Language"};
    Observable<QString> Text{this, "Text"};

    // Takes the block's members; IsCode is announced every time (a view may have to
    // swap the kind of widget), Language and Text only when they change.
    void Update(const AssistantBlock& block);

private:
    bool isCode_ = false;
};

} // namespace Tarnwick::Desktop::ViewModels
