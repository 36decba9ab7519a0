// Connection strings and data sources from arbitrary text. Whatever parses renders to a
// text that parses back to the same keys and values; any text used as a value renders
// and parses back to itself without adding a key; the data-source reader refuses what
// it cannot use with its own argument failure. Anything else (a crash, another failure,
// a changed value) is a finding.

#include "sql/tds/TdsConnectionString.h"
#include "sql/tds/TdsException.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Even sizes read as UTF-16 (any unit, lone surrogates too); odd ones as UTF-8.
    const QString text = size % 2 == 0
        ? QString(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2))
        : QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const TdsConnectionString parsed = TdsConnectionString::Parse(text);
        Check(TdsConnectionString::Parse(parsed.ToString()) == parsed);
    } catch (const TdsArgumentException&) {
    }

    for (const QString* key : {&TdsConnectionString::DataSourceKey, &TdsConnectionString::InitialCatalogKey,
                               &TdsConnectionString::ApplicationNameKey}) {
        TdsConnectionString built;
        built.Set(*key, text);
        const TdsConnectionString back = TdsConnectionString::Parse(built.ToString());
        Check(back == built);
        Check(back.Entries().size() == 1);
    }

    try {
        const TdsDataSource source = TdsDataSource::Parse(text);
        Check(!source.Host.isEmpty() && source.Port != 0);
    } catch (const TdsArgumentException&) {
    }
    return 0;
}
