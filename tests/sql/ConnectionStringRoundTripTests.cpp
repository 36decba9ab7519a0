#include "sql/tds/TdsConnectionString.h"

#include <gtest/gtest.h>

using Tarnwick::Sql::Tds::TdsConnectionString;
using Tarnwick::Sql::Tds::TdsDataSource;

#include "sql/SqlConnectionStringBuilder.h"

namespace {

// The SQL layer renders the keys; this client must read back exactly what it wrote.
TEST(TdsConnectionString, ReadsWhatTheSqlLayersBuilderRenders)
{
    const QString awkward[] = {
        QStringLiteral("sql01"),
        QStringLiteral("a;b=c"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("it's"),
        QStringLiteral(" padded "),
        QStringLiteral("'quoted'"),
    };
    for (const QString& value : awkward) {
        SCOPED_TRACE(value.toStdString());
        Tarnwick::Sql::SqlConnectionStringBuilder builder;
        builder.Set(QStringLiteral("Data Source"), QStringLiteral("host,1500"));
        builder.Set(QStringLiteral("Initial Catalog"), value);
        builder.Set(QStringLiteral("Application Name"), value);
        builder.Set(QStringLiteral("Connect Timeout"), QStringLiteral("60"));
        const auto parsed = TdsConnectionString::Parse(builder.ToString());
        EXPECT_EQ(parsed.InitialCatalog(), value);
        EXPECT_EQ(parsed.ApplicationName(), value);
        EXPECT_EQ(parsed.ConnectTimeoutSeconds(), 60);
        EXPECT_EQ(TdsDataSource::Parse(parsed.DataSource()).Port, 1500);
    }
}

} // namespace
