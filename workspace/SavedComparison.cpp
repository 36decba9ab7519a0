#include "workspace/SavedComparison.h"

#include "core/Text.h"

namespace Tarnwick::SchemaCompare::Desktop {

namespace {

QString ListText(const Core::SharedList<QString>& list)
{
    return QStringLiteral("[") + list.List().join(QStringLiteral(", ")) + QStringLiteral("]");
}

QString MapText(const OptionMap& options)
{
    QStringList entries;
    for (const auto& [key, value] : options)
        entries.append(key + QStringLiteral(": ") + (value ? QStringLiteral("True") : QStringLiteral("False")));
    return QStringLiteral("{") + entries.join(QStringLiteral(", ")) + QStringLiteral("}");
}

} // namespace

QString SavedComparison::Name() const
{
    return Source.Database + QStringLiteral(" to ") + Target.Database;
}

SchemaCompareOptions SavedComparison::CompareOptions() const
{
    SchemaCompareOptions options;
    options.Include = Include;
    options.Exclude = Exclude;
    return Apply(Options, std::move(options));
}

SchemaCompareOptions SavedComparison::Apply(const OptionMap& options, SchemaCompareOptions compareOptions)
{
    for (const SchemaCompareChoice& choice : SchemaCompareOptions::Choices())
        if (const std::optional<bool> value = options.Value(choice.Key))
            compareOptions = choice.Set(compareOptions, *value);
    return compareOptions;
}

OptionMap SavedComparison::Changed(const SchemaCompareOptions& options)
{
    QList<OptionMap::Entry> changed;
    for (const SchemaCompareChoice& choice : SchemaCompareOptions::Choices()) {
        const bool value = choice.Get(options);
        if (value != choice.Default)
            changed.append({choice.Key, value});
    }
    return OptionMap(changed);
}

SavedComparison SavedComparison::FromProject(const SchemaCompareProject& project)
{
    SavedComparison comparison(project.Source, project.Target);
    comparison.Options = Changed(project.Options);
    comparison.Include = project.Options.Include;
    comparison.Exclude = project.Options.Exclude;
    return comparison;
}

QString SavedComparison::ToString() const
{
    return Core::RecordText(u"SavedComparison")
        .Add(u"Source", Source.ToString())
        .Add(u"Target", Target.ToString())
        .Add(u"Options", MapText(Options))
        .Add(u"Include", ListText(Include))
        .Add(u"Exclude", ListText(Exclude))
        .Add(u"Name", Name())
        .Add(u"CompareOptions", CompareOptions().ToString())
        .ToString();
}

} // namespace Tarnwick::SchemaCompare::Desktop
