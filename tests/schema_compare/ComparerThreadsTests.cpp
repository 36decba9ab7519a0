#include "ComparerTestSupport.h"
#include "support/schema/SchemaGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::SchemaCompare::Testing;
using Tarnwick::Core::OperationCanceled;
using Tarnwick::Core::SharedList;
using Tarnwick::Sql::Schema::DatabaseSchema;
using Tarnwick::Testing::GeneratedPair;
using Tarnwick::Testing::GeneratePair;

namespace {

template <typename T>
void Join(SharedList<T>& into, const SharedList<T>& more)
{
    QList<T> items = into.List();
    items.append(more.List());
    into = SharedList<T>(std::move(items));
}

void Append(DatabaseSchema& into, const DatabaseSchema& more)
{
    Join(into.Schemas, more.Schemas);
    Join(into.Principals, more.Principals);
    Join(into.UserTypes, more.UserTypes);
    Join(into.Sequences, more.Sequences);
    Join(into.Tables, more.Tables);
    Join(into.Views, more.Views);
    Join(into.Routines, more.Routines);
    Join(into.Synonyms, more.Synonyms);
    Join(into.Triggers, more.Triggers);
    Join(into.Permissions, more.Permissions);
}

// Generated pairs laid end to end: enough objects to be cut into many slices, and
// the same names again and again, which tries how repeated names pair and sort.
GeneratedPair Merged(quint64 seed, int count)
{
    GeneratedPair merged = GeneratePair(seed * quint64(count));
    for (int k = 1; k < count; ++k) {
        const GeneratedPair next = GeneratePair(seed * quint64(count) + quint64(k));
        Append(merged.Source, next.Source);
        Append(merged.Target, next.Target);
    }
    return merged;
}

} // namespace

TEST(ComparerThreads, ResultIsTheSameOnAnyNumberOfThreads)
{
    const SchemaCompareOptions filtered = Options([](SchemaCompareOptions& o) {
        o.IgnoreCase = true;
        o.IgnoreWhiteSpace = false;
        o.Include = SharedList<QString>{QStringLiteral("*a*"), QStringLiteral("*1*")};
        o.Exclude = SharedList<QString>{QStringLiteral("*view*")};
    });
    for (quint64 seed = 0; seed < 6; ++seed) {
        const GeneratedPair pair = Merged(seed, 12);
        for (const SchemaCompareOptions& options : {SchemaCompareOptions(), filtered}) {
            const SchemaComparer comparer(pair.Source, pair.Target, options);
            const SchemaComparison alone = comparer.CompareAll(std::stop_token(), 1);
            // Enough objects for several slices of work.
            ASSERT_GT(alone.Objects.size(), 64) << "seed " << seed;
            // The text form holds every member of every object and change, and the counts.
            const QString expected = alone.ToString();
            EXPECT_EQ(comparer.CompareAll().ToString(), expected) << "seed " << seed;
            for (const int threads : {2, 8})
                EXPECT_EQ(comparer.CompareAll(std::stop_token(), threads).ToString(), expected)
                    << "seed " << seed << ", " << threads << " threads";
        }
    }
}

TEST(ComparerThreads, AStopEndsTheComparisonWithoutAResult)
{
    const GeneratedPair pair = Merged(7, 60);
    const SchemaComparer comparer(pair.Source, pair.Target, SchemaCompareOptions());

    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(comparer.CompareAll(before.get_token(), 8), OperationCanceled);

    // A stop asked for from another thread once the comparison is under way.
    for (const int threads : {1, 8}) {
        std::stop_source source;
        std::atomic<bool> started{false};
        std::optional<SchemaComparison> result;
        bool canceled = false;
        std::thread worker([&] {
            started = true;
            try {
                result = comparer.CompareAll(source.get_token(), threads);
            } catch (const OperationCanceled&) {
                canceled = true;
            }
        });
        while (!started)
            std::this_thread::yield();
        source.request_stop();
        worker.join();
        EXPECT_TRUE(canceled) << threads << " threads";
        EXPECT_FALSE(result.has_value()) << threads << " threads";
    }
}
