#include "workspace/ComparisonStore.h"

#include "core/AtomicFile.h"
#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Exception.h"
#include "core/PrivateFolder.h"
#include "core/Text.h"
#include "desktop/Settings/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Tarnwick::SchemaCompare::Desktop {

namespace StoreFile = Tarnwick::Desktop::Settings::StoreFile;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::IOException(
            QStringLiteral("Could not read %1: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Core::IOException(
            QStringLiteral("Could not read %1: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
    return bytes;
}

// The copy's bytes, or none when it cannot be read.
std::optional<QByteArray> ReadCopy(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

const QString ComparisonStore::HeldElsewhereMessage = QStringLiteral(
    "Another Tarnwick Quillfen window holds the list of comparisons, so this one cannot change it.");

ComparisonStore::ComparisonStore(QString path)
    : path_(std::move(path))
{
    // Without a folder there is no list to guard yet: nothing is made before the first write.
    if (QFileInfo(QFileInfo(path_).path()).isDir()) {
        TakeLock();
        if (!heldElsewhere_)
            notWritable_ = FindNotWritable();
        if (lock_ && lock_->IsHeld() && !notWritable_)
            Core::AtomicFile::RemoveLeftovers(QFileInfo(path_).path());
    }
    try {
        comparisons_ = Load();
    } catch (const Core::IOException&) {
        readFailure_ = std::current_exception();
        comparisons_ = {};
        Core::Diagnostics::DiagnosticLog::Error(
            QStringLiteral("Workspace"), QStringLiteral("Reading the list of comparisons"), readFailure_);
    }
}

ComparisonStore::~ComparisonStore() = default;

void ComparisonStore::TakeLock()
{
    lock_ = std::make_unique<Core::FileLock>(path_ + QStringLiteral(".lock"));
    heldElsewhere_ = lock_->IsHeldElsewhere();
}

Core::OptionalText ComparisonStore::FindNotWritable() const
{
    const QString folder = QFileInfo(path_).path();
    const auto sentence = [&folder](int error) {
        return QStringLiteral("Tarnwick cannot write in the folder of the list of comparisons, %1: %2.")
            .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(error)));
    };
    if (lock_ && lock_->Status() == Core::FileLock::State::NotWritable)
        return sentence(lock_->Failure());
    // A write makes a temporary file beside the list and renames it over the list: made
    // and removed here once, under the name such a file has, so that a kill in between
    // leaves a leftover the next start clears.
    const QByteArray probe = QFile::encodeName(Core::AtomicFile::TemporaryPathFor(path_));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return sentence(errno);
    ::close(fd);
    ::unlink(probe.constData());
    return std::nullopt;
}

Core::SharedList<SavedComparison> ComparisonStore::Load()
{
    // A folder in the file's place exists but is no file: it cannot be read.
    const QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink())
        return {};
    const QByteArray bytes = ReadAll(path_);
    std::optional<ComparisonList> list;
    try {
        list = ComparisonListJson::Read(bytes);
    } catch (const ComparisonListFormatException&) {
        StoreFile::KeepDamaged(path_);
        // The next write replaces the file, so it may go only once its copy is whole.
        const QString copy = path_ + QStringLiteral(".damaged");
        if (!QFileInfo(copy).isFile() || ReadCopy(copy) != bytes)
            throw Core::IOException(QStringLiteral("Could not keep a copy of the damaged file %1.")
                                        .arg(QDir::toNativeSeparators(path_)));
        damagedCopy_ = QDir::toNativeSeparators(copy);
        return {};
    }
    if (!list)
        return {};
    if (list->Deploy)
        deploy_ = *list->Deploy;
    return list->Comparisons;
}

void ComparisonStore::Save(const SavedComparison& comparison)
{
    Replace(comparison, comparison);
}

void ComparisonStore::Remove(const SavedComparison& comparison)
{
    QList<SavedComparison> kept;
    for (const SavedComparison& entry : comparisons_)
        if (!Same(entry, comparison))
            kept.append(entry);
    Write(std::move(kept));
}

void ComparisonStore::Replace(const SavedComparison& old, const SavedComparison& comparison)
{
    QList<SavedComparison> kept;
    for (const SavedComparison& entry : comparisons_)
        if (!Same(entry, old) && !Same(entry, comparison))
            kept.append(entry);
    kept.append(comparison);
    Write(std::move(kept));
}

void ComparisonStore::SaveDeployDefaults(const DeployDefaults& defaults)
{
    deploy_ = defaults;
    Write(comparisons_.List());
}

void ComparisonStore::Write(QList<SavedComparison> comparisons)
{
    if (readFailure_)
        throw Core::IOException(QStringLiteral(
            "The list of comparisons could not be read, so Tarnwick leaves the file as it is until it restarts."));
    if (notWritable_)
        throw Core::IOException(*notWritable_);
    if (!lock_ || (!lock_->IsHeld() && !heldElsewhere_)) {
        // The folder was not there at start (or locks failed then): the first write
        // makes it and tries again, so a store that started first still wins.
        Core::PrivateFolder::Make(QFileInfo(path_).path());
        TakeLock();
    }
    if (heldElsewhere_)
        throw Core::IOException(HeldElsewhereMessage);
    std::stable_sort(comparisons.begin(), comparisons.end(), [](const SavedComparison& a, const SavedComparison& b) {
        return Core::OrdinalIgnoreCase::Compare(a.Name(), b.Name()) < 0;
    });
    Core::SharedList<SavedComparison> sorted(std::move(comparisons));
    StoreFile::Write(path_, QString::fromUtf8(ComparisonListJson::Write(ComparisonList{sorted, deploy_})));
    comparisons_ = std::move(sorted);
}

bool ComparisonStore::Same(const SavedComparison& a, const SavedComparison& b)
{
    return Same(a.Source, b.Source) && Same(a.Target, b.Target);
}

bool ComparisonStore::Same(const Sql::SqlTarget& a, const Sql::SqlTarget& b)
{
    return Core::OrdinalIgnoreCase::Equals(a.Server.trimmed(), b.Server.trimmed())
        && Core::OrdinalIgnoreCase::Equals(a.Database.trimmed(), b.Database.trimmed());
}

} // namespace Tarnwick::SchemaCompare::Desktop
