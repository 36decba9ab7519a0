#pragma once

#include "desktop/Settings/DesktopSettings.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Tarnwick::Desktop::Settings {

// The desktop settings in force and their file. Made once at start-up (Open), lives for
// the whole process, UI thread only. Current changes only through Save, which writes
// the file first and then tells every follower through Changed, in the order they
// connected (the theme switcher, the diagnostics switch, then the main view model).
class SettingsStore final : public QObject {
    Q_OBJECT

public:
    // A store on the file at path whose current settings are current (no file is read).
    explicit SettingsStore(QString path, DesktopSettings current = {}, QObject* parent = nullptr);
    ~SettingsStore() override;

    // The store as start-up makes it: the file read at once. A file that exists but
    // cannot be read (as opposed to one holding invalid JSON) does not stop the
    // start: the defaults are used for this run, the failure is logged, and the file is
    // left alone (Save refuses to replace it).
    static std::unique_ptr<SettingsStore> Open(const QString& path, QObject* parent = nullptr);

    const QString& Path() const noexcept { return path_; }
    const DesktopSettings& Current() const noexcept { return current_; }
    // True when Open could not read an existing file.
    bool ReadFailed() const noexcept { return readFailed_; }

    // Reads the file at Path without changing Current: defaults when there is no file
    // or it holds the JSON literal null; defaults and a ".damaged" copy beside it when
    // its text is not valid JSON for the settings. Throws Core::IOException when the
    // file exists but cannot be read.
    DesktopSettings Load() const;

    // Writes the settings to the file, makes them current and raises Changed, whose
    // followers all run before Save returns. A write failure (Core::IOException) leaves
    // Current as it was and raises nothing; a follower's failure reaches the caller
    // after the settings became current.
    void Save(const DesktopSettings& settings);

Q_SIGNALS:
    void Changed();

private:
    QString path_;
    DesktopSettings current_;
    bool readFailed_ = false;
};

} // namespace Tarnwick::Desktop::Settings
