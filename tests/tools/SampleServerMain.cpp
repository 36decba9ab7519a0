// The sample server as a program, for trying the application without SQL Server: the two
// sample databases behind one SQL login on 127.0.0.1, until the program that started it
// ends (or SIGTERM, SIGINT). A test tool; the application knows nothing of it.
//
//   TARNWICK_SAMPLE_PASSWORD=... tarnwick_sample_server [--data-folder DIR] [--large]
//                                                      [--deploy-delay-ms N]
//
// The login's password comes from the environment, never the command line, where every
// user of the machine could read it. With --data-folder, the folder's comparisons file
// gets one saved comparison of the two databases (SQL login, trusting the test
// certificate). With --large, the server also has the generated pair of about 50,000
// objects a side (LargeDev and Large; read-only), saved as a second comparison. With
// --deploy-delay-ms, each batch of a deploy takes that many milliseconds more, so a deploy
// lasts long enough to act during it. The first line written is "127.0.0.1,<port>" once
// the server listens.
#include "support/workspace/SampleTdsServer.h"
#include "workspace/ComparisonStore.h"

#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Tarnwick;

int main(int argc, char** argv)
{
    // Stop with the parent; a parent gone before the wish was made is seen here too.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 1;

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString dataFolder;
    bool large = false;
    int deployDelay = 0;
    for (int i = 1; i < args.size(); ++i) {
        bool valid = true;
        if (args[i] == QStringLiteral("--data-folder") && i + 1 < args.size()) {
            dataFolder = args[++i];
        } else if (args[i] == QStringLiteral("--large")) {
            large = true;
        } else if (args[i] == QStringLiteral("--deploy-delay-ms") && i + 1 < args.size()) {
            deployDelay = args[++i].toInt(&valid);
            valid = valid && deployDelay >= 0;
        } else {
            valid = false;
        }
        if (!valid) {
            std::fprintf(stderr,
                         "usage: TARNWICK_SAMPLE_PASSWORD=... %s [--data-folder DIR] [--large] [--deploy-delay-ms N]\n",
                         argv[0]);
            return 2;
        }
    }
    const QString password = qEnvironmentVariable("TARNWICK_SAMPLE_PASSWORD");
    if (password.isEmpty()) {
        std::fprintf(stderr, "Set TARNWICK_SAMPLE_PASSWORD to the password the sample login is to have.\n");
        return 2;
    }

    try {
        Testing::SampleTdsServer server(password, large ? std::optional(Testing::SampleTdsServer::LargeSize()) : std::nullopt);
        server.SetDeployDelay(std::chrono::milliseconds(deployDelay));
        if (!dataFolder.isEmpty()) {
            const QString folder = QDir(dataFolder).absolutePath();
            SchemaCompare::Desktop::ComparisonStore store(folder + QStringLiteral("/schemacompare-desktop.json"));
            store.Load();
            store.Save(SchemaCompare::Desktop::SavedComparison(server.Source(), server.Target()));
            if (large)
                store.Save(SchemaCompare::Desktop::SavedComparison(server.LargeSource(), server.LargeTarget()));
        }
        std::printf("%s\n", qPrintable(server.Server()));
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const Core::Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
