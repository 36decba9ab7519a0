#include "support/schema/ModelExecutorHandlers.h"

namespace Tarnwick::Testing::ModelExecution {

namespace {

void RunTrigger(Catalogue& m, const CodeEntry& entry, bool create, bool alter);

} // namespace

bool IsModule(const Cursor& c)
{
    const auto kind = [&](qsizetype k) {
        return c.IsWord(u"VIEW", k) || c.IsWord(u"FUNCTION", k) || c.IsWord(u"PROCEDURE", k) || c.IsWord(u"PROC", k)
            || c.IsWord(u"TRIGGER", k);
    };
    if (c.IsWord(u"CREATE"))
        return kind(1) || (c.IsWord(u"OR", 1) && c.IsWord(u"ALTER", 2) && kind(3));
    return c.IsWord(u"ALTER") && kind(1);
}

void RunModule(Catalogue& m, const QString& batch, Cursor& c)
{
    bool create = false;
    bool alter = false;
    if (c.Word(u"CREATE")) {
        create = true;
        if (c.Word(u"OR")) {
            c.Expect(u"ALTER");
            alter = true;
        }
    } else {
        c.Expect(u"ALTER");
        alter = true;
    }
    const QString keyword = c.Word(u"VIEW")        ? QStringLiteral("VIEW")
        : c.Word(u"FUNCTION")                        ? QStringLiteral("FUNCTION")
        : (c.Word(u"PROCEDURE") || c.Word(u"PROC")) ? QStringLiteral("PROCEDURE")
                                                     : (c.Expect(u"TRIGGER"), QStringLiteral("TRIGGER"));
    const QStringList header = c.DottedName();
    const std::optional<QString> key = CodeKey(batch);
    const auto found = key ? m.CodeByKey.constFind(*key) : m.CodeByKey.cend();
    if (found == m.CodeByKey.cend())
        Fail(QStringLiteral("No database has this ") + keyword.toLower()
             + QStringLiteral(" definition, so what SQL Server would make of it is unknown."));
    const CodeEntry& entry = m.Code[*found];
    const bool kindMatches = (keyword == u"VIEW" && entry.View)
        || (keyword == u"FUNCTION" && entry.Routine && !entry.Routine->IsProcedure())
        || (keyword == u"PROCEDURE" && entry.Routine && entry.Routine->IsProcedure())
        || (keyword == u"TRIGGER" && entry.Trigger);
    if (!kindMatches)
        Fail(QStringLiteral("The definition is not a ") + keyword.toLower() + u'.');

    const std::optional<QString> schema = entry.View ? std::optional(entry.View->Schema)
        : entry.Routine                              ? std::optional(entry.Routine->Schema)
                                                     : entry.Trigger->Schema;
    const QString name = entry.View ? entry.View->Name : entry.Routine ? entry.Routine->Name : entry.Trigger->Name;
    const bool headerMatches = header.size() == 2 ? schema && m.Eq(header[0], *schema) && m.Eq(header[1], name)
                                                  : header.size() == 1 && m.Eq(header[0], name);
    if (!headerMatches)
        Fail(QStringLiteral("The header names ") + header.join(u'.') + QStringLiteral(", not ") + entry.FullName() + u'.');
    const QString schemaName = schema.value_or(QStringLiteral("dbo"));

    if (entry.Trigger)
        return RunTrigger(m, entry, create, alter);

    const int existing = entry.View ? m.IndexOf(m.Views, schemaName, name) : m.IndexOf(m.Routines, schemaName, name);
    const bool exists = existing >= 0;
    if (exists && !alter)
        Fail(QStringLiteral("There is already an object named ") + entry.FullName() + u'.');
    if (!exists && !create)
        Fail(entry.FullName() + QStringLiteral(" does not exist, so it can not be altered."));
    if (!exists) {
        m.RequireSchema(schemaName);
        m.RequireFreeName(schemaName, name);
    } else {
        m.RequireNotBound(schemaName, name, QStringLiteral("alter"));
        if (entry.Routine)
            m.RequireNotUsedByTables(schemaName, name, false, QStringLiteral("alter"));
        if (entry.Routine && m.Routines[existing].Kind != entry.Routine->Kind)
            Fail(QStringLiteral("ALTER can not turn ") + entry.FullName() + QStringLiteral(" from ") + m.Routines[existing].Kind
                 + QStringLiteral(" into ") + entry.Routine->Kind + u'.');
    }

    // What the definition references must be there when SQL Server binds it: always
    // for schema-bound code, and for views, which resolve their names when made.
    const QList<DependencyInfo> uses = entry.From->Uses(entry.FullName());
    const bool bound = entry.View ? entry.View->IsSchemaBound : entry.Routine->IsSchemaBound;
    if (bound || entry.View)
        for (const DependencyInfo& d : uses)
            if (!d.IsExternal() && d.ReferencedSchema && !m.ObjectExists(*d.ReferencedSchema, d.ReferencedName)
                && !(m.Eq(*d.ReferencedSchema, schemaName) && m.Eq(d.ReferencedName, name)))
                Fail(entry.FullName() + QStringLiteral(" references ") + *d.ReferencedSchema + u'.' + d.ReferencedName
                     + QStringLiteral(", which does not exist."));

    const auto stripColumns = [&](const SharedList<ColumnInfo>& columns, const SharedList<ColumnInfo>& keep) {
        QList<ColumnInfo> result;
        for (ColumnInfo column : columns) {
            column.Description.reset();
            column.ExtendedProperties = {};
            for (const ColumnInfo& old : keep)
                if (m.Eq(old.Name, column.Name)) {
                    column.Description = old.Description;
                    column.ExtendedProperties = old.ExtendedProperties;
                }
            result.append(column);
        }
        return SharedList<ColumnInfo>(result);
    };
    if (entry.View) {
        ViewInfo view = *entry.View;
        view.Definition = entry.Definition;
        view.UsesAnsiNulls = m.AnsiNulls;
        view.UsesQuotedIdentifier = m.QuotedIdentifier;
        view.Description = exists ? m.Views[existing].Description : std::nullopt;
        view.ExtendedProperties = exists ? m.Views[existing].ExtendedProperties : SharedList<Sql::Schema::ExtendedProperty>();
        view.Columns = stripColumns(view.Columns, exists ? m.Views[existing].Columns : SharedList<ColumnInfo>());
        if (exists)
            m.Views[existing] = view;
        else
            m.Views.append(view);
    } else {
        RoutineInfo routine = *entry.Routine;
        routine.Definition = entry.Definition;
        routine.UsesAnsiNulls = m.AnsiNulls;
        routine.UsesQuotedIdentifier = m.QuotedIdentifier;
        routine.Description = exists ? m.Routines[existing].Description : std::nullopt;
        routine.ExtendedProperties
            = exists ? m.Routines[existing].ExtendedProperties : SharedList<Sql::Schema::ExtendedProperty>();
        routine.Columns = stripColumns(routine.Columns, exists ? m.Routines[existing].Columns : SharedList<ColumnInfo>());
        QList<ParameterInfo> parameters;
        for (ParameterInfo parameter : routine.Parameters) {
            parameter.Description.reset();
            if (exists)
                for (const ParameterInfo& old : m.Routines[existing].Parameters)
                    if (m.Eq(old.Name, parameter.Name))
                        parameter.Description = old.Description;
            parameters.append(parameter);
        }
        routine.Parameters = SharedList<ParameterInfo>(parameters);
        for (const ParameterInfo& parameter : routine.Parameters)
            if (parameter.Type.contains(u'.')) {
                ColumnInfo probe;
                probe.Type = parameter.Type;
                m.ResolveType(probe, true);
            }
        if (exists)
            m.Routines[existing] = routine;
        else
            m.Routines.append(routine);
    }
    const QString fullName = schemaName + u'.' + name;
    m.RemoveDependenciesOf(fullName);
    for (DependencyInfo d : uses) {
        d.Referencing = fullName;
        m.Dependencies.append(d);
    }
    m.Shapes.insert((exists ? QStringLiteral("ALTER ") : QStringLiteral("CREATE ")) + keyword);
}

namespace {

void RunTrigger(Catalogue& m, const CodeEntry& entry, bool create, bool alter)
{
    const TriggerInfo& source = *entry.Trigger;
    const int existing = m.TriggerIndex(source.Schema, source.Name);
    const bool exists = existing >= 0;
    if (exists && !alter)
        Fail(QStringLiteral("Trigger ") + source.FullName() + QStringLiteral(" exists already."));
    if (!exists && !create)
        Fail(QStringLiteral("Trigger ") + source.FullName() + QStringLiteral(" does not exist, so it can not be altered."));
    if (source.Parent) {
        const qsizetype dot = source.Parent->indexOf(u'.');
        const QString parentSchema = source.Parent->left(dot);
        const QString parentName = source.Parent->mid(dot + 1);
        const bool onTable = m.IndexOf(m.Tables, parentSchema, parentName) >= 0;
        const bool onView = m.IndexOf(m.Views, parentSchema, parentName) >= 0;
        if (!onTable && !onView)
            Fail(QStringLiteral("Trigger ") + source.FullName() + QStringLiteral(" is on ") + *source.Parent
                 + QStringLiteral(", which does not exist."));
        if (onView && !source.IsInsteadOf)
            Fail(QStringLiteral("A trigger on a view must be INSTEAD OF."));
        if (exists && !(m.Triggers[existing].Parent && m.Eq(*m.Triggers[existing].Parent, *source.Parent)))
            Fail(QStringLiteral("ALTER can not move trigger ") + source.FullName() + QStringLiteral(" to another table."));
        if (!exists)
            m.RequireFreeName(*source.Schema, source.Name);
    }
    TriggerInfo trigger = source;
    trigger.Definition = entry.Definition;
    trigger.IsDisabled = exists ? m.Triggers[existing].IsDisabled : false;
    trigger.Description = exists ? m.Triggers[existing].Description : std::nullopt;
    if (exists)
        m.Triggers[existing] = trigger;
    else
        m.Triggers.append(trigger);
    m.Shapes.insert((exists ? QStringLiteral("ALTER ") : QStringLiteral("CREATE ")) + QStringLiteral("TRIGGER")
                  + (source.Parent ? QString() : QStringLiteral(" ON DATABASE")));
}

} // namespace

} // namespace Tarnwick::Testing::ModelExecution
