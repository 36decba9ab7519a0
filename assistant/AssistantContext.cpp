#include "assistant/AssistantContext.h"

namespace Tarnwick::Assistant {

namespace {
template <typename T>
QString ListText(const Core::SharedList<T>& list)
{
    return QStringLiteral("[") + QString::number(list.size()) + QStringLiteral(" items]");
}
} // namespace

QString AssistantContext::ToString() const
{
    return Core::RecordText(u"AssistantContext")
        .Add(u"Tool", Tool)
        .Add(u"Platform", Platform)
        .Add(u"Dialect", Dialect)
        .Add(u"SignedInAs", SignedInAs)
        .Add(u"Server", Server)
        .Add(u"Database", Database)
        .Add(u"Target", Target)
        .Add(u"Selection", Selection)
        .Add(u"Objects", Objects)
        .Add(u"Differences", Differences)
        .Add(u"Statistics", Statistics)
        .Add(u"Rules", Rules)
        .Add(u"Output", Output)
        .ToString();
}

QString AssistantRequest::ToString() const
{
    return Core::RecordText(u"AssistantRequest")
        .Add(u"Context", Context.ToString())
        .Add(u"History", ListText(History))
        .Add(u"Task", Task)
        .Add(u"Actions", Actions ? ListText(*Actions) : QString())
        .ToString();
}

} // namespace Tarnwick::Assistant
