#include "app/Views/SchemaCompareWindows.h"

#include "app/Views/ComparisonSettingsWindow.h"
#include "app/Views/DeployWindow.h"
#include "app/Views/OptionsWindow.h"
#include "app/Views/PasswordWindow.h"
#include "app/Views/PickDatabaseWindow.h"
#include "app/Views/ScriptWindow.h"
#include "core/Async.h"
#include "workspace/SqlTokens.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QUrl>
#include <qcoro/qcorofuture.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace {

// What a picker shows; the one place the titles, names and filters live.
struct PickerSpec {
    QString Title;
    QFileDialog::AcceptMode Accept = QFileDialog::AcceptOpen;
    QFileDialog::FileMode Mode = QFileDialog::ExistingFile;
    QStringList Filters;
    QString Suffix;
    QString Suggested;
    Core::OptionalText StartFolder;
};

// A save picker: one file type, its ending added to a name typed without one, and Qt's
// own question before a file is written over.
PickerSpec SaveSpec(QString title, QString filter, QString suffix, QString suggested)
{
    PickerSpec spec;
    spec.Title = std::move(title);
    spec.Accept = QFileDialog::AcceptSave;
    spec.Mode = QFileDialog::AnyFile;
    spec.Filters = {std::move(filter)};
    spec.Suffix = std::move(suffix);
    spec.Suggested = std::move(suggested);
    return spec;
}

QCoro::Task<Core::OptionalText> PickAsync(QWidget* owner, PickerSpec spec)
{
    if (!owner)
        co_return std::nullopt;
    QPointer<QFileDialog> picker = new QFileDialog(owner, spec.Title);
    picker->setAcceptMode(spec.Accept);
    picker->setFileMode(spec.Mode);
    if (spec.Mode == QFileDialog::Directory)
        picker->setOption(QFileDialog::ShowDirsOnly, true);
    if (!spec.Filters.isEmpty())
        picker->setNameFilters(spec.Filters);
    if (!spec.Suffix.isEmpty())
        picker->setDefaultSuffix(spec.Suffix);
    // Checked before the picker opens: a start folder that is gone leaves the picker at
    // its own default place.
    if (spec.StartFolder && QFileInfo(*spec.StartFolder).isDir())
        picker->setDirectory(*spec.StartFolder);
    if (!spec.Suggested.isEmpty())
        picker->selectFile(spec.Suggested);
    co_await SchemaCompareWindows::ShowModalAsync(picker);
    Core::OptionalText path;
    if (picker && picker->result() == QDialog::Accepted) {
        const QList<QUrl> chosen = picker->selectedUrls();
        if (!chosen.isEmpty() && chosen.first().isLocalFile())
            path = chosen.first().toLocalFile();
    }
    if (picker)
        delete picker.data();
    co_return path;
}

// A window made for the call over the owner, shown modally until it closes, then
// deleted; the choice is read from the view model it was made with.
template <typename Window, typename Make>
QCoro::Task<> ShowNewAsync(QWidget* owner, Make make)
{
    if (!owner)
        co_return;
    QPointer<Window> window = make(owner);
    co_await window->ShowModalAsync();
    if (window)
        delete window.data();
}

} // namespace

SchemaCompareWindows::SchemaCompareWindows(OwnerFunction owner)
    : owner_(std::move(owner))
{
}

QCoro::Task<> SchemaCompareWindows::ShowModalAsync(QDialog* dialog)
{
    // Finished, or destroyed with its owner: either ends the wait.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> closed = promise->future();
    promise->start();
    const auto finish = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, finish);
    QObject::connect(dialog, &QObject::destroyed, finish);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    co_await closed;
}

QCoro::Task<> SchemaCompareWindows::ShowPickDatabaseAsync(ViewModels::PickDatabaseViewModel* viewModel)
{
    auto make = [viewModel](QWidget* owner) { return new PickDatabaseWindow(viewModel, owner); };
    co_await ShowNewAsync<PickDatabaseWindow>(owner_(), std::move(make));
}

QCoro::Task<std::optional<SqlPasswordAnswer>> SchemaCompareWindows::AskPasswordAsync(QString server, QString userName,
                                                                                     Core::OptionalText reason)
{
    QWidget* owner = owner_();
    if (!owner)
        co_return std::nullopt;
    QPointer<PasswordWindow> window = new PasswordWindow(owner, server, userName, reason);
    std::optional<SqlPasswordAnswer> answer = co_await window->AskAsync();
    if (window)
        delete window.data();
    co_return answer;
}

QCoro::Task<ScriptAction> SchemaCompareWindows::ShowScriptAsync(QString title, QString note, QString script)
{
    QPointer<QWidget> owner = owner_();
    if (!owner)
        co_return ScriptAction::Close;
    // A deploy script of tens of thousands of lines takes a while to cut into coloured
    // lines: the pool does it, and the window opens with them, the UI answering meanwhile.
    auto cut = [script](Core::CancellationToken) { return SqlTokens::Lines(script); };
    QList<SqlLine> lines = co_await Core::RunOnPoolAsync(std::move(cut));
    if (!owner)
        co_return ScriptAction::Close;
    QPointer<ScriptWindow> window = new ScriptWindow(owner, title, note, script, std::move(lines));
    const std::optional<ScriptAction> action = co_await window->ShowModalAsync();
    if (window)
        delete window.data();
    co_return action.value_or(ScriptAction::Close);
}

QCoro::Task<Core::OptionalText> SchemaCompareWindows::PickSaveScriptAsync(QString suggestedName)
{
    co_return co_await PickAsync(owner_(), SaveSpec(QStringLiteral("Save the deploy script"),
                                                    QStringLiteral("SQL script (*.sql)"), QStringLiteral("sql"),
                                                    std::move(suggestedName)));
}

QCoro::Task<> SchemaCompareWindows::ShowComparisonSettingsAsync(ViewModels::ComparisonSettingsViewModel* viewModel)
{
    auto make = [viewModel](QWidget* owner) { return new ComparisonSettingsWindow(viewModel, owner); };
    co_await ShowNewAsync<ComparisonSettingsWindow>(owner_(), std::move(make));
}

QCoro::Task<> SchemaCompareWindows::ShowOptionsAsync(ViewModels::OptionsViewModel* viewModel)
{
    auto make = [viewModel](QWidget* owner) { return new OptionsWindow(owner, viewModel); };
    co_await ShowNewAsync<OptionsWindow>(owner_(), std::move(make));
}

QCoro::Task<> SchemaCompareWindows::ShowDeployAsync(ViewModels::DeployChoicesViewModel* viewModel)
{
    auto make = [viewModel](QWidget* owner) { return new DeployWindow(viewModel, owner); };
    co_await ShowNewAsync<DeployWindow>(owner_(), std::move(make));
}

QCoro::Task<Core::OptionalText> SchemaCompareWindows::PickFolderAsync(QString title, Core::OptionalText startFolder)
{
    PickerSpec spec;
    spec.Title = title;
    spec.Mode = QFileDialog::Directory;
    spec.StartFolder = std::move(startFolder);
    co_return co_await PickAsync(owner_(), std::move(spec));
}

QCoro::Task<Core::OptionalText> SchemaCompareWindows::PickProjectAsync()
{
    PickerSpec spec;
    spec.Title = QStringLiteral("Choose a Quillfen project file");
    spec.Filters = {QStringLiteral("Quillfen project (*.schemacompare.json)"), QStringLiteral("JSON (*.json)")};
    co_return co_await PickAsync(owner_(), std::move(spec));
}

QCoro::Task<Core::OptionalText> SchemaCompareWindows::PickSaveProjectAsync(QString suggestedName)
{
    // The whole ending as the default: a name typed without one gains it in the picker,
    // so the picker's own replace question names the file that will be written.
    co_return co_await PickAsync(owner_(), SaveSpec(QStringLiteral("Save the Quillfen project file"),
                                                    QStringLiteral("Quillfen project (*.schemacompare.json)"),
                                                    QStringLiteral("schemacompare.json"), std::move(suggestedName)));
}

QCoro::Task<> SchemaCompareWindows::OpenFileAsync(QString path)
{
    if (!owner_())
        co_return;
    // Whether the desktop could open it is not looked at: nothing is reported.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    co_return;
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
