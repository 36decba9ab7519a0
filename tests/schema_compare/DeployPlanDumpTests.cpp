// The planner's plans for generated pairs, written out whole so that a change to the
// planner's structure can be checked against the plans it gave before: set
// TARNWICK_PLAN_DUMP to a file and TARNWICK_PLAN_DUMP_PAIRS to how many pairs (30 by
// default). Each pair is planned with every difference chosen and with every other
// one, under one of four option sets, and planned twice: a plan must not depend on
// anything but its input.

#include "PlanPrinter.h"

#include "schema_compare/SchemaComparer.h"
#include "support/schema/SchemaGenerator.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;

namespace {

SchemaCompareOptions DumpOptions(quint64 seed)
{
    SchemaCompareOptions options;
    switch (seed % 4) {
    case 1:
        options.IgnoreCase = true;
        options.IgnoreIdentitySeed = true;
        break;
    case 2:
        options.IgnoreColumnOrder = false;
        options.IgnoreSystemNames = false;
        options.IgnoreCollations = true;
        break;
    case 3:
        options.IgnorePermissions = true;
        options.IgnoreExtendedProperties = true;
        options.IgnoreRoleMembers = true;
        options.IgnoreMasking = true;
        break;
    default:
        break;
    }
    return options;
}

} // namespace

TEST(DeployPlanDump, PlansOfGeneratedPairsAreTheSameWhenPlannedAgain)
{
    bool ok = false;
    const qint64 requested = qEnvironmentVariable("TARNWICK_PLAN_DUMP_PAIRS").toLongLong(&ok);
    const qint64 pairs = ok ? requested : 30;
    const QString dumpPath = qEnvironmentVariable("TARNWICK_PLAN_DUMP");

    QFile dump(dumpPath);
    if (!dumpPath.isEmpty()) {
        ASSERT_TRUE(dump.open(QIODevice::WriteOnly | QIODevice::Truncate)) << dumpPath.toStdString();
    }

    qint64 steps = 0;
    for (qint64 i = 0; i < pairs; ++i) {
        const quint64 seed = quint64(i);
        const GeneratedPair pair = GeneratePair(seed);
        const SchemaCompareOptions options = DumpOptions(seed);
        const SchemaComparison comparison = SchemaComparer(pair.Source, pair.Target, options).CompareAll();
        QList<DeployObject> all, every;
        for (const ComparedObject& object : comparison.Objects) {
            if (object.State == ObjectState::Same)
                continue;
            if (all.size() % 2 == 0)
                every.append(DeployObject{object.Kind, object.Name});
            all.append(DeployObject{object.Kind, object.Name});
        }
        for (const auto& [label, chosen] : {std::pair{"all", all}, std::pair{"every other", every}}) {
            const DeployPlan plan = SchemaDeployer(pair.Source, pair.Target, options, chosen).Build();
            const std::string text = DumpText(plan);
            ASSERT_EQ(DumpText(SchemaDeployer(pair.Source, pair.Target, options, chosen).Build()), text)
                << "seed " << seed << ", " << label << " chosen";
            steps += plan.Steps.size();
            if (dump.isOpen()) {
                const std::string head = "#### seed " + std::to_string(seed) + ", " + label + " chosen\n";
                dump.write(head.data(), qint64(head.size()));
                dump.write(text.data(), qint64(text.size()));
            }
        }
    }
    // Generated pairs differ, so their plans have steps.
    EXPECT_GT(steps, 0);
}
