#pragma once

// What the planner tests share: running the planner over two built databases and
// printing a plan the way a DBA reads it, step title first, then each batch ended by
// a "GO" line, so that a test states the whole expected plan as one text.

#include "schema_compare/DeployPlan.h"
#include "schema_compare/SchemaDeployer.h"

#include <QStringList>
#include <ostream>
#include <string>

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Tarnwick::Testing {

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
    return deployer.Build();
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

} // namespace Tarnwick::Testing
