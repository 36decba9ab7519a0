#pragma once

#include "assistant/AssistantMessage.h"
#include "assistant/ui/AssistantActions.h"

#include "core/Cancellation.h"
#include "core/Text.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

class ComparisonViewModel;
class MainViewModel;

// The five tools the workspace offers the assistant, and the dispatcher that runs one
// call against whatever comparison is on show when it runs. Every answer is a plain
// sentence for the model; refusals say what to do next. Everything runs on the UI
// thread except the planning of a script, which runs on the pool.
class SchemaCompareActions final {
public:
    SchemaCompareActions() = delete;

    // The five tools in the order they are offered, built once.
    static const Assistant::AssistantActionList& Offered();

    // The tools with a run function that holds the main view model (weakly), not a
    // comparison.
    static Tarnwick::Desktop::ViewModels::AssistantActions Create(MainViewModel& main);

    // A call that changes something (a deploy), worked out before the user is asked:
    // the objects its names mean, by kind and full name, or the refusal when a name means
    // nothing or more than one object. Its Run deploys exactly those, on the comparison
    // they were found in. Arguments that are not JSON fail.
    static Tarnwick::Desktop::ViewModels::AssistantActions::Prepared Prepare(MainViewModel& main,
                                                                            const Assistant::AssistantCall& call);

    // The answer to one call; never fails for an expected refusal. Arguments that are
    // not JSON, and a failed or cancelled planning, end the run with that failure.
    static QCoro::Task<QString> RunAsync(MainViewModel& main, Assistant::AssistantCall call,
                                         Core::CancellationToken token);

    // The differing objects, one line each (the first 150), for the assistant's context.
    static Core::OptionalText DifferenceLines(const ComparisonViewModel& comparison);
    // The selected object described from the schemas read, with both its scripts.
    static Core::OptionalText PickedObjects(const ComparisonViewModel& comparison);

    // The text cut to its first limit UTF-16 units with the cut note, or whole when it
    // fits; never between the two halves of a surrogate pair.
    static QString Cut(const QString& text, qsizetype limit);

    static constexpr qsizetype ScriptLimit = 6000;
    static constexpr qsizetype AnswerLimit = 16384;
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
