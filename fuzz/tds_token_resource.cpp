// The checks that decide where an access token may go: the resource a server names and
// the host a connection reaches. An accepted resource is plain ASCII and one of the cloud
// SQL resources ignoring case, handed on in its canonical spelling; an accepted host is
// plain ASCII under one of the cloud SQL domains. Run with the Unicode dictionary in
// fuzz/dictionaries, whose look-alikes a URL parser would clean up into the real names.

#include "sql/tds/TdsLogin.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace Tarnwick::Sql::Tds;

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

bool PlainAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto resource = CanonicalSqlDatabaseResource(text)) {
        Check(PlainAscii(text));
        Check(IsSqlDatabaseResource(*resource));
        Check(resource->compare(text, Qt::CaseInsensitive) == 0
              || resource->chopped(1).compare(text, Qt::CaseInsensitive) == 0);
    }
    if (IsUnderHostSuffix(text, DefaultTokenHostSuffixes())) {
        Check(PlainAscii(text));
        bool under = false;
        for (const QString& suffix : DefaultTokenHostSuffixes())
            under = under || text.compare(suffix, Qt::CaseInsensitive) == 0
                || text.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive);
        Check(under);
    }
    return 0;
}
