#pragma once

#include <QWidget>

namespace Tarnwick::Desktop::ViewModels {
class AssistantViewModel;
}

namespace Tarnwick::Desktop::Views {

class AssistantPanel;

// The assistant in a window of its own: 520 by 720, at least 320 by 400, centred over
// its owner, with a Dock button that closes it (the dock then takes the conversation
// back). Deletes itself when closed.
class AssistantWindow : public QWidget {
    Q_OBJECT

public:
    explicit AssistantWindow(QWidget* owner = nullptr);
    ~AssistantWindow() override;

    AssistantPanel* Panel() const noexcept { return panel_; }

Q_SIGNALS:
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    AssistantPanel* panel_;
    bool placed_ = false;
};

} // namespace Tarnwick::Desktop::Views
