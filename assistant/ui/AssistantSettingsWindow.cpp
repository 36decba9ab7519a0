#include "assistant/ui/AssistantSettingsWindow.h"

#include "assistant/ui/AssistantLayout.h"
#include "assistant/ui/AssistantSettingsViewModel.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/ElidedLabel.h"
#include "desktop/Views/StyleClass.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Tarnwick::Desktop::Views {

using namespace AssistantLayout;
using ViewModels::AssistantSettingsViewModel;

AssistantSettingsWindow::AssistantSettingsWindow(AssistantSettingsViewModel* viewModel, QWidget* owner)
    : FrameDialog(owner, QStringLiteral("AI Assistant"), 560)
    , viewModel_(viewModel)
{
    Content()->setSpacing(16);
    Content()->addWidget(Muted(QStringLiteral("Bring your own key. Tarnwick never hosts or meters the model. Your key and what "
                                              "you are looking at go only to the provider you pick; secret values and passwords "
                                              "never leave."),
        this));

    QVBoxLayout* provider = Stack(Content(), 6);
    provider->addWidget(Strong(QStringLiteral("Provider"), this));
    providerBox_ = new QComboBox(this);
    providerBox_->setAccessibleName(QStringLiteral("Provider"));
    providerBox_->addItems(AssistantSettingsViewModel::ProviderNames());
    providerBox_->setMinimumWidth(200);
    Bind::CurrentIndex(providerBox_, viewModel_->ProviderIndex);
    provider->addWidget(providerBox_, 0, Qt::AlignLeft);

    QVBoxLayout* key = Stack(Content(), 6);
    key->addWidget(Strong(QStringLiteral("Key"), this));
    QHBoxLayout* keyRow = Row(key, 8);
    keyBox_ = new QLineEdit(this);
    keyBox_->setAccessibleName(QStringLiteral("Key"));
    // Password echo: masked, and Qt lets nothing be copied or dragged out of it.
    keyBox_->setEchoMode(QLineEdit::Password);
    keyBox_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    keyBox_->setPlaceholderText(QStringLiteral("Paste your key"));
    Bind::TwoWayText(keyBox_, viewModel_->Key);
    keyRow->addWidget(keyBox_, 1);
    forgetKey_ = new QPushButton(QStringLiteral("Forget key"), this);
    Bind::Command(forgetKey_, viewModel_->ForgetKeyCommand());
    Bind::Visible(forgetKey_, viewModel_->HasKey);
    keyRow->addWidget(forgetKey_);
    QLabel* keyNote = Muted(QString(), this);
    Bind::Text(keyNote, viewModel_->KeyNote);
    key->addWidget(keyNote);

    QVBoxLayout* model = Stack(Content(), 6);
    model->addWidget(Strong(QStringLiteral("Model"), this));
    QHBoxLayout* modelRow = Row(model, 8);
    modelBox_ = new QComboBox(this);
    modelBox_->setAccessibleName(QStringLiteral("Model"));
    modelBox_->setEditable(true);
    modelBox_->setInsertPolicy(QComboBox::NoInsert);
    // The placeholder names a model of the provider on show.
    QLineEdit* modelEdit = modelBox_->lineEdit();
    auto placeholder = [this, modelEdit] { modelEdit->setPlaceholderText(viewModel_->ModelPlaceholder.Get()); };
    placeholder();
    viewModel_->ModelPlaceholder.OnChanged(modelEdit, placeholder);
    Bind::TwoWayText(modelBox_->lineEdit(), viewModel_->Model);
    FillModels();
    connect(&viewModel_->Models, &ViewModels::ObservableListSignals::Reset, this, &AssistantSettingsWindow::FillModels);
    connect(&viewModel_->Models, &ViewModels::ObservableListSignals::Inserted, this, &AssistantSettingsWindow::FillModels);
    connect(&viewModel_->Models, &ViewModels::ObservableListSignals::Removed, this, &AssistantSettingsWindow::FillModels);
    modelRow->addWidget(modelBox_, 1);
    listModels_ = new QPushButton(QStringLiteral("List models"), this);
    listModels_->setToolTip(QStringLiteral("Read the provider's own list, with the key above or the saved one"));
    Bind::Command(listModels_, viewModel_->ListModelsCommand());
    modelRow->addWidget(listModels_);
    QLabel* modelsNote = Muted(QString(), this);
    Bind::Text(modelsNote, viewModel_->ModelsNote);
    Bind::Visible(modelsNote, viewModel_->ModelsNote);
    model->addWidget(modelsNote);
    model->addWidget(
        Muted(QStringLiteral("Pick from the provider's list, or type the model's name as the provider lists it."), this));

    QVBoxLayout* endpoint = Stack(Content(), 6);
    endpoint->addWidget(Strong(QStringLiteral("Endpoint"), this));
    endpointBox_ = new QLineEdit(this);
    endpointBox_->setAccessibleName(QStringLiteral("Endpoint"));
    endpointBox_->setPlaceholderText(QStringLiteral("The provider's own address"));
    Bind::TwoWayText(endpointBox_, viewModel_->Endpoint);
    endpoint->addWidget(endpointBox_);
    endpoint->addWidget(Muted(QStringLiteral("For a proxy or a gateway of your own. Must start with https://. Leave empty for "
                                             "the provider's own address."),
        this));

    errorText_ = new QLabel(this);
    Bind::ErrorLine(errorText_, viewModel_->Error);
    Content()->addWidget(errorText_);
    testResult_ = AssistantLayout::Plain(QString(), this, true);
    Bind::Text(testResult_, viewModel_->TestResult);
    Bind::Visible(testResult_, viewModel_->TestResult);
    Content()->addWidget(testResult_);

    test_ = AddButton(QStringLiteral("Test"));
    Bind::Command(test_, viewModel_->TestCommand());
    Bind::Visible(test_, viewModel_->IsBusy, [](bool busy) { return !busy; });
    stop_ = AddButton(QStringLiteral("Stop"));
    stop_->setToolTip(QStringLiteral("Stop listing the models or testing"));
    Bind::Command(stop_, viewModel_->StopCommand());
    Bind::Visible(stop_, viewModel_->IsBusy);
    save_ = AddButton(QStringLiteral("Save"), Accent | Default);
    Bind::Command(save_, viewModel_->SaveCommand());
    QPushButton* cancel = AddButton(QStringLiteral("Cancel"), Cancel);
    connect(cancel, &QPushButton::clicked, this, &AssistantSettingsWindow::OnCancel);

    // The settings file on the left of the buttons, cut with an ellipsis when long.
    auto* file = new ElidedLabel(viewModel_->File(), this);
    file->setTextFormat(Qt::PlainText);
    StyleClass::Add(file, QStringLiteral("muted"));
    FontSize(file, 12);
    file->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    file->SetShowFullTextAsToolTip(true);
    file->setAccessibleName(QStringLiteral("Settings file"));
    ButtonRow()->insertWidget(0, file, 1);
    ButtonRow()->setStretch(1, 0);

    connect(viewModel_, &AssistantSettingsViewModel::Saved, this, [this] { CloseWith(true); });
}

AssistantSettingsWindow::~AssistantSettingsWindow() = default;

void AssistantSettingsWindow::FillModels()
{
    // Replacing the items of an editable list would replace the typed text too.
    const QString typed = modelBox_->lineEdit()->text();
    {
        const QSignalBlocker blocker(modelBox_);
        modelBox_->clear();
        modelBox_->addItems(viewModel_->Models.Items());
    }
    const QSignalBlocker blocker(modelBox_->lineEdit());
    modelBox_->lineEdit()->setText(typed);
}

void AssistantSettingsWindow::OnCancel() { CloseWith(false); }

void AssistantSettingsWindow::done(int result)
{
    viewModel_->Cancel();
    FrameDialog::done(result);
}

} // namespace Tarnwick::Desktop::Views
