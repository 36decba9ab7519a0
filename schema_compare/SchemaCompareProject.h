#pragma once

#include "schema_compare/SchemaCompareOptions.h"

#include "core/Cancellation.h"
#include "core/Exception.h"
#include "sql/SqlTarget.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::SchemaCompare {

// What is wrong with a project file's content. The message names the file and, when
// the JSON reader knows it, the line and the column (UTF-8 bytes before the fault,
// plus one): "<path> line 3, column 14: <reason>".
class SchemaCompareProjectException final : public Core::Exception {
public:
    SchemaCompareProjectException(const QString& path, QString message, std::optional<int> line = std::nullopt,
                                  std::optional<int> column = std::nullopt, std::exception_ptr inner = nullptr);
    QString TypeName() const override { return QStringLiteral("Tarnwick.SchemaCompare.SchemaCompareProjectException"); }

    const QString& Reason() const noexcept { return reason_; }
    std::optional<int> Line() const noexcept { return line_; }
    std::optional<int> Column() const noexcept { return column_; }

private:
    QString reason_;
    std::optional<int> line_;
    std::optional<int> column_;
};

// A comparison kept in a small JSON file a user saves, edits by hand, shares and opens
// again: the two databases and the options. It never holds a password: a SQL login
// keeps its login name only.
struct SchemaCompareProject {
    QString Path;
    Sql::SqlTarget Source;
    Sql::SqlTarget Target;
    SchemaCompareOptions Options;

    QString ToString() const;
    friend bool operator==(const SchemaCompareProject&, const SchemaCompareProject&) = default;

    // Reads the file at path (made absolute). A missing file is
    // Core::FileNotFoundException; content that is not a project is
    // SchemaCompareProjectException. The file is only read, never changed.
    static SchemaCompareProject Load(const QString& path, Core::CancellationToken token = {});
    static QCoro::Task<SchemaCompareProject> LoadAsync(QString path, Core::CancellationToken token = {});

    // Checks the text as a project file named path and gives the project. A side that
    // signs in with Entra or names a cloud SQL host never keeps certificate trust.
    static SchemaCompareProject Parse(const std::optional<QString>& text, const QString& path);

    // Writes the project (checked first, as Load will read it) and gives the full path
    // written. The old file is replaced whole or not at all and keeps its access rights.
    static QString Save(const QString& path, const Sql::SqlTarget& source, const Sql::SqlTarget& target,
                        const SchemaCompareOptions& options, Core::CancellationToken token = {});
    static QCoro::Task<QString> SaveAsync(QString path, Sql::SqlTarget source, Sql::SqlTarget target,
                                          SchemaCompareOptions options, Core::CancellationToken token = {});

    // The file's content: two-space JSON ending in one line feed.
    static QString ToJson(const Sql::SqlTarget& source, const Sql::SqlTarget& target, const SchemaCompareOptions& options);

    // The path with the project suffix ".schemacompare.json" (a final ".json" gives way).
    static QString WithSuffix(const QString& path);
};

} // namespace Tarnwick::SchemaCompare
