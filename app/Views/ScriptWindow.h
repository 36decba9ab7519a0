#pragma once

#include "workspace/ScriptAction.h"
#include "workspace/SqlTokens.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;

namespace Tarnwick::SchemaCompare::Desktop::Views {

class SqlLinesView;

// The whole deploy script, shown before anything changes: a heading, a note, the script
// as coloured, selectable lines, and four buttons (copy, save as a file, deploy, close).
// It answers with the user's choice; the caller saves or deploys. A resizable dialog,
// centred over its owner; Close is both the default and the cancel button, and closing
// from the title bar gives no result.
class ScriptWindow : public QDialog {
    Q_OBJECT

public:
    // An empty script.
    explicit ScriptWindow(QWidget* owner = nullptr);
    ScriptWindow(QWidget* owner, const QString& title, const QString& note, const QString& script);
    // With the script already cut into its display lines (SqlTokens::Lines of it), as
    // the window service cuts a long one on the thread pool.
    ScriptWindow(QWidget* owner, const QString& title, const QString& note, const QString& script,
                 QList<SqlLine> lines);
    ~ScriptWindow() override;

    // The choice of the last showing: none while open and after the title bar's close.
    std::optional<ScriptAction> Result() const noexcept { return result_; }
    // Shows the window modal over its owner and completes with Result() when it closes.
    QCoro::Task<std::optional<ScriptAction>> ShowModalAsync();

    // The script that Copy copies, whatever is selected.
    const QString& Script() const noexcept { return script_; }

    // The buttons.
    void OnCopy();
    void OnSave();
    void OnDeploy();
    void OnClose();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CloseWith(ScriptAction action);

    QString script_;
    std::optional<ScriptAction> result_;
    QLabel* heading_;
    QLabel* note_;
    QLabel* copied_;
    SqlLinesView* lines_;
    QPushButton* close_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
