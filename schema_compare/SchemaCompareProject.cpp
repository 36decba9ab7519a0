#include "schema_compare/SchemaCompareProject.h"

#include "schema_compare/SchemaCompareProjectJson.h"

#include "core/Async.h"
#include "core/AtomicFile.h"
#include "core/Text.h"
#include "sql/CloudSqlHosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Tarnwick::SchemaCompare {

namespace {

QString WithPlace(const QString& path, const QString& message, std::optional<int> line, std::optional<int> column)
{
    if (line)
        return QStringLiteral("%1 line %2, column %3: %4").arg(path).arg(*line).arg(column.value_or(1)).arg(message);
    return path + QStringLiteral(": ") + message;
}

QString FullPath(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

[[noreturn]] void Fail(const QString& path, const QString& message)
{
    throw SchemaCompareProjectException(path, message);
}

// How the text begins, for the message about a file that is not a JSON object.
QString Beginning(const QString& text)
{
    QStringView rest(text);
    while (!rest.isEmpty() && (rest.front().isSpace() || rest.front() == QChar(0xFEFF)))
        rest = rest.mid(1);
    const qsizetype lineEnd = rest.indexOf(u'\n');
    if (lineEnd >= 0)
        rest = rest.left(lineEnd);
    rest = rest.trimmed();
    qsizetype length = std::min<qsizetype>(rest.size(), 40);
    // Never half a surrogate pair.
    if (length > 0 && length < rest.size() && rest.at(length - 1).isHighSurrogate())
        --length;
    return rest.left(length).toString();
}

Sql::SqlTarget ReadTarget(const std::optional<SchemaCompareProjectDatabase>& object, const QString& side,
                          const QString& description, const QString& path)
{
    if (!object) {
        Fail(path, QStringLiteral("give the \"%1\": %2, with its \"server\" and \"database\".").arg(side, description));
    }
    if (Core::IsNullOrWhiteSpace(object->Server) || Core::IsNullOrWhiteSpace(object->Database))
        Fail(path, QStringLiteral("the %1 needs a \"server\" and a \"database\".").arg(side));

    const QString signInText = object->SignIn ? object->SignIn->trimmed().toLower() : QStringLiteral("entra");
    Sql::SqlSignIn signIn = Sql::SqlSignIn::Entra;
    if (signInText == u"entra")
        signIn = Sql::SqlSignIn::Entra;
    else if (signInText == u"windows")
        signIn = Sql::SqlSignIn::Windows;
    else if (signInText == u"sql")
        signIn = Sql::SqlSignIn::SqlLogin;
    else
        Fail(path, QStringLiteral("signIn for the %1 must be entra, windows or sql.").arg(side));

    if (signIn == Sql::SqlSignIn::SqlLogin && Core::IsNullOrWhiteSpace(object->User)) {
        Fail(path, QStringLiteral("the %1 signs in with sql, so it needs a \"user\". The password is never kept in a "
                                  "project file.")
                       .arg(side));
    }
    Sql::SqlTarget target;
    target.Server = object->Server->trimmed();
    target.Database = object->Database->trimmed();
    target.SignIn = signIn;
    target.TrustServerCertificate = object->TrustServerCertificate.value_or(false);
    if (signIn == Sql::SqlSignIn::SqlLogin)
        target.UserName = object->User->trimmed();
    // A file does not switch the certificate check off for an Entra token or a cloud host.
    return Sql::CloudSqlHosts::WithCheckedCertificate(std::move(target));
}

Core::SharedList<QString> Patterns(const std::optional<ProjectTextList>& list)
{
    if (!list)
        return {};
    QList<QString> patterns;
    for (const std::optional<QString>& entry : *list) {
        if (!Core::IsNullOrWhiteSpace(entry))
            patterns.append(entry->trimmed());
    }
    return Core::SharedList<QString>(std::move(patterns));
}

SchemaCompareOptions ApplyKeys(SchemaCompareOptions options, const std::optional<ProjectTextList>& keys, bool value,
                               const QString& member, const QString& path)
{
    if (!keys)
        return options;
    const auto& choices = SchemaCompareOptions::Choices();
    for (const std::optional<QString>& key : *keys) {
        if (!key)
            continue;
        const QString wanted = key->trimmed();
        const SchemaCompareChoice* found = nullptr;
        for (const SchemaCompareChoice& choice : choices) {
            if (Core::OrdinalIgnoreCase::Equals(choice.Key, wanted)) {
                found = &choice;
                break;
            }
        }
        if (!found) {
            QStringList all;
            for (const SchemaCompareChoice& choice : choices)
                all.append(choice.Key);
            Fail(path, QStringLiteral("there is no option called %1 under \"%2\". Use %3.")
                           .arg(*key, member, all.join(QStringLiteral(", "))));
        }
        options = found->Set(options, value);
    }
    return options;
}

SchemaCompareProjectDatabase ToFile(const Sql::SqlTarget& target)
{
    SchemaCompareProjectDatabase database;
    database.Server = target.Server;
    database.Database = target.Database;
    switch (target.SignIn) {
    case Sql::SqlSignIn::Windows:
        database.SignIn = QStringLiteral("windows");
        break;
    case Sql::SqlSignIn::SqlLogin:
        database.SignIn = QStringLiteral("sql");
        database.User = target.UserName;
        break;
    default:
        database.SignIn = QStringLiteral("entra");
        break;
    }
    database.TrustServerCertificate = target.TrustServerCertificate;
    return database;
}

std::optional<ProjectTextList> KeysWhere(const SchemaCompareOptions& options, bool value)
{
    ProjectTextList keys;
    for (const SchemaCompareChoice& choice : SchemaCompareOptions::Choices()) {
        if (choice.Get(options) == value && choice.Default != value)
            keys.append(choice.Key);
    }
    if (keys.isEmpty())
        return std::nullopt;
    return keys;
}

std::optional<ProjectTextList> PatternsToFile(const Core::SharedList<QString>& patterns)
{
    if (patterns.isEmpty())
        return std::nullopt;
    ProjectTextList list;
    for (const QString& pattern : patterns)
        list.append(pattern);
    return list;
}

} // namespace

SchemaCompareProjectException::SchemaCompareProjectException(const QString& path, QString message,
                                                             std::optional<int> line, std::optional<int> column,
                                                             std::exception_ptr inner)
    : Core::Exception(WithPlace(path, message, line, column), std::move(inner))
    , reason_(std::move(message))
    , line_(line)
    , column_(column)
{
}

QString SchemaCompareProject::ToString() const
{
    return Core::RecordText(u"SchemaCompareProject")
        .Add(u"Path", Path)
        .Add(u"Source", Source.ToString())
        .Add(u"Target", Target.ToString())
        .Add(u"Options", Options.ToString())
        .ToString();
}

SchemaCompareProject SchemaCompareProject::Parse(const std::optional<QString>& text, const QString& path)
{
    if (Core::IsNullOrWhiteSpace(text)) {
        throw SchemaCompareProjectException(path, QStringLiteral("the file is empty. A project file is JSON that starts with {."),
                                            1, 1);
    }
    std::optional<SchemaCompareProjectFile> file;
    try {
        file = SchemaCompareProjectJsonContext::Read(text->toUtf8());
    } catch (const SchemaCompareProjectJsonException& failure) {
        if (failure.AtStart()) {
            throw SchemaCompareProjectException(
                path,
                QStringLiteral("a project file is JSON that starts with {, but this one starts with \"%1\".").arg(Beginning(*text)),
                1, 1, std::current_exception());
        }
        const QString where = failure.Path() ? *failure.Path() : QStringLiteral("the start of the file");
        throw SchemaCompareProjectException(path, QStringLiteral("not valid project JSON at %1.").arg(where),
                                            failure.Line() + 1, failure.BytePositionInLine() + 1, std::current_exception());
    }

    const std::optional<SchemaCompareProjectDatabase> none;
    const Sql::SqlTarget source = ReadTarget(file ? file->Source : none, QStringLiteral("source"),
                                             QStringLiteral("the database whose structure is wanted"), path);
    const Sql::SqlTarget target = ReadTarget(file ? file->Target : none, QStringLiteral("target"),
                                             QStringLiteral("the database to compare with the source"), path);
    if (Core::OrdinalIgnoreCase::Equals(source.Server, target.Server)
        && Core::OrdinalIgnoreCase::Equals(source.Database, target.Database)) {
        Fail(path, QStringLiteral("the source and target are both %1 on %2. Use two different databases.")
                       .arg(source.Database, source.Server));
    }

    SchemaCompareOptions options;
    if (file) {
        options.Include = Patterns(file->Include);
        options.Exclude = Patterns(file->Exclude);
        // "count" last: a key named under both ends up off.
        options = ApplyKeys(options, file->Ignore, true, QStringLiteral("ignore"), path);
        options = ApplyKeys(options, file->Count, false, QStringLiteral("count"), path);
    }
    return SchemaCompareProject{path, source, target, options};
}

SchemaCompareProject SchemaCompareProject::Load(const QString& path, Core::CancellationToken token)
{
    const QString full = FullPath(path);
    if (!QFileInfo::exists(full))
        throw Core::FileNotFoundException(QStringLiteral("Project file not found: ") + full);
    Core::ThrowIfCancellationRequested(token);
    QFile file(full);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::IOException(QStringLiteral("Could not read %1: %2.").arg(full, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Core::IOException(QStringLiteral("Could not read %1: %2.").arg(full, file.errorString()));
    Core::ThrowIfCancellationRequested(token);
    return Parse(QString::fromUtf8(bytes), full);
}

QCoro::Task<SchemaCompareProject> SchemaCompareProject::LoadAsync(QString path, Core::CancellationToken token)
{
    return Core::RunOnPoolAsync(
        [path = std::move(path)](Core::CancellationToken stop) { return Load(path, stop); }, token);
}

QString SchemaCompareProject::ToJson(const Sql::SqlTarget& source, const Sql::SqlTarget& target,
                                     const SchemaCompareOptions& options)
{
    SchemaCompareProjectFile file;
    file.Source = ToFile(source);
    file.Target = ToFile(target);
    file.Ignore = KeysWhere(options, true);
    file.Count = KeysWhere(options, false);
    file.Include = PatternsToFile(options.Include);
    file.Exclude = PatternsToFile(options.Exclude);
    return QString::fromUtf8(SchemaCompareProjectJsonContext::Write(file)) + QLatin1Char('\n');
}

QString SchemaCompareProject::Save(const QString& path, const Sql::SqlTarget& source, const Sql::SqlTarget& target,
                                   const SchemaCompareOptions& options, Core::CancellationToken token)
{
    const QString full = FullPath(path);
    const QString text = ToJson(source, target, options);
    // A project that could not be loaded again is not written at all.
    Parse(text, full);
    Core::AtomicFile::Write(full, text.toUtf8(), token);
    return full;
}

QCoro::Task<QString> SchemaCompareProject::SaveAsync(QString path, Sql::SqlTarget source, Sql::SqlTarget target,
                                                     SchemaCompareOptions options, Core::CancellationToken token)
{
    return Core::RunOnPoolAsync(
        [path = std::move(path), source = std::move(source), target = std::move(target),
         options = std::move(options)](Core::CancellationToken stop) { return Save(path, source, target, options, stop); },
        token);
}

QString SchemaCompareProject::WithSuffix(const QString& path)
{
    static const QString suffix = QStringLiteral(".schemacompare.json");
    static const QString json = QStringLiteral(".json");
    const auto endsWith = [&path](const QString& end) {
        return path.size() >= end.size() && Core::OrdinalIgnoreCase::Equals(QStringView(path).right(end.size()), end);
    };
    if (endsWith(suffix))
        return path;
    QString stem = path;
    if (endsWith(json))
        stem.chop(json.size());
    return stem + suffix;
}

} // namespace Tarnwick::SchemaCompare
