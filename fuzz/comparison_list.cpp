// Arbitrary bytes as the comparisons file (schemacompare-desktop.json): the reader may
// refuse them only with its own failure; a list it reads must write and read back to the
// same text, and each comparison must give its name, options and text form.
#include "workspace/ComparisonList.h"
#include "workspace/ComparisonStore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Tarnwick::SchemaCompare::Desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<ComparisonList> list;
    try {
        list = ComparisonListJson::Read(bytes);
    } catch (const ComparisonListFormatException&) {
        return 0;
    }
    if (!list)
        return 0;
    for (const SavedComparison& comparison : list->Comparisons) {
        (void)comparison.Name();
        (void)comparison.CompareOptions();
        (void)comparison.ToString();
        if (!ComparisonStore::Same(comparison, comparison)) {
            std::fprintf(stderr, "a comparison is not the same as itself\n");
            std::abort();
        }
    }
    // The lists hold shared lists, compared by identity: compare their file forms.
    const QByteArray text = ComparisonListJson::Write(*list);
    const std::optional<ComparisonList> again = ComparisonListJson::Read(text);
    if (!again || ComparisonListJson::Write(*again) != text) {
        std::fprintf(stderr, "the list did not read back as written:\n%s\n", text.constData());
        std::abort();
    }
    return 0;
}
