#include "schema_compare/SchemaComparer.h"
#include "schema_compare/SchemaDeployer.h"
#include "support/schema/SchemaGenerator.h"
#include <gtest/gtest.h>
#include <QFile>
using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
TEST(PlanDumpTmp, Dump)
{
    QFile out(qEnvironmentVariable("PLAN_DUMP", "/tmp/plans_tmp/dump.txt"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const int count = qEnvironmentVariableIntValue("PLAN_DUMP_COUNT");
    for (quint64 seed = 1; seed <= quint64(count ? count : 400); ++seed) {
        const GeneratedPair pair = GeneratePair(seed);
        for (int variant = 0; variant < 2; ++variant) {
            SchemaCompareOptions options;
            if (variant) { options.IgnoreIdentitySeed = false; options.IgnoreCase = true; }
            const SchemaComparison before = SchemaComparer(pair.Source, pair.Target, options).CompareAll();
            QList<DeployObject> chosen;
            int i = 0;
            for (const ComparedObject& object : before.Objects)
                if (object.State != ObjectState::Same && (variant == 0 || (++i + seed) % 3 != 0))
                    chosen.append(DeployObject{object.Kind, object.Name});
            const DeployPlan plan = SchemaDeployer(pair.Source, pair.Target, options, chosen).Build();
            QString text = QStringLiteral("#### seed %1 variant %2\n").arg(seed).arg(variant);
            for (const DeployStep& step : plan.Steps) {
                text += QStringLiteral("== ") + step.Comment + u'\n';
                for (const QString& batch : step.Batches) text += batch + QStringLiteral("\nGO\n");
            }
            for (const QString& w : plan.Warnings) text += QStringLiteral("!! ") + w + u'\n';
            out.write(text.toUtf8());
        }
    }
}
