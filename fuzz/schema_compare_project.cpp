// Arbitrary bytes as a project file: the JSON reader over the raw bytes, then the whole
// check over the text. The only failures allowed are the reader's and the project's own;
// anything else escapes and stops the run, as a crash or a hang would.
#include "schema_compare/SchemaCompareProject.h"
#include "schema_compare/SchemaCompareProjectJson.h"

#include <cstdint>

using namespace Tarnwick::SchemaCompare;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        SchemaCompareProjectJsonContext::Read(bytes);
    } catch (const SchemaCompareProjectJsonException&) {
    }
    try {
        const SchemaCompareProject project = SchemaCompareProject::Parse(QString::fromUtf8(bytes), QStringLiteral("/fuzz.json"));
        // What loads must save and load back to the same project.
        const QString text = SchemaCompareProject::ToJson(project.Source, project.Target, project.Options);
        if (!(SchemaCompareProject::Parse(text, project.Path).Source == project.Source))
            __builtin_trap();
    } catch (const SchemaCompareProjectException&) {
    }
    return 0;
}
