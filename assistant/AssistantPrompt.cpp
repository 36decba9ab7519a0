#include "assistant/AssistantPrompt.h"

#include "core/Diagnostics/SecretScrubber.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <optional>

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
    text += OneLine(value->trimmed());
    text += u'\n';
}

QString NewBoundary()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString code;
    for (quint32 word : words)
        code += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return QStringLiteral("---- DATA ") + code + QStringLiteral(" ----");
}

QString Fenced(QStringView text, QStringView boundary)
{
    QString fenced;
    fenced.reserve(text.size() + 2 * boundary.size() + 2);
    fenced += boundary;
    fenced += u'\n';
    fenced += text;
    fenced += u'\n';
    fenced += boundary;
    return fenced;
}

namespace {

// The escape of a character that breaks a line, or none.
std::optional<QString> LineBreakEscape(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case 0x000B:
    case 0x000C:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    default:
        return std::nullopt;
    }
}

QString Escaped(QStringView text, bool quotes)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (const std::optional<QString> escape = LineBreakEscape(c))
            out += *escape;
        else if (quotes && (c == u'"' || c == u'\\'))
            (out += u'\\') += c;
        else
            out += c;
    }
    return out;
}

} // namespace

QString OneLine(const QString& text)
{
    // Most names break no line: those are given back as they are, shared, not copied.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return LineBreakEscape(c).has_value(); }))
        return text;
    return Escaped(text, false);
}

QString Quoted(QStringView text)
{
    return u'"' + Escaped(text, true) + u'"';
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

QString ContextBlock(const AssistantContext& original, const Core::OptionalText& task, const QString& boundary)
{
    const AssistantContext context = Scrub(original);

    QString head = QStringLiteral("CONTEXT\nTool: ") + OneLine(Core::ValueOr(context.Tool)) + u'\n';
    Line(head, u"Platform", context.Platform);
    Line(head, u"Dialect", context.Dialect);
    Line(head, u"Signed in as", context.SignedInAs);
    const bool hasServer = !Core::IsNullOrWhiteSpace(context.Server);
    const bool hasDatabase = !Core::IsNullOrWhiteSpace(context.Database);
    if (hasServer || hasDatabase) {
        head += u"Connection: ";
        if (hasServer)
            head += QStringLiteral("server ") + OneLine(*context.Server);
        if (hasServer && hasDatabase)
            head += u", ";
        if (hasDatabase)
            head += QStringLiteral("database ") + OneLine(*context.Database);
        head += u'\n';
    }
    Line(head, u"Target", context.Target);
    // The selection names an object of the databases: data, fenced as the sections are.
    if (!Core::IsNullOrWhiteSpace(context.Selection)) {
        head += u"Selection:\n";
        head += Fenced(OneLine(context.Selection->trimmed()), boundary);
        head += u'\n';
    }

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

    // A section's own characters besides its label and value: the ":", the line feed
    // after the label and the one after the value, and a fence line on either side.
    const qsizetype overhead = 3 + 2 * (boundary.size() + 1);
    // What each later section may claim, summed from the end, so every position's
    // reserve is known without walking the rest again.
    QList<qsizetype> reserveAfter(sections.size() + 1, 0);
    for (qsizetype i = sections.size() - 1; i >= 0; --i)
        reserveAfter[i] = reserveAfter[i + 1]
                          + std::min<qsizetype>(2048, sections[i].Label.size() + sections[i].Value.size() + overhead);

    QString body;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        const qsizetype room = fixedRoom - body.size() - reserveAfter[i + 1] - section.Label.size() - overhead;
        if (section.Value.size() > room && room <= 135)
            continue;
        body += section.Label;
        body += u":\n";
        body += Fenced(Fit(section.Value, room), boundary);
        body += u'\n';
    }

    QString block = head + body + tail;
    block.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return block;
}

} // namespace Tarnwick::Assistant::AssistantPrompt
