// A compare against a server that sends more than any catalogue: rows that never end, a
// value of megabytes, or rows that never end after one the reader refuses. The compare
// ends at once with the reader's sentence, the hostile server's connection is closed
// (never read to the end of its answer), and the memory stays within the bound. Rows
// cost more once read than on the wire, so what the read keeps has a bound of its own,
// reached before the wire's. The bounds are made small here so that a test passes them
// in a moment; they work alike at their real size.
#include "sql/SqlCommand.h"
#include "sql/SqlService.h"
#include "support/catalogue/CatalogueSample.h"
#include "support/tds/ScriptedTdsServer.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include <QLocale>
#include <atomic>
#include <limits>
#include <optional>
#include <gtest/gtest.h>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using namespace std::chrono_literals;
namespace T = Tarnwick::Testing;

const QString LoginName = QStringLiteral("deploy");
const QString LoginPassword = QStringLiteral("Hostile-Pa55");

// The most the process held at once, above what it held when the watch began, sampled
// every millisecond from the sanitizer's allocator.
class AllocationPeak {
public:
    AllocationPeak()
    {
#if defined(__SANITIZE_ADDRESS__)
        base_ = __sanitizer_get_current_allocated_bytes();
        thread_ = std::thread([this] {
            while (!stop_) {
                const std::size_t now = __sanitizer_get_current_allocated_bytes();
                if (now > peak_)
                    peak_ = now;
                std::this_thread::sleep_for(1ms);
            }
        });
#else
        ADD_FAILURE() << "Measuring the memory needs the AddressSanitizer build (make test).";
#endif
    }
    ~AllocationPeak() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Megabytes above the start.
    double Megabytes()
    {
        Stop();
        return peak_ > base_ ? double(peak_ - base_) / (1 << 20) : 0.0;
    }

private:
    std::size_t base_ = 0;
    std::atomic<std::size_t> peak_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Runs a view model's command against a hostile server and waits for it to end: the
// megabytes it took at most, or none when it was still reading after a minute (it is
// cancelled then). A reader that drained the answer would still be at it when the
// command's timeout (300 seconds) ran out.
std::optional<double> RunWatched(Tarnwick::Desktop::ViewModels::AsyncCommand* run,
                                 Tarnwick::Desktop::ViewModels::CommandBase* cancel)
{
    AllocationPeak peak;
    run->Execute();
    const bool ended = T::WaitUntil([&] { return !run->IsRunning(); }, 60s);
    const double megabytes = peak.Megabytes();
    if (ended)
        return megabytes;
    cancel->Execute();
    EXPECT_TRUE(T::WaitUntil([&] { return !run->IsRunning(); }, 30s)) << "the cancel did not end it";
    return std::nullopt;
}

// Puts the real bounds back however the test ends.
struct SmallBudgets {
    explicit SmallBudgets(std::optional<Sql::SqlAnswerBudget> catalogue, std::optional<Sql::SqlAnswerBudget> listing = {})
    {
        Sql::SqlAnswerBudget::SetForTests(catalogue, listing);
    }
    ~SmallBudgets() { Sql::SqlAnswerBudget::SetForTests(std::nullopt, std::nullopt); }
};

// One database on a scripted server of its own, with the SQL login.
struct Side {
    explicit Side(const T::CatalogueSample& sample, const T::CatalogueScript& script = {})
    {
        server.AddSqlLogin(LoginName, LoginPassword);
        T::ScriptCatalogue(server, sample, script);
        database = std::get<QString>(sample.Sets[0].at(0)[0].Value);
    }
    Sql::SqlTarget Target() const
    {
        return Sql::SqlTarget{QStringLiteral("127.0.0.1,%1").arg(server.Port()), database, Sql::SqlSignIn::SqlLogin, true,
            LoginName};
    }
    T::ScriptedTdsServer server;
    QString database;
};

TEST(HostileCatalogue, TooMuchFromTheServerEndsTheCompareWithTheReadersSentenceAndClosesTheConnection)
{
    constexpr qint64 MB = 1 << 20;
    // The wire's bound alone, and the wire's bound far above what the read may keep.
    constexpr Sql::SqlAnswerBudget Wire{8 * MB, 1 * MB, 0};
    constexpr Sql::SqlAnswerBudget Kept{64 * MB, 1 * MB, 8 * MB};
    const T::CatalogueSample source = T::CatalogueSample::Load(QStringLiteral("source"));
    const T::CatalogueSample target = T::CatalogueSample::Load(QStringLiteral("target"));

    T::CatalogueScript endlessPermissions;
    endlessPermissions.EndlessSet = 21;
    T::CatalogueScript longDefinition;
    longDefinition.DefinitionLength = 2 << 20;
    T::CatalogueScript refusedThenEndless;
    refusedThenEndless.EndlessSet = 3;
    refusedThenEndless.EndlessRow = [](qint64, T::TdsRow& row) { row[1] = T::TdsValue(); };
    // Each row names a principal and an object of its own, which the read cannot share.
    T::CatalogueScript endlessNewPermissions;
    endlessNewPermissions.EndlessSet = 21;
    endlessNewPermissions.EndlessRow = [](qint64 index, T::TdsRow& row) {
        row[0] = QStringLiteral("user%1").arg(index);
        row[4] = QStringLiteral("dbo.Table%1").arg(index);
    };
    T::CatalogueScript endlessColumns;
    endlessColumns.EndlessSet = 5;
    endlessColumns.EndlessRow = [](qint64 index, T::TdsRow& row) { row[2] = QStringLiteral("column%1").arg(index); };
    // The kept bound ends the read with the wire bound's sentence.
    const QString wirePassed = QStringLiteral(
        "The server's answer to one command passed 8 MB, more than this reader takes, so the connection was closed.");
    const struct {
        const char* what;
        Sql::SqlAnswerBudget budget;
        T::CatalogueScript script;
        QString error;
        double megabytes;
    } cases[] = {
        {"permission rows that never end", Wire, endlessPermissions, wirePassed, 256},
        {"a module's definition of 4 MB", Wire, longDefinition,
            QStringLiteral("The server sent a value of column \"definition\" larger than 1 MB, more than this reader takes, so "
                           "the connection was closed."),
            256},
        {"schema rows that never end after one the reader refuses", Wire, refusedThenEndless,
            QStringLiteral("The value of column \"name\" is NULL; test it with IsNull first."), 256},
        // Within the wire's 64 MB, but kept they would take several times that.
        {"permission rows that never end, kept past the bound", Kept, endlessPermissions, wirePassed, 16},
        {"permission rows that never end, each naming new ones, kept past the bound", Kept, endlessNewPermissions,
            wirePassed, 16},
        {"table columns that never end, kept past the bound", Kept, endlessColumns, wirePassed, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SmallBudgets budgets(c.budget);
        T::WorkspaceServices kit;
        const Side good(source);
        const Side hostile(target, c.script);
        kit.passwords.Set(good.Target().Server, LoginName, LoginPassword, false);
        kit.passwords.Set(hostile.Target().Server, LoginName, LoginPassword, false);
        SchemaCompareServices services = T::OverSqlService(kit);
        ComparisonViewModel vm(services, SavedComparison(good.Target(), hostile.Target()));

        const std::optional<double> megabytes = RunWatched(vm.CompareCommand(), vm.CompareCancelCommand());
        ASSERT_TRUE(megabytes) << "the compare read on";
        EXPECT_EQ(vm.Error.Get(), c.error);
        // Closed, not read to the end: the hostile server's session ends at once.
        EXPECT_TRUE(T::WaitUntil([&] { return hostile.server.EndedConnectionCount() == hostile.server.ConnectionCount(); }, 10s))
            << "the connection stayed open";
        // What the bounds let the read take, with both sides' readers and servers.
        EXPECT_LT(*megabytes, c.megabytes);
        std::printf("[ memory   ] %s: %.1f MB at most\n", c.what, *megabytes);
    }
}

// The pick window lists a server's databases from one that names databases without end:
// the listing ends at once with the reader's sentence, the connection is closed, and no
// name of the endless list is offered.
TEST(HostileCatalogue, ADatabaseListThatNeverEndsEndsThePicksListingWithTheReadersSentence)
{
    constexpr qint64 MB = 1 << 20;
    const SmallBudgets budgets(std::nullopt, Sql::SqlAnswerBudget{1 * MB, 64 * 1024, 0});
    T::ScriptedTdsServer server;
    server.AddSqlLogin(LoginName, LoginPassword);
    T::TdsResultSet names;
    names.Columns = {T::Column(QStringLiteral("name"), T::TdsType::NVarChar, 128).NotNull()};
    names.GeneratedRowCount = std::numeric_limits<qint64>::max();
    names.Generate = [](qint64 index, T::TdsRow& row) { row = {QStringLiteral("Database%1").arg(index)}; };
    server.OnBatch(Sql::SqlService::ServerDatabasesQuery).Returns(names);

    T::WorkspaceServices kit;
    SchemaCompareServices services = T::OverSqlService(kit);
    PickDatabaseViewModel pick(services, QStringLiteral("Target"), std::nullopt);
    pick.IsAzure.Set(false);
    pick.UseSqlLogin.Set(true);
    pick.ServerName.Set(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
    pick.UserName.Set(LoginName);
    pick.Password.Set(LoginPassword);
    pick.TrustServerCertificate.Set(true);

    const std::optional<double> megabytes = RunWatched(pick.ListCommand(), pick.ListCancelCommand());
    ASSERT_TRUE(megabytes) << "the listing read on";
    EXPECT_EQ(pick.Error.Get(), QStringLiteral("The server's answer to one command passed 1 MB, more than this reader takes, "
                                               "so the connection was closed. You can type the database's name instead."));
    EXPECT_EQ(pick.Choices().Count(), 0);
    EXPECT_TRUE(T::WaitUntil([&] { return server.EndedConnectionCount() == server.ConnectionCount(); }, 10s))
        << "the connection stayed open";
    EXPECT_LT(*megabytes, 32.0);
    std::printf("[ memory   ] a database list that never ends: %.1f MB at most\n", *megabytes);
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
