#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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
