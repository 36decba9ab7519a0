#pragma once

#include "desktop/Views/FrameDialog.h"

#include <QPointer>
#include <optional>

class QListView;

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
class PickDatabaseViewModel;
}

namespace Tarnwick::SchemaCompare::Desktop::Views {

// The dialog in which the user chooses one database: one the signed-in account can see
// in Azure SQL, or one on a server named by the user, listed or typed. A layout over
// its view model: it closes when the view model has taken a database, stops any
// listing or test still running when it closes, and keeps its centre where it was as
// its height follows the content. Shown with ShowModalAsync; the pick is read from the
// view model afterwards.
class PickDatabaseWindow final : public Tarnwick::Desktop::Views::FrameDialog {
    Q_OBJECT

public:
    static constexpr int Width = 640;
    static constexpr int MaxHeight = 780;
    static constexpr int ListMaxHeight = 400;

    PickDatabaseWindow(ViewModels::PickDatabaseViewModel* viewModel, QWidget* owner = nullptr);
    ~PickDatabaseWindow() override;

    // How far, in device pixels, the top edge moves up for a change of the content's
    // height (device-independent units) at a scaling factor: half the change in device
    // pixels, rounded half to even; not a number gives 0, and values beyond 32 bits
    // saturate.
    static int CentreShift(double heightChange, double scale);
    // The new top edge for a shift: top - shift, never above the working area's top
    // (when known), worked out in 64 bits and saturated to 32.
    static int ShiftedTop(int top, int shift, std::optional<int> areaTop);

    QListView* List() const noexcept { return list_; }

public Q_SLOTS:
    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void KeepCentre(int oldHeight, int newHeight);

    QPointer<ViewModels::PickDatabaseViewModel> viewModel_;
    QListView* list_ = nullptr;
    // Set once the window is on screen: the first sizing to content moves nothing.
    bool opened_ = false;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
