// Arbitrary text through the SQL display tokenizer: tokens back to back over the whole
// text, one line per line feed plus one, and each line's pieces giving its text back
// without the carriage returns that end it. The bytes are read as UTF-8, and as UTF-16
// when their number is even, so lone surrogates are reached too.
#include "workspace/SqlTokens.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using Tarnwick::SchemaCompare::Desktop::Views::SqlLine;
using Tarnwick::SchemaCompare::Desktop::Views::SqlToken;
using Tarnwick::SchemaCompare::Desktop::Views::SqlTokens;

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void Check(const QString& text)
{
    qsizetype at = 0;
    for (const SqlToken& token : SqlTokens::Split(text)) {
        if (token.Start != at || token.Length <= 0)
            Fail("tokens are not back to back");
        at = token.End();
    }
    if (at != text.size())
        Fail("tokens do not cover the text");

    const QList<SqlLine> lines = SqlTokens::Lines(text);
    const QStringList expected = text.split(u'\n');
    if (lines.size() != expected.size())
        Fail("not one line per line feed plus one");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = expected[i];
        while (line.endsWith(u'\r'))
            line.chop(1);
        if (lines[i].Text() != line)
            Fail("a line's pieces do not give its text back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const qsizetype length = qsizetype(size);
    Check(QString::fromUtf8(bytes, length));
    if (length > 0 && length % 2 == 0) {
        // Copied, not cast: the bytes need not be aligned.
        QString units(length / 2, Qt::Uninitialized);
        std::memcpy(units.data(), bytes, std::size_t(length));
        Check(units);
    }
    return 0;
}
