#pragma once

// What the planner tests share: running the planner over two built databases and
// printing a plan the way a DBA reads it, step title first, then each batch ended by
// a "GO" line, so that a test states the whole expected plan as one text.
//
// With TARNWICK_PLAN_DUMP_SCENARIOS set to a file, every plan that PlanOf makes is
// appended to it under the name of its test, so that the plans of all scenario tests
// can be compared before and after a change to the planner.

#include "schema_compare/DeployPlan.h"
#include "schema_compare/SchemaDeployer.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Tarnwick::Testing {

inline std::string DumpText(const SchemaCompare::DeployPlan& plan);

inline SchemaCompare::DeployObject Pick(SchemaCompare::SchemaObjectKind kind, const QString& name)
{
    return SchemaCompare::DeployObject{kind, name};
}

inline SchemaCompare::DeployPlan PlanOf(const Sql::Schema::DatabaseSchema& source,
                                       const Sql::Schema::DatabaseSchema& target,
                                       const QList<SchemaCompare::DeployObject>& chosen,
                                       const SchemaCompare::SchemaCompareOptions& options = {})
{
    SchemaCompare::SchemaDeployer deployer(source, target, options, chosen);
    SchemaCompare::DeployPlan plan = deployer.Build();
    const QString dumpPath = qEnvironmentVariable("TARNWICK_PLAN_DUMP_SCENARIOS");
    if (!dumpPath.isEmpty()) {
        QFile dump(dumpPath);
        if (dump.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string head = std::string("#### ") + (test ? test->test_suite_name() : "") + '.'
                + (test ? test->name() : "") + '\n';
            const std::string text = head + DumpText(plan);
            dump.write(text.data(), qint64(text.size()));
        }
    }
    return plan;
}

inline std::string Print(const SchemaCompare::DeployPlan& plan)
{
    QString text;
    for (const SchemaCompare::DeployStep& step : plan.Steps) {
        text += QStringLiteral("== ") + step.Comment + u'\n';
        for (const QString& batch : step.Batches)
            text += batch + QStringLiteral("\nGO\n");
    }
    return text.toStdString();
}

inline QStringList Titles(const SchemaCompare::DeployPlan& plan)
{
    QStringList titles;
    for (const SchemaCompare::DeployStep& step : plan.Steps)
        titles.append(step.Comment);
    return titles;
}

inline std::string Lines(const QStringList& lines)
{
    return lines.isEmpty() ? std::string() : (lines.join(u'\n') + u'\n').toStdString();
}

inline std::string Warnings(const SchemaCompare::DeployPlan& plan)
{
    return Lines(plan.Warnings.List());
}

// The whole plan as one text: steps and batches, warnings, the count of chosen
// objects and the fingerprint.
inline std::string DumpText(const SchemaCompare::DeployPlan& plan)
{
    std::string text = Print(plan);
    for (const QString& warning : plan.Warnings)
        text += "!! " + warning.toStdString() + '\n';
    return text + "chosen " + std::to_string(plan.Objects) + ", fingerprint " + plan.Fingerprint.toStdString() + '\n';
}

} // namespace Tarnwick::Testing
