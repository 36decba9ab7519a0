#include "assistant/ui/AssistantFailureText.h"

#include "assistant/AssistantException.h"
#include "desktop/Errors/ErrorText.h"

namespace Tarnwick::Desktop::ViewModels {

QString AssistantFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Assistant::AssistantException& assistant) {
        return assistant.Message();
    } catch (...) {
        return Errors::ErrorText::Short(failure);
    }
}

} // namespace Tarnwick::Desktop::ViewModels
