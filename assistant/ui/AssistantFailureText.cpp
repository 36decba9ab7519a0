#include "assistant/ui/AssistantFailureText.h"

#include "assistant/AssistantException.h"
#include "assistant/ui/VisibleText.h"
#include "desktop/Errors/ErrorText.h"

namespace Tarnwick::Desktop::ViewModels {

namespace {

QString Sentence(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Assistant::AssistantException& assistant) {
        return assistant.Message();
    } catch (...) {
        return Errors::ErrorText::Short(failure);
    }
}

} // namespace

QString AssistantFailureText(const std::exception_ptr& failure)
{
    // A failure may quote the provider or a server word for word; what it holds that would
    // show nothing, or turn the rest of the line around, is written out.
    return VisibleText::InLines(Sentence(failure));
}

} // namespace Tarnwick::Desktop::ViewModels
