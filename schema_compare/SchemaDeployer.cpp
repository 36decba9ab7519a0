// The frame of the planner: the order in which the kind planners run, stated once in
// Build, and the pure helpers that every kind uses to cut scripts into batches and to
// write literals and ALTER texts.

#include "schema_compare/SchemaDeployer.h"

#include "schema_compare/CodeText.h"
#include "schema_compare/DeployScript.h"
#include "schema_compare/KindPlanners.h"

#include "core/Text.h"

#include <QRegularExpression>
#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

namespace {

bool IsCode(SchemaObjectKind kind)
{
    return kind == SchemaObjectKind::View || kind == SchemaObjectKind::Function || kind == SchemaObjectKind::Procedure;
}

} // namespace

struct SchemaDeployer::Planners {
    explicit Planners(PlanContext& plan)
        : SchemasAndPrincipals(plan)
        , Types(plan)
        , SequencesAndSynonyms(plan)
        , Code(plan)
        , Tables(plan)
        , Triggers(plan)
    {
    }

    SchemaPrincipalPlanner SchemasAndPrincipals;
    TypePlanner Types;
    SequenceSynonymPlanner SequencesAndSynonyms;
    CodePlanner Code;
    TablePlanner Tables;
    TriggerPlanner Triggers;
};

SchemaDeployer::SchemaDeployer(const DatabaseSchema& source, const DatabaseSchema& target,
                               const SchemaCompareOptions& options, const QList<DeployObject>& chosen)
    : plan_(std::make_unique<PlanContext>(source, target, options, chosen))
    , planners_(std::make_unique<Planners>(*plan_))
{
}

SchemaDeployer::~SchemaDeployer() = default;

// The one place that says which kind is planned when: every chosen object that is not
// code in the comparison's order (triggers wait), then the code that schema binding
// ties to changed tables, types and code, then the chosen code, then the triggers in
// their objects' places and those of views made again, and last what the code needs
// of the tables. Steps are placed into phases as they are planned; PhaseOrder joins
// the phases.
DeployPlan SchemaDeployer::Build()
{
    PlanContext& plan = *plan_;
    for (const ComparedObject& object : plan.ChosenObjects) {
        if (IsCode(object.Kind))
            continue;
        plan.NextObject();
        Deploy(object);
    }

    planners_->Code.RebuildBoundCode();

    for (const ComparedObject& object : plan.ChosenObjects) {
        if (!IsCode(object.Kind))
            continue;
        plan.NextObject();
        planners_->Code.DeployCode(object);
    }

    planners_->Triggers.PlanDeferred();
    planners_->Triggers.KeepTriggersOfRemadeViews();

    plan.NextObject();
    planners_->Code.WarnAboutMissingUses();
    planners_->Code.PlaceCodeThatTablesUse();
    planners_->Tables.FreeTablesFromChangingFunctions();
    planners_->Tables.RefreshViewsOfRemadeTables();
    planners_->Code.WarnAboutTablesThatKeepUsingCode();

    const SharedList<DeployStep> steps(plan.Assemble());
    return DeployPlan{steps, SharedList<QString>(plan.Warnings()), int(plan.ChosenObjects.size()),
                      DeployPlan::FingerprintOf(steps)};
}

void SchemaDeployer::Deploy(const ComparedObject& object)
{
    const PlanContext& plan = *plan_;
    const QString& name = object.Name;
    const auto byName = [](const auto& item) -> const QString& { return item.Name; };
    const auto byFullName = [](const auto& item) { return item.FullName(); };
    const DatabaseSchema& source = plan.Source;
    const DatabaseSchema& target = plan.Target;
    switch (object.Kind) {
    case SchemaObjectKind::Schema:
        planners_->SchemasAndPrincipals.DeploySchema(object, plan.Find(source.Schemas, byName, name),
                                                     plan.Find(target.Schemas, byName, name));
        break;
    case SchemaObjectKind::User:
    case SchemaObjectKind::Role:
        planners_->SchemasAndPrincipals.DeployPrincipal(object, plan.Find(source.Principals, byName, name),
                                                        plan.Find(target.Principals, byName, name));
        break;
    case SchemaObjectKind::Type:
        planners_->Types.DeployType(object, plan.Find(source.UserTypes, byFullName, name),
                                    plan.Find(target.UserTypes, byFullName, name));
        break;
    case SchemaObjectKind::Sequence:
        planners_->SequencesAndSynonyms.DeploySequence(object, plan.Find(source.Sequences, byFullName, name),
                                                       plan.Find(target.Sequences, byFullName, name));
        break;
    case SchemaObjectKind::Table:
        planners_->Tables.DeployTable(object, plan.Find(source.Tables, byFullName, name),
                                      plan.Find(target.Tables, byFullName, name));
        break;
    case SchemaObjectKind::Synonym:
        planners_->SequencesAndSynonyms.DeploySynonym(object, plan.Find(source.Synonyms, byFullName, name),
                                                      plan.Find(target.Synonyms, byFullName, name));
        break;
    case SchemaObjectKind::Trigger:
        // Planned after the code, in this place of the plan: a trigger on a view that
        // is dropped and made again must be made again too.
        planners_->Triggers.Defer(object, plan.Find(source.Triggers, byFullName, name),
                                  plan.Find(target.Triggers, byFullName, name));
        break;
    case SchemaObjectKind::View:
    case SchemaObjectKind::Function:
    case SchemaObjectKind::Procedure:
        break;
    }
}

// ---- helpers shared by the kinds ---------------------------------------------

const QStringList& SchemaDeployer::FixedRoles()
{
    static const QStringList roles = {
        QStringLiteral("public"),          QStringLiteral("db_owner"),          QStringLiteral("db_accessadmin"),
        QStringLiteral("db_securityadmin"), QStringLiteral("db_ddladmin"),       QStringLiteral("db_backupoperator"),
        QStringLiteral("db_datareader"),   QStringLiteral("db_datawriter"),     QStringLiteral("db_denydatareader"),
        QStringLiteral("db_denydatawriter"),
    };
    return roles;
}

bool SchemaDeployer::IsFixedRole(QStringView name)
{
    const QStringList& roles = FixedRoles();
    return std::any_of(roles.begin(), roles.end(),
                       [&](const QString& role) { return Core::OrdinalIgnoreCase::Equals(role, name); });
}

QString SchemaDeployer::KindText(SchemaObjectKind kind)
{
    return KindName(kind).toLower();
}

QString SchemaDeployer::KindName(SchemaObjectKind kind)
{
    return ToString(kind);
}

bool SchemaDeployer::HoldsSeparatorLine(const QStringList& batches)
{
    const QRegularExpression& separator = DeployScript::BatchSeparator();
    return std::any_of(batches.begin(), batches.end(), [&](const QString& batch) {
        const QRegularExpressionMatch match = separator.match(batch);
        return !match.isValid() || match.hasMatch();
    });
}

QString SchemaDeployer::ReturnCodeDeclaration()
{
    return QStringLiteral("DECLARE @rc int;");
}

QString SchemaDeployer::CheckedCall(const QString& call, const QString& failure)
{
    // THROW takes a plain literal, not an expression, so the sentence stays on one line.
    QString message = DeployScript::OneLine(failure);
    message.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("EXEC @rc = ") + call + QStringLiteral(";\nIF @rc <> 0 THROW 50000, N'") + message + QStringLiteral("', 1;");
}

SchemaDeployer::BatchSplit SchemaDeployer::Batches(const QString& script)
{
    BatchSplit split;
    QString text = script;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Only the separator lines that the scripting writes: a "GO" line inside a string
    // literal, a quoted name or a comment belongs to its batch.
    QSet<qsizetype> separatorWords;
    qsizetype at = 0;
    for (const CodeText::Token& token : CodeText::Read(text)) {
        if (token.Kind == CodeText::TokenKind::Word && token.Text == u"GO")
            separatorWords.insert(at);
        at += token.Text.size();
    }
    QStringList parts;
    qsizetype from = 0;
    for (qsizetype found = text.indexOf(QStringLiteral("\nGO\n")); found >= 0;
         found = text.indexOf(QStringLiteral("\nGO\n"), found + 1)) {
        if (!separatorWords.contains(found + 1) || found < from)
            continue;
        parts.append(text.mid(from, found - from));
        from = found + 4;
    }
    parts.append(text.mid(from));
    for (QString part : parts) {
        while (part.startsWith(u'\n'))
            part.remove(0, 1);
        while (part.endsWith(u'\n'))
            part.chop(1);
        if (Core::IsNullOrWhiteSpace(QStringView(part)))
            continue;

        const QStringList lines = part.split(u'\n');
        const bool note = std::all_of(lines.begin(), lines.end(), [](const QString& line) {
            const QString trimmed = line.trimmed();
            return trimmed.isEmpty() || QStringView(line).trimmed().startsWith(u"--");
        });
        if (note) {
            for (const QString& line : lines) {
                QString rest = line.trimmed();
                if (rest.isEmpty())
                    continue;
                while (rest.startsWith(u'-'))
                    rest.remove(0, 1);
                split.Notes.append(rest.trimmed());
            }
            continue;
        }

        // The last separator of a script may lack its line feed.
        if (part.endsWith(QStringLiteral("\nGO"))) {
            part.chop(3);
            while (part.endsWith(u'\n'))
                part.chop(1);
        }
        split.Batches.append(part);
    }
    return split;
}

QString SchemaDeployer::Literal(const QString& text)
{
    // A procedure argument must be one literal, never an expression, so line breaks
    // stay inside it as they are.
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("N'") + doubled + u'\'';
}

OptionalText SchemaDeployer::AlterDefinition(const QString& definition)
{
    const qsizetype i = CodeText::FirstWord(definition, 0);
    if (i < 0 || i + 6 > definition.size())
        return std::nullopt;
    if (!Core::OrdinalIgnoreCase::Equals(QStringView(definition).mid(i, 6), u"CREATE"))
        return std::nullopt;
    if (i + 6 < definition.size()) {
        const QChar next = definition.at(i + 6);
        if (!next.isSpace() && next != u'/' && next != u'-')
            return std::nullopt;
    }
    const qsizetype j = CodeText::FirstWord(definition, i + 6);
    if (j >= 0 && j + 2 < definition.size()
        && Core::OrdinalIgnoreCase::Equals(QStringView(definition).mid(j, 2), u"OR") && definition.at(j + 2).isSpace())
        return definition;
    return definition.left(i) + QStringLiteral("ALTER") + definition.mid(i + 6);
}

} // namespace Tarnwick::SchemaCompare
