#pragma once

#include "assistant/ui/AssistantBlocks.h"
#include "desktop/ViewModels/ViewModelBase.h"

namespace Tarnwick::Desktop::ViewModels {

// A block's text: an observable text that can also grow in place, so a block that grows
// by thousands of streamed pieces gets each piece appended instead of a copy of the
// whole for each.
class BlockText {
public:
    BlockText(ViewModelBase* owner, const char* name)
        : owner_(owner)
        , name_(QString::fromLatin1(name))
    {
    }
    BlockText(const BlockText&) = delete;
    BlockText& operator=(const BlockText&) = delete;

    const QString& Get() const noexcept { return value_; }
    const QString& operator()() const noexcept { return value_; }
    const QString& Name() const noexcept { return name_; }
    // Announced only when the text changes.
    bool Set(const QString& value);
    // Keeps the first kept characters and appends added; announced when anything changed.
    void Extend(qsizetype kept, QStringView added);

private:
    ViewModelBase* owner_;
    QString name_;
    QString value_;
};

// One block of a bubble, updated in place while the answer grows, so the view keeps its
// widget instead of building a new one for every streamed piece.
class AssistantBlockViewModel : public ViewModelBase {
    Q_OBJECT

public:
    explicit AssistantBlockViewModel(const AssistantBlock& block, QObject* parent = nullptr);

    bool IsCode() const noexcept { return isCode_; }
    Observable<QString> Language{this, "Language"};
    BlockText Text{this, "Text"};

    // Takes the block's members; IsCode is announced every time (a view may have to
    // swap the kind of widget), Language and Text only when they change.
    void Update(const AssistantBlock& block);
    // The same for a block whose text kept its first kept characters: only the rest of
    // the block's text is taken.
    void Update(const AssistantBlock& block, qsizetype kept);

private:
    bool isCode_ = false;
};

} // namespace Tarnwick::Desktop::ViewModels
