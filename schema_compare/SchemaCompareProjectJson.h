#pragma once

#include "core/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace Tarnwick::SchemaCompare {

// What the JSON of a project file holds, member by member; every member absent until
// the file gives it. JSON null counts as absent.
struct SchemaCompareProjectDatabase {
    std::optional<QString> Server;
    std::optional<QString> Database;
    std::optional<QString> SignIn;
    std::optional<QString> User;
    std::optional<bool> TrustServerCertificate;
};

// A list member keeps its entries as written; a null entry is an absent one.
using ProjectTextList = QList<std::optional<QString>>;

struct SchemaCompareProjectFile {
    std::optional<SchemaCompareProjectDatabase> Source;
    std::optional<SchemaCompareProjectDatabase> Target;
    std::optional<ProjectTextList> Ignore;
    std::optional<ProjectTextList> Count;
    std::optional<ProjectTextList> Include;
    std::optional<ProjectTextList> Exclude;
};

// Where the JSON reader gave up: the JSON path of the element it was reading (none
// before the first value), the line and the UTF-8 byte position in that line (both
// counted from 0), and whether it failed on the text's very first token.
class SchemaCompareProjectJsonException final : public Core::Exception {
public:
    SchemaCompareProjectJsonException(QString message, std::optional<QString> path, int line, int bytePositionInLine,
                                      bool atStart);
    QString TypeName() const override { return QStringLiteral("Tarnwick.SchemaCompare.SchemaCompareProjectJsonException"); }

    const std::optional<QString>& Path() const noexcept { return path_; }
    int Line() const noexcept { return line_; }
    int BytePositionInLine() const noexcept { return bytePositionInLine_; }
    bool AtStart() const noexcept { return atStart_; }

private:
    std::optional<QString> path_;
    int line_;
    int bytePositionInLine_;
    bool atStart_;
};

// The JSON mapping of project files. Reading is lenient, as for a file people edit by
// hand: comments, a comma after the last element, member names in any case, the last
// of a member given twice, null as absent, other members ignored, a byte-order mark
// skipped. Writing is strict: the camelCase names, two spaces per level, line feeds,
// only the escapes JSON requires, absent members left out.
namespace SchemaCompareProjectJsonContext {

// A file whose JSON is null gives none. Throws SchemaCompareProjectJsonException.
std::optional<SchemaCompareProjectFile> Read(const QByteArray& utf8);

// The indented text, without a final line feed.
QByteArray Write(const SchemaCompareProjectFile& file);

} // namespace SchemaCompareProjectJsonContext

} // namespace Tarnwick::SchemaCompare
