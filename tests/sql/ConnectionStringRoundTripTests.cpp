#include "sql/SqlService.h"
#include "sql/tds/TdsConnectionString.h"

#include <gtest/gtest.h>

using Tarnwick::Sql::SqlService;
using Tarnwick::Sql::SqlSignIn;
using Tarnwick::Sql::SqlTarget;
using Tarnwick::Sql::Tds::TdsConnectionString;

namespace {

// The SQL layer builds the keys in the client's own type; the client reads back exactly
// what it rendered, whatever the user typed as server and database.
TEST(SqlService, ConnectionStringTheClientReadsBackUnchanged)
{
    const char* names[] = {
        "sql01", "sql01\\SQLEXPRESS,1600", "a;b=c", "=x", "say \"hi\"", "o'brien", "'quoted'",
        "x;Integrated Security=True", "line\nbreak", "Gr\u00FC\u00DFe", "\xE4\xB8\xAD\xE6\x96\x87",
    };
    for (const char* server : names) {
        for (const char* database : names) {
            const SqlTarget target{QString::fromUtf8(server), QString::fromUtf8(database), SqlSignIn::SqlLogin, false,
                                   QStringLiteral("ann")};
            const TdsConnectionString built = SqlService::BuildConnectionString(target);
            const QString text = built.ToString();
            const TdsConnectionString parsed = TdsConnectionString::Parse(text);
            EXPECT_EQ(parsed, built) << text.toStdString();
            EXPECT_EQ(parsed.Entries().size(), 7) << text.toStdString();
            EXPECT_EQ(parsed.DataSource(), target.Server.trimmed());
            EXPECT_EQ(parsed.InitialCatalog(), target.Database.trimmed());
            EXPECT_FALSE(parsed.IntegratedSecurity());
        }
    }
}

} // namespace
