// Arbitrary bytes as assistant.json, read through the settings store from a file as the
// application does: the store may refuse them only by giving no settings or one of our
// own failures, and settings that pass the check must save and load back the same.
#include "assistant/AssistantException.h"
#include "assistant/AssistantSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Tarnwick::Assistant;

namespace {

// A folder in memory where there is one, so that saving costs no disk writes.
const QTemporaryDir& Folder()
{
    static const QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tarnwick-fuzz-XXXXXX")
                                                                                 : QDir::tempPath() + QStringLiteral("/tarnwick-fuzz-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(folder.errorString()));
        std::abort();
    }
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const AssistantSettingsStore store(Folder().filePath(QStringLiteral("assistant.json")));
    {
        QFile file(store.Path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(store.Path));
            std::abort();
        }
    }
    const std::optional<AssistantSettings> loaded = store.Load();
    if (!loaded)
        return 0;
    (void)loaded->ToString();
    (void)loaded->EndpointOrDefault();
    AssistantSettings checked;
    try {
        checked = store.Save(*loaded);
    } catch (const AssistantException&) {
        // Settings that the check refuses are never saved.
        return 0;
    }
    const std::optional<AssistantSettings> again = store.Load();
    if (!again || !(*again == checked)) {
        std::fprintf(stderr, "the saved settings did not load back: %s\n", qPrintable(AssistantSettingsStore::Text(checked)));
        std::abort();
    }
    return 0;
}
