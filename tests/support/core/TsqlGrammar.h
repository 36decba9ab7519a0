#pragma once

// An independent T-SQL grammar (node's antlr4ts-sql, pinned in
// tests/conformance/tsql-grammar) that tells whether texts the system writes are T-SQL.

#include <QList>
#include <QString>

namespace Tarnwick::Testing {

struct TsqlText {
    QString Name;
    QString Sql;
};

struct TsqlParsed {
    int ExitCode = -1;
    // "ok <name>" or "error <name>: <line:column message>", a line per text.
    QString Out;
};

// Parses every text; exit code 0 when all parse. A missing node or grammar fails the
// calling test with how to install it.
TsqlParsed ParseWithTsqlGrammar(const QList<TsqlText>& texts);

} // namespace Tarnwick::Testing
