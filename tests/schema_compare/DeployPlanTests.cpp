#include "schema_compare/DeployPlan.h"

#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using Tarnwick::Core::SharedList;

namespace {

DeployStep Step(const QString& comment, QList<QString> batches)
{
    return DeployStep{comment, SharedList<QString>(std::move(batches))};
}

SharedList<DeployStep> Steps(QList<DeployStep> steps)
{
    return SharedList<DeployStep>(std::move(steps));
}

} // namespace

TEST(DeployPlanFingerprint, DigestsTheJoinedBatchesOnly)
{
    struct Case {
        const char* name;
        SharedList<DeployStep> steps;
        QString expected;
    };
    const QString empty = QStringLiteral("E3B0C44298FC1C14");
    const QString aThenB = QStringLiteral("82D34C7D68CF2821");
    const Case cases[] = {
        {"no steps", Steps({}), empty},
        {"steps without batches", Steps({Step("one", {}), Step("two", {})}), empty},
        {"two steps a and b", Steps({Step("x", {"a"}), Step("y", {"b"})}), aThenB},
        {"one step with a and b", Steps({Step("z", {"a", "b"})}), aThenB},
        {"titles do not count", Steps({Step("other title", {"a"}), Step("", {"b"})}), aThenB},
        {"an empty step between", Steps({Step("x", {"a"}), Step("empty", {}), Step("y", {"b"})}), aThenB},
        {"one batch ab", Steps({Step("x", {"ab"})}), QStringLiteral("FB8E20FC2E4C3F24")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeployPlan::FingerprintOf(c.steps), c.expected) << c.name;
}

TEST(DeployPlanFingerprint, OrderAndTextOfBatchesMatter)
{
    const QString ab = DeployPlan::FingerprintOf(Steps({Step("s", {"a", "b"})}));
    EXPECT_NE(DeployPlan::FingerprintOf(Steps({Step("s", {"b", "a"})})), ab);
    EXPECT_NE(DeployPlan::FingerprintOf(Steps({Step("s", {"a", "b", ""})})), ab);
    EXPECT_NE(DeployPlan::FingerprintOf(Steps({Step("s", {"a", "B"})})), ab);
}

TEST(DeployPlanFingerprint, NonAsciiIsDigestedAsUtf8)
{
    // SHA-256 of the UTF-8 bytes C3 A9 ("é") is 4A99557E4033C353...; a Latin-1 or
    // UTF-16 digest would differ.
    const QString text = QString::fromUtf8("\xC3\xA9");
    EXPECT_EQ(DeployPlan::FingerprintOf(Steps({Step("s", {text})})), QStringLiteral("4A99557E4033C353"));
}

TEST(DeployPlan, RecordsCompareListsByIdentityAndPlansByFingerprint)
{
    const auto build = [] {
        const SharedList<DeployStep> steps = Steps({Step("Create schema s", {"CREATE SCHEMA [s] AUTHORIZATION [dbo];"})});
        return DeployPlan{steps, SharedList<QString>(), 1, DeployPlan::FingerprintOf(steps)};
    };
    const DeployPlan first = build();
    const DeployPlan second = build();
    EXPECT_FALSE(first == second);
    EXPECT_EQ(first.Fingerprint, second.Fingerprint);
    EXPECT_TRUE(first == DeployPlan(first));
    EXPECT_FALSE(first.IsEmpty());
    EXPECT_TRUE((DeployPlan{Steps({}), {}, 0, {}}).IsEmpty());
}
