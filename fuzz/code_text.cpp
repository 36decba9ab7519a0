// Arbitrary text through the T-SQL scanner and the comparison key: the tokens must
// cover the text exactly, and every key must be built without fault, whatever the
// options. The first byte chooses the options, the rest is the text (UTF-8, and
// UTF-16 when the length is even, so lone surrogates are reached too).
#include "schema_compare/CodeText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>

using Tarnwick::SchemaCompare::CodeText;
using Tarnwick::SchemaCompare::SchemaCompareOptions;

namespace {

void Check(const QString& text, std::uint8_t flags)
{
    const QList<CodeText::Token> tokens = CodeText::Read(text);
    QString joined;
    for (const CodeText::Token& token : tokens) {
        if (token.Text.isEmpty()) {
            std::fprintf(stderr, "empty token\n");
            std::abort();
        }
        joined += token.Text;
    }
    if (joined != text) {
        std::fprintf(stderr, "tokens do not give the text back\n");
        std::abort();
    }
    SchemaCompareOptions options;
    options.IgnoreWhiteSpace = flags & 1;
    options.IgnoreComments = flags & 2;
    options.IgnoreCase = flags & 4;
    options.IgnoreBrackets = flags & 8;
    const QString key = CodeText::Key(text, options);
    if (!CodeText::Same(text, text, options) || key != CodeText::Key(text, options)) {
        std::fprintf(stderr, "a text differs from itself\n");
        std::abort();
    }
    (void)CodeText::FirstWord(text, flags % (text.size() + 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    Check(QString::fromUtf8(bytes, length), flags);
    if (length % 2 == 0) {
        // Copied, not cast: the bytes after the flag byte need not be aligned.
        QString units(length / 2, Qt::Uninitialized);
        std::memcpy(units.data(), bytes, std::size_t(length));
        Check(units, flags);
    }
    return 0;
}
