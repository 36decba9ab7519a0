// Arbitrary text, grown to megabytes by repeating a piece of itself, scrubbed whole and
// cut short. A hostile peer controls what the scrubber reads (provider refusals, error
// texts, object scripts), so a shape repeated a million times must cost no more than
// its length (libFuzzer's -timeout catches one that does), and a secret placed anywhere
// in it must never come through: a line ";Password=Q..." is put in at a chosen place, and
// since the rest of the text holds no "Q" and no rule writes one, any "Q" in what comes
// out is a piece of that password.
//
// The input: 9 header bytes, then UTF-8 text.
//   0      bit 0: put the password line in; bit 1: grow to megabytes
//   1-2    how many times the piece is repeated: up to 65,535 (the whole at most 4 Mi
//          characters) when growing, else up to 63, so that most runs stay quick
//   3, 4   where the piece starts in the text and how long it is
//   5-6    where the password line goes, as a share of the text
//   7-8    where a short view cuts, as a share of the text
#include "core/Diagnostics/SecretScrubber.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

using Tarnwick::Core::Diagnostics::SecretScrubber;

namespace {

constexpr qsizetype MostCharacters = 4 << 20;
const QString Password = QStringLiteral("Q7XHUNTERZZ9");

quint16 Word(const uint8_t* data) { return quint16(data[0] | (data[1] << 8)); }

void MustNotLeak(const QString& scrubbed)
{
    if (scrubbed.contains(u'Q'))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data) + 9, qsizetype(size - 9));
    text.replace(u'Q', u'q');

    const qsizetype start = text.isEmpty() ? 0 : data[3] % (text.size() + 1);
    const qsizetype length = std::min<qsizetype>(data[4], text.size() - start);
    const QString piece = text.mid(start, length);
    qsizetype repeats = (data[0] & 2) ? Word(data + 1) : Word(data + 1) % 64;
    if (!piece.isEmpty())
        repeats = std::min(repeats, (MostCharacters - text.size()) / piece.size());
    text = text.left(start) + piece.repeated(std::max<qsizetype>(repeats, 1)) + text.mid(start + length);

    if (data[0] & 1) {
        const qsizetype at = text.size() * Word(data + 5) / 65536;
        // After ";", which no rule takes as part of a value or a name before it (after a
        // bare "Bearer", "Password" would pass for the token).
        text.insert(at, QStringLiteral("\n;Password=") + Password + u'\n');
    }

    MustNotLeak(SecretScrubber::Scrub(text));
    const qsizetype cut = text.size() * Word(data + 7) / 65536;
    const QString shown = SecretScrubber::ScrubShort(text, cut);
    MustNotLeak(shown);
    // What is shown short is the beginning of the text, scrubbed: never longer than the
    // cut by more than the masks and the "..." add.
    if (shown.size() > 4 * cut + 64)
        std::abort();
    return 0;
}
