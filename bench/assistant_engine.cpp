// The assistant engine's speed: reading an event stream in 1 KB reads, decoding both
// providers' answers from memory, building the context block, describing a large model.
// Each runs at two sizes ten times apart, so that the times show whether it stays linear.
#include "assistant/AssistantPrompt.h"
#include "assistant/SchemaObjects.h"
#include "assistant/providers/AnthropicStream.h"
#include "assistant/providers/OpenAIStream.h"
#include "assistant/providers/SseParser.h"
#include "support/schema/SchemaBuilder.h"

#include <benchmark/benchmark.h>

using namespace Tarnwick::Assistant;
using namespace Tarnwick::Assistant::Providers;

namespace {

QByteArray StreamOfSize(qsizetype bytes)
{
    const QByteArray event = "event: content_block_delta\r\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
                             "\"delta\":{\"type\":\"text_delta\",\"text\":\"Gr\xC3\xBC\xC3\x9F\xC3\xA8 words of the answer\"}}\r\n\r\n";
    QByteArray stream;
    stream.reserve(bytes + event.size());
    while (stream.size() < bytes)
        stream += event;
    return stream;
}

// The stream arrives as the network hands it over: a 1 MiB block of events read again and
// again in 1 KB pieces, so the total length grows without the input outgrowing the cache.
void SseReadIn1KbReads(benchmark::State& state)
{
    const QByteArray block = StreamOfSize(1 << 20);
    const qsizetype blocks = state.range(0) >> 20;
    qsizetype events = 0;
    for (auto _ : state) {
        SseParser parser;
        QList<SseEvent> out;
        for (qsizetype done = 0; done < blocks; ++done) {
            for (qsizetype at = 0; at < block.size(); at += 1024) {
                parser.Push(QByteArrayView(block).sliced(at, std::min<qsizetype>(1024, block.size() - at)), out);
                events += out.size();
                out.clear();
            }
        }
        parser.Finish(out);
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(state.iterations() * blocks * block.size());
}
BENCHMARK(SseReadIn1KbReads)->Arg(10 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

// count events: text deltas, and one call whose arguments come in 10,000 fragments.
template <typename Stream>
QList<SseEvent> AnswerEvents(qsizetype count)
{
    constexpr bool anthropic = std::is_same_v<Stream, AnthropicStream>;
    QList<SseEvent> events;
    events.reserve(count);
    auto add = [&](const char* data) { events.append(SseEvent{std::nullopt, QString::fromLatin1(data)}); };
    add(anthropic ? R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t1","name":"show_difference"}})"
                  : R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"t1","function":{"name":"show_difference","arguments":""}}]}}]})");
    for (int i = 0; i < 10'000; ++i)
        add(anthropic ? R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"a\":1}"}})"
                      : R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"a\":1}"}}]}}]})");
    while (events.size() < count - 1)
        add(anthropic ? R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"some words "}})"
                      : R"({"choices":[{"delta":{"content":"some words "}}]})");
    add(anthropic ? R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":9}})"
                  : R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})");
    return events;
}

template <typename Stream>
void DecodeAnswer(benchmark::State& state)
{
    const QList<SseEvent> events = AnswerEvents<Stream>(state.range(0));
    for (auto _ : state) {
        Stream stream(QStringLiteral("model"), QStringLiteral("key"));
        for (const SseEvent& event : events)
            benchmark::DoNotOptimize(stream.Take(event));
        benchmark::DoNotOptimize(stream.Finish());
    }
    state.SetItemsProcessed(state.iterations() * events.size());
}
BENCHMARK(DecodeAnswer<AnthropicStream>)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAnswer<OpenAIStream>)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void ContextBlockOfLongLists(benchmark::State& state)
{
    AssistantContext context;
    context.Tool = QStringLiteral("Quillfen");
    context.Server = QStringLiteral("db1");
    context.Database = QStringLiteral("Sales");
    QString objects, output;
    while (objects.size() < 2 * 1024 * 1024)
        objects += QStringLiteral("dbo.Table_%1 (table) differs in 3 columns\n").arg(objects.size());
    while (output.size() < 1024 * 1024)
        output += QStringLiteral("Step %1 ran in 12 ms\n").arg(output.size());
    context.Objects = objects;
    context.Output = output;
    for (auto _ : state)
        benchmark::DoNotOptimize(AssistantPrompt::ContextBlock(context, QStringLiteral("What differs?"), AssistantPrompt::NewBoundary()));
}
BENCHMARK(ContextBlockOfLongLists)->Unit(benchmark::kMillisecond);

Tarnwick::Sql::Schema::DatabaseSchema LargeModel(int tables)
{
    using namespace Tarnwick::Testing::SchemaBuilder;
    QList<TableInfo> tableList;
    tableList.reserve(tables);
    for (int t = 0; t < tables; ++t) {
        const QString name = QStringLiteral("Table%1").arg(t);
        QList<ColumnInfo> columns;
        for (int c = 0; c < 10; ++c)
            columns.append(Column(QStringLiteral("Column%1").arg(c), c % 2 ? QStringLiteral("nvarchar(50)") : QStringLiteral("int")).Null(c > 1));
        TableInfo table = Table("dbo", name)
                              .Indexes({PrimaryKey("PK_" + name, {"Column0"}), Index("IX_" + name, {"Column1"})})
                              .ForeignKeys({ForeignKey("FK_" + name, {"Column2"}, "dbo", QStringLiteral("Table%1").arg((t + 1) % tables), {"Column0"})});
        table.Columns = Tarnwick::Core::SharedList<ColumnInfo>(columns);
        tableList.append(table);
    }
    QList<ViewInfo> views;
    QList<RoutineInfo> routines;
    for (int i = 0; i < tables / 4; ++i) {
        views.append(View("dbo", QStringLiteral("View%1").arg(i)).Columns({Column("A"), Column("B")}));
        routines.append(Procedure("dbo", QStringLiteral("Proc%1").arg(i)).Parameters({Parameter("@a"), Parameter("@b")}));
    }
    Tarnwick::Sql::Schema::DatabaseSchema schema;
    schema.Tables = Tarnwick::Core::SharedList<TableInfo>(tableList);
    schema.Views = Tarnwick::Core::SharedList<ViewInfo>(views);
    schema.Routines = Tarnwick::Core::SharedList<RoutineInfo>(routines);
    return schema;
}

void DescribeLargeModel(benchmark::State& state)
{
    const auto schema = LargeModel(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SchemaObjects::Describe(schema, QStringLiteral("dbo.Table77"), 6000));
}
BENCHMARK(DescribeLargeModel)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
