#include "schema_compare/SchemaComparison.h"

namespace Tarnwick::SchemaCompare {

namespace {

QString DateText(const std::optional<QDateTime>& value)
{
    return value ? value->toString(Qt::ISODateWithMs) : QString();
}

// Lists of records show only their size: a comparison's text form would otherwise
// hold every script of both databases.
template <typename T>
QString ListText(const Core::SharedList<T>& list)
{
    return QStringLiteral("[") + QString::number(list.size()) + QStringLiteral(" items]");
}

} // namespace

QString ToString(SchemaObjectKind kind)
{
    switch (kind) {
    case SchemaObjectKind::Schema: return QStringLiteral("Schema");
    case SchemaObjectKind::User: return QStringLiteral("User");
    case SchemaObjectKind::Role: return QStringLiteral("Role");
    case SchemaObjectKind::Type: return QStringLiteral("Type");
    case SchemaObjectKind::Sequence: return QStringLiteral("Sequence");
    case SchemaObjectKind::Table: return QStringLiteral("Table");
    case SchemaObjectKind::View: return QStringLiteral("View");
    case SchemaObjectKind::Function: return QStringLiteral("Function");
    case SchemaObjectKind::Procedure: return QStringLiteral("Procedure");
    case SchemaObjectKind::Synonym: return QStringLiteral("Synonym");
    case SchemaObjectKind::Trigger: return QStringLiteral("Trigger");
    }
    return QString::number(static_cast<std::int32_t>(kind));
}

QString ToString(ObjectState state)
{
    switch (state) {
    case ObjectState::Different: return QStringLiteral("Different");
    case ObjectState::OnlyInSource: return QStringLiteral("OnlyInSource");
    case ObjectState::OnlyInTarget: return QStringLiteral("OnlyInTarget");
    case ObjectState::Same: return QStringLiteral("Same");
    }
    return QString::number(static_cast<std::int32_t>(state));
}

QString SchemaChange::ToString() const
{
    return Core::RecordText(u"SchemaChange").Add(u"What", What).Add(u"Source", Source).Add(u"Target", Target).ToString();
}

QString ComparedObject::ToString() const
{
    return Core::RecordText(u"ComparedObject")
        .Add(u"Kind", SchemaCompare::ToString(Kind))
        .Add(u"Name", Name)
        .Add(u"State", SchemaCompare::ToString(State))
        .Add(u"Changes", ListText(Changes))
        .Add(u"SourceScript", SourceScript)
        .Add(u"TargetScript", TargetScript)
        .Add(u"SourceModified", DateText(SourceModified))
        .Add(u"TargetModified", DateText(TargetModified))
        .Add(u"Note", Note)
        .ToString();
}

std::int32_t SchemaComparison::Count(ObjectState state) const
{
    std::int32_t n = 0;
    for (const ComparedObject& o : Objects)
        n += o.State == state ? 1 : 0;
    return n;
}

QString SchemaComparison::ToString() const
{
    return Core::RecordText(u"SchemaComparison")
        .Add(u"SourceServer", SourceServer)
        .Add(u"SourceDatabase", SourceDatabase)
        .Add(u"TargetServer", TargetServer)
        .Add(u"TargetDatabase", TargetDatabase)
        .Add(u"Objects", ListText(Objects))
        .Add(u"Different", int(Different()))
        .Add(u"OnlyInSource", int(OnlyInSource()))
        .Add(u"OnlyInTarget", int(OnlyInTarget()))
        .Add(u"Same", int(Same()))
        .ToString();
}

} // namespace Tarnwick::SchemaCompare
