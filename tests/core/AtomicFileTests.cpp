#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace Tarnwick::Core;

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(AtomicFile, StreamsThroughATemporaryFileBesideTheTargetAndReplacesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("deploy.sql");
    AtomicFile::Write(path, QByteArray("old"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);

    QString temporary;
    AtomicFile::Write(path, [&](QFile& file) {
        temporary = file.fileName();
        // Nothing is visible at the target while the content streams in.
        EXPECT_EQ(ReadBytes(path), QByteArray("old"));
        file.write("new ");
        file.write("content");
    });
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\Q%1\\E\\.[0-9a-f]{32}\\.tmp$").arg(path)).match(temporary).hasMatch())
        << temporary.toStdString();
    EXPECT_EQ(ReadBytes(path), QByteArray("new content"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("deploy.sql")});
}

TEST(AtomicFile, AFailedOrCancelledWriteLeavesTheOldFileAndNoTemporary)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.json");
    AtomicFile::Write(path, QByteArray("whole"));

    const auto untouched = [&] {
        EXPECT_EQ(ReadBytes(path), QByteArray("whole"));
        EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("kept.json")});
    };
    EXPECT_THROW(AtomicFile::Write(path,
                                   [](QFile& file) {
                                       file.write("part");
                                       throw IOException(QStringLiteral("The disk is full."));
                                   }),
                 IOException);
    untouched();

    std::stop_source stop;
    EXPECT_THROW(AtomicFile::Write(path,
                                   [&](QFile& file) {
                                       file.write("part");
                                       stop.request_stop();
                                   },
                                   stop.get_token()),
                 OperationCanceled);
    untouched();

    // The folder is not made.
    const QString missing = dir.filePath("missing/file.json");
    EXPECT_THROW(AtomicFile::Write(missing, QByteArray("x")), IOException);
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
}

// Under any umask the temporary file is the user's alone while its content is written:
// another user who opened it then would keep reading all that follows. The final rights
// come only with the whole content: usual files follow the umask or keep the rights of
// the file they replace, private files are the user's alone.
TEST(AtomicFile, TheTemporaryFileIsTheUsersAloneUntilItIsWhole)
{
    const struct {
        const char* what;
        mode_t umask;
        std::optional<mode_t> existing;  // the rights of the file replaced
        AtomicFile::Access access;
        mode_t final;
    } cases[] = {
        {"a new script under umask 000", 0000, std::nullopt, AtomicFile::Access::Usual, 0666},
        {"a new script under umask 022", 0022, std::nullopt, AtomicFile::Access::Usual, 0644},
        {"a new script under umask 077", 0077, std::nullopt, AtomicFile::Access::Usual, 0600},
        {"a shared script replaced under umask 077", 0077, 0664, AtomicFile::Access::Usual, 0664},
        {"a private file under umask 000", 0000, std::nullopt, AtomicFile::Access::Private, 0600},
        {"a private file that was open to everyone", 0000, 0666, AtomicFile::Access::Private, 0600},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("file.sql"));
        QFile::remove(path);
        if (c.existing) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.close();
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *c.existing), 0);
        }
        const mode_t before = ::umask(c.umask);
        std::optional<mode_t> whileWritten;
        AtomicFile::Write(
            path,
            [&](QFile& file) {
                file.write("part ");
                file.flush();
                struct stat info {};
                if (::fstat(file.handle(), &info) == 0)
                    whileWritten = info.st_mode & 07777;
                file.write("whole");
            },
            {}, c.access);
        ::umask(before);
        EXPECT_EQ(whileWritten, mode_t(0600));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.final);
        EXPECT_EQ(ReadBytes(path), QByteArray("part whole"));
    }
}
