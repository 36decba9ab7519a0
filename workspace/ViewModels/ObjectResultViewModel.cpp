#include "workspace/ViewModels/ObjectResultViewModel.h"

#include "schema_compare/SchemaReport.h"

#include <QLocale>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

ObjectResultViewModel::ObjectResultViewModel(ComparedObject object, QObject* parent)
    : ViewModelBase(parent)
    , Object(std::move(object))
    , key_(TickKey(Object.Kind, Object.Name))
{
}

ObjectResultViewModel::~ObjectResultViewModel() = default;

const QString& ObjectResultViewModel::FoldedName() const
{
    if (!foldedName_)
        foldedName_ = Core::OrdinalIgnoreCase::Key(Object.Name);
    return *foldedName_;
}

QString ObjectResultViewModel::KindText() const
{
    return ToString(Object.Kind);
}

QString ObjectResultViewModel::StateText() const
{
    return SchemaReport::StateText(Object.State);
}

QString ObjectResultViewModel::StateTip() const
{
    switch (Object.State) {
    case ObjectState::Different:
        return QStringLiteral("It differs: deploying it changes the target's to match the source's");
    case ObjectState::OnlyInSource:
        return QStringLiteral("Only the source has it: deploying it creates it in the target");
    case ObjectState::OnlyInTarget:
        return QStringLiteral("Only the target has it: deploying it drops it from the target");
    default:
        return QStringLiteral("It is the same on both sides");
    }
}

QStringList ObjectResultViewModel::Changes() const
{
    QStringList changes;
    changes.reserve(Object.Changes.size());
    for (const SchemaChange& change : Object.Changes)
        changes.append(SchemaReport::Describe(change));
    return changes;
}

QString ObjectResultViewModel::SourceModified() const
{
    return When(Object.SourceModified);
}

QString ObjectResultViewModel::TargetModified() const
{
    return When(Object.TargetModified);
}

Core::OptionalText ObjectResultViewModel::ModifiedText() const
{
    if (!Object.SourceModified && !Object.TargetModified)
        return std::nullopt;
    return QStringLiteral("Changed in the source ") + Or(SourceModified()) + QStringLiteral(", in the target ")
        + Or(TargetModified()) + QStringLiteral(".");
}

QString ObjectResultViewModel::TickKey(SchemaObjectKind kind, const QString& name)
{
    return ToString(kind) + QLatin1Char('|') + name.toLower();
}

QString ObjectResultViewModel::When(const std::optional<QDateTime>& time)
{
    if (!time)
        return QString();
    return QLocale().toString(*time, QStringLiteral("d MMM yyyy HH:mm"));
}

QString ObjectResultViewModel::Or(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("at a time not known") : QStringLiteral("on ") + text;
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
