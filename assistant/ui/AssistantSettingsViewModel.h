#pragma once

#include "assistant/AssistantService.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ObservableList.h"
#include "desktop/ViewModels/ViewModelBase.h"

#include <QStringList>

namespace Tarnwick::Desktop::ViewModels {

// The assistant's settings dialog: provider, key, model (typed or picked from the
// provider's list), endpoint, a test and saving. A stored key is never read back: the
// key box holds only what the user types and is emptied after a save or a forget.
class AssistantSettingsViewModel : public ViewModelBase {
    Q_OBJECT

public:
    // The service is not owned and must outlive the view model.
    explicit AssistantSettingsViewModel(Assistant::AssistantService& service, QObject* parent = nullptr);
    ~AssistantSettingsViewModel() override;

    static const QStringList& ProviderNames();
    static QString DefaultModel(Assistant::AssistantProvider provider);

    Observable<int> ProviderIndex{this, "ProviderIndex", 0};
    Computed<Assistant::AssistantProvider> Provider{this, "Provider", [this] { return ProviderAt(ProviderIndex.Get()); }};
    Observable<QString> Model{this, "Model"};
    ObservableList<QString> Models;
    Observable<QString> ModelsNote{this, "ModelsNote"};
    Observable<QString> Endpoint{this, "Endpoint"};
    Observable<QString> Key{this, "Key"};
    Observable<bool> HasKey{this, "HasKey", false};
    Observable<QString> KeyNote{this, "KeyNote"};
    Observable<Core::OptionalText> TestResult{this, "TestResult"};
    Observable<Core::OptionalText> Error{this, "Error"};
    Observable<bool> IsBusy{this, "IsBusy", false};
    // What the model box shows while empty: a model of the provider on show.
    Computed<QString> ModelPlaceholder{this, "ModelPlaceholder", [this] { return PlaceholderOf(Provider.Get()); }};
    // The full path of the settings file.
    QString File() const;

    AsyncCommand* ListModelsCommand();
    CommandBase* SaveCommand();
    AsyncCommand* TestCommand();
    CommandBase* ForgetKeyCommand();
    // Stops the listing or the test that runs; "Stopped." then shows on the error line.
    CommandBase* StopCommand();
    // Stops whatever runs, quietly: the window closes.
    void Cancel();

    void RefreshKey();
    void Save();
    // Checks and writes the settings and a typed key; false (with Error set) when it could not.
    bool SaveCore();
    QCoro::Task<> ListModelsAsync(Core::CancellationToken token);
    QCoro::Task<> TestAsync(Core::CancellationToken token);
    void ForgetKey();

Q_SIGNALS:
    void Saved();

private:
    static Assistant::AssistantProvider ProviderAt(int index);
    static QString PlaceholderOf(Assistant::AssistantProvider provider);
    bool CanAct() const;
    void OnProviderIndexChanged(int previous);
    Core::OptionalText TrimmedOrNone(const QString& text) const;

    Assistant::AssistantService* service_;
    // What the file holds, as loaded or last saved here.
    std::optional<Assistant::AssistantSettings> saved_;
    int shownIndex_ = 0;
    AsyncCommand* listModelsCommand_ = nullptr;
    Command* saveCommand_ = nullptr;
    AsyncCommand* testCommand_ = nullptr;
    Command* forgetKeyCommand_ = nullptr;
    Command* stopCommand_ = nullptr;
};

} // namespace Tarnwick::Desktop::ViewModels
