#pragma once

#include "desktop/Views/FrameDialog.h"

class QLabel;
class QPushButton;

namespace Tarnwick::Desktop::Views {

// The about box: the product's name, its version, a note, and the vendor's web site
// and support address.
class AboutWindow final : public FrameDialog {
    Q_OBJECT

public:
    AboutWindow(QWidget* owner, const QString& name, const QString& note);
    ~AboutWindow() override;

    QLabel* NameText() const { return nameText_; }
    QLabel* VersionText() const { return versionText_; }
    QLabel* NoteText() const { return noteText_; }
    QPushButton* WebsiteLink() const { return websiteLink_; }
    QPushButton* SupportLink() const { return supportLink_; }

    void OnClose();

private:
    QLabel* nameText_;
    QLabel* versionText_;
    QLabel* noteText_;
    QPushButton* websiteLink_;
    QPushButton* supportLink_;
};

} // namespace Tarnwick::Desktop::Views
