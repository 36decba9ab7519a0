#include "support/core/ThisTestAgain.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace Tarnwick::Testing {

ThisTestRun RunThisTestAgain(const QStringList& launcher, const QProcessEnvironment& extra)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GTEST_FILTER", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT"})
        environment.remove(QString::fromLatin1(name));
    for (const QString& name : extra.keys())
        environment.insert(name, extra.value(name));
    QStringList arguments = launcher.mid(1);
    arguments << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_color=no")
              << QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(test->test_suite_name()),
                                                           QString::fromLatin1(test->name()));
    QProcess inner;
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(launcher.isEmpty() ? arguments.takeFirst() : launcher.first(), arguments);
    ThisTestRun run;
    if (!inner.waitForStarted(10'000)) {
        run.Output = inner.errorString().toLocal8Bit();
        return run;
    }
    run.Finished = inner.waitForFinished(180'000);
    if (!run.Finished) {
        inner.kill();
        inner.waitForFinished(5000);
    }
    run.Output = inner.readAll();
    if (run.Finished && inner.exitStatus() == QProcess::NormalExit)
        run.ExitCode = inner.exitCode();
    return run;
}

} // namespace Tarnwick::Testing
