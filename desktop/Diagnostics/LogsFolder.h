#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace Tarnwick::Desktop::Diagnostics {

// The folder of logs and crash reports, opened in the desktop's file manager.
namespace LogsFolder {

// The per-user data folder joined with "logs".
QString Path();

// Makes the folder when missing (and stops quietly when that fails), then asks the
// desktop to open it; whether it could is not looked at. topLevel is the window that
// asks.
QCoro::Task<> OpenAsync(QWidget* topLevel);

} // namespace LogsFolder

} // namespace Tarnwick::Desktop::Diagnostics
