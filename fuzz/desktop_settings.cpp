// Arbitrary bytes as desktop.json: the reader may refuse them only with its own
// failure, and settings it reads must write and read back the same.
#include "desktop/Settings/DesktopSettings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Tarnwick::Desktop::Settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<DesktopSettings> settings;
    try {
        settings = DesktopJsonContext::Deserialize(bytes);
    } catch (const SettingsFormatException&) {
        return 0;
    }
    if (!settings)
        return 0;
    (void)settings->ToString();
    (void)ThemeChoiceName(settings->Theme);
    const QByteArray text = DesktopJsonContext::Serialize(*settings);
    // Our own text never fails to read: an escape here is a crash, as it should be.
    const std::optional<DesktopSettings> again = DesktopJsonContext::Deserialize(text);
    if (!again || !(*again == *settings)) {
        std::fprintf(stderr, "the settings did not read back as written:\n%s\n", text.constData());
        std::abort();
    }
    return 0;
}
