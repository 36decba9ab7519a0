#include "assistant/AssistantPrompt.h"

#include "core/Diagnostics/SecretScrubber.h"

#include <algorithm>
#include <array>

namespace Tarnwick::Assistant::AssistantPrompt {

namespace {

using Core::Diagnostics::SecretScrubber;

const QString& Note()
{
    static const QString note = QString::fromUtf16(TrimNote);
    return note;
}

Core::OptionalText ScrubbedOrNone(const Core::OptionalText& value)
{
    if (Core::IsNullOrWhiteSpace(value))
        return std::nullopt;
    return SecretScrubber::Scrub(value);
}

} // namespace

AssistantContext Scrub(const AssistantContext& context)
{
    AssistantContext scrubbed;
    scrubbed.Tool = SecretScrubber::Scrub(context.Tool);
    scrubbed.Platform = ScrubbedOrNone(context.Platform);
    scrubbed.Dialect = ScrubbedOrNone(context.Dialect);
    scrubbed.SignedInAs = ScrubbedOrNone(context.SignedInAs);
    scrubbed.Server = ScrubbedOrNone(context.Server);
    scrubbed.Database = ScrubbedOrNone(context.Database);
    scrubbed.Target = ScrubbedOrNone(context.Target);
    scrubbed.Selection = ScrubbedOrNone(context.Selection);
    scrubbed.Objects = ScrubbedOrNone(context.Objects);
    scrubbed.Differences = ScrubbedOrNone(context.Differences);
    scrubbed.Statistics = ScrubbedOrNone(context.Statistics);
    scrubbed.Rules = ScrubbedOrNone(context.Rules);
    scrubbed.Output = ScrubbedOrNone(context.Output);
    return scrubbed;
}

void Line(QString& text, QStringView label, const Core::OptionalText& value)
{
    if (Core::IsNullOrWhiteSpace(value))
        return;
    text += label;
    text += u": ";
    text += value->trimmed();
    text += u'\n';
}

QString Fit(const QString& value, qsizetype room)
{
    if (value.size() <= room)
        return value;
    const qsizetype cut = std::max<qsizetype>(0, room - 136);
    const qsizetype limit = std::min(cut, value.size() - 1);
    const qsizetype p = limit < 0 ? -1 : value.lastIndexOf(u'\n', limit);
    if (p > 0)
        return value.left(p) + u'\n' + Note();
    return Note();
}

QString ContextBlock(const AssistantContext& original, const Core::OptionalText& task)
{
    const AssistantContext context = Scrub(original);

    QString head = QStringLiteral("CONTEXT\nTool: ") + Core::ValueOr(context.Tool) + u'\n';
    Line(head, u"Platform", context.Platform);
    Line(head, u"Dialect", context.Dialect);
    Line(head, u"Signed in as", context.SignedInAs);
    const bool hasServer = !Core::IsNullOrWhiteSpace(context.Server);
    const bool hasDatabase = !Core::IsNullOrWhiteSpace(context.Database);
    if (hasServer || hasDatabase) {
        head += u"Connection: ";
        if (hasServer)
            head += QStringLiteral("server ") + *context.Server;
        if (hasServer && hasDatabase)
            head += u", ";
        if (hasDatabase)
            head += QStringLiteral("database ") + *context.Database;
        head += u'\n';
    }
    Line(head, u"Target", context.Target);
    Line(head, u"Selection", context.Selection);

    const QString tail = QStringLiteral("Task: ") + SecretScrubber::Scrub(task).trimmed() + QStringLiteral("\nEND CONTEXT");
    const qsizetype fixedRoom = Budget - head.size() - tail.size();

    struct Section {
        QStringView Label;
        QString Value;
    };
    const std::array<std::pair<QStringView, const Core::OptionalText*>, 5> all{{
        {u"Objects", &context.Objects},
        {u"Differences", &context.Differences},
        {u"Statistics", &context.Statistics},
        {u"Rules", &context.Rules},
        {u"Output", &context.Output},
    }};
    QList<Section> sections;
    for (const auto& [label, value] : all)
        if (!Core::IsNullOrWhiteSpace(*value))
            sections.append({label, (*value)->trimmed()});

    // What each later section may claim, summed from the end, so every position's
    // reserve is known without walking the rest again.
    QList<qsizetype> reserveAfter(sections.size() + 1, 0);
    for (qsizetype i = sections.size() - 1; i >= 0; --i)
        reserveAfter[i] = reserveAfter[i + 1]
                          + std::min<qsizetype>(2048, sections[i].Label.size() + sections[i].Value.size() + 3);

    QString body;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        const qsizetype room = fixedRoom - body.size() - reserveAfter[i + 1] - section.Label.size() - 3;
        if (section.Value.size() > room && room <= 135)
            continue;
        body += section.Label;
        body += u":\n";
        body += Fit(section.Value, room);
        body += u'\n';
    }

    QString block = head + body + tail;
    block.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return block;
}

} // namespace Tarnwick::Assistant::AssistantPrompt
