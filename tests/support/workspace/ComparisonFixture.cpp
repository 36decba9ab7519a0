#include "support/workspace/ComparisonFixture.h"
#include "support/workspace/WorkspaceServices.h"

namespace Tarnwick::Testing {

using SchemaCompare::ComparedObject;

ComparedObject Compared(SchemaCompare::SchemaObjectKind kind, const QString& name, SchemaCompare::ObjectState state,
    Core::OptionalText source, Core::OptionalText target)
{
    ComparedObject object;
    object.Kind = kind;
    object.Name = name;
    object.State = state;
    object.SourceScript = state == SchemaCompare::ObjectState::OnlyInTarget ? std::nullopt : source;
    object.TargetScript = state == SchemaCompare::ObjectState::OnlyInSource ? std::nullopt : target;
    return object;
}

QStringList Differing(const SchemaCompare::Desktop::ViewModels::ComparisonViewModel& vm)
{
    QStringList names;
    for (const SchemaCompare::Desktop::ViewModels::ObjectResultViewModel* row : vm.Rows())
        if (row->CanDeploy())
            names << row->Name();
    return names;
}

void TickOnly(SchemaCompare::Desktop::ViewModels::ComparisonViewModel& vm,
    const std::function<bool(const SchemaCompare::Desktop::ViewModels::ObjectResultViewModel&)>& keep)
{
    QList<std::pair<SchemaCompare::Desktop::ViewModels::ObjectResultViewModel*, bool>> ticks;
    for (SchemaCompare::Desktop::ViewModels::ObjectResultViewModel* row : vm.Rows())
        if (row->CanDeploy())
            ticks.append({row, keep(*row)});
    vm.SetTicks(ticks);
}

bool Replayable(const SchemaCompare::Desktop::ViewModels::ObjectResultViewModel& row)
{
    using SchemaCompare::SchemaObjectKind;
    const SchemaObjectKind kind = row.Object.Kind;
    return kind == SchemaObjectKind::View || kind == SchemaObjectKind::Procedure || kind == SchemaObjectKind::Sequence
        || kind == SchemaObjectKind::Synonym;
}

ComparisonFixture::ComparisonFixture()
    : services([](std::shared_ptr<Core::Identity::TokenCredential>) { return std::shared_ptr<Sql::ISqlService>(); }, account,
          assistant, settings, store, dialogs, windows, passwords)
    , vm(std::make_unique<SchemaCompare::Desktop::ViewModels::ComparisonViewModel>(services,
          SchemaCompare::Desktop::SavedComparison(WindowsSide(QStringLiteral("db1"), QStringLiteral("Sales")),
              WindowsSide(QStringLiteral("db2"), QStringLiteral("SalesCopy")))))
{
}

ComparisonFixture::~ComparisonFixture() = default;

void ComparisonFixture::Show(QList<ComparedObject> objects)
{
    SchemaCompare::SchemaComparison comparison;
    comparison.SourceServer = QStringLiteral("db1");
    comparison.SourceDatabase = QStringLiteral("Sales");
    comparison.TargetServer = QStringLiteral("db2");
    comparison.TargetDatabase = QStringLiteral("SalesCopy");
    comparison.Objects = Core::SharedList<ComparedObject>(std::move(objects));
    vm->Show(comparison);
}

} // namespace Tarnwick::Testing
