#include "sql/schema/SqlTypeNames.h"

#include "core/Text.h"
#include "sql/schema/TableScript.h"

#include <QSet>

namespace Tarnwick::Sql::Schema {

namespace {

// The words T-SQL reserves: a type named after one must be bracketed to be read as a name.
const QSet<QString>& ReservedKeywords()
{
    static const QSet<QString> keywords = {
        QStringLiteral("ADD"), QStringLiteral("ALL"), QStringLiteral("ALTER"), QStringLiteral("AND"),
        QStringLiteral("ANY"), QStringLiteral("AS"), QStringLiteral("ASC"), QStringLiteral("AUTHORIZATION"),
        QStringLiteral("BACKUP"), QStringLiteral("BEGIN"), QStringLiteral("BETWEEN"), QStringLiteral("BREAK"),
        QStringLiteral("BROWSE"), QStringLiteral("BULK"), QStringLiteral("BY"), QStringLiteral("CASCADE"),
        QStringLiteral("CASE"), QStringLiteral("CHECK"), QStringLiteral("CHECKPOINT"), QStringLiteral("CLOSE"),
        QStringLiteral("CLUSTERED"), QStringLiteral("COALESCE"), QStringLiteral("COLLATE"), QStringLiteral("COLUMN"),
        QStringLiteral("COMMIT"), QStringLiteral("COMPUTE"), QStringLiteral("CONSTRAINT"), QStringLiteral("CONTAINS"),
        QStringLiteral("CONTAINSTABLE"), QStringLiteral("CONTINUE"), QStringLiteral("CONVERT"),
        QStringLiteral("CREATE"), QStringLiteral("CROSS"), QStringLiteral("CURRENT"), QStringLiteral("CURRENT_DATE"),
        QStringLiteral("CURRENT_TIME"), QStringLiteral("CURRENT_TIMESTAMP"), QStringLiteral("CURRENT_USER"),
        QStringLiteral("CURSOR"), QStringLiteral("DATABASE"), QStringLiteral("DBCC"), QStringLiteral("DEALLOCATE"),
        QStringLiteral("DECLARE"), QStringLiteral("DEFAULT"), QStringLiteral("DELETE"), QStringLiteral("DENY"),
        QStringLiteral("DESC"), QStringLiteral("DISK"), QStringLiteral("DISTINCT"), QStringLiteral("DISTRIBUTED"),
        QStringLiteral("DOUBLE"), QStringLiteral("DROP"), QStringLiteral("DUMP"), QStringLiteral("ELSE"),
        QStringLiteral("END"), QStringLiteral("ERRLVL"), QStringLiteral("ESCAPE"), QStringLiteral("EXCEPT"),
        QStringLiteral("EXEC"), QStringLiteral("EXECUTE"), QStringLiteral("EXISTS"), QStringLiteral("EXIT"),
        QStringLiteral("EXTERNAL"), QStringLiteral("FETCH"), QStringLiteral("FILE"), QStringLiteral("FILLFACTOR"),
        QStringLiteral("FOR"), QStringLiteral("FOREIGN"), QStringLiteral("FREETEXT"), QStringLiteral("FREETEXTTABLE"),
        QStringLiteral("FROM"), QStringLiteral("FULL"), QStringLiteral("FUNCTION"), QStringLiteral("GOTO"),
        QStringLiteral("GRANT"), QStringLiteral("GROUP"), QStringLiteral("HAVING"), QStringLiteral("HOLDLOCK"),
        QStringLiteral("IDENTITY"), QStringLiteral("IDENTITY_INSERT"), QStringLiteral("IDENTITYCOL"),
        QStringLiteral("IF"), QStringLiteral("IN"), QStringLiteral("INDEX"), QStringLiteral("INNER"),
        QStringLiteral("INSERT"), QStringLiteral("INTERSECT"), QStringLiteral("INTO"), QStringLiteral("IS"),
        QStringLiteral("JOIN"), QStringLiteral("KEY"), QStringLiteral("KILL"), QStringLiteral("LEFT"),
        QStringLiteral("LIKE"), QStringLiteral("LINENO"), QStringLiteral("LOAD"), QStringLiteral("MERGE"),
        QStringLiteral("NATIONAL"), QStringLiteral("NOCHECK"), QStringLiteral("NONCLUSTERED"), QStringLiteral("NOT"),
        QStringLiteral("NULL"), QStringLiteral("NULLIF"), QStringLiteral("OF"), QStringLiteral("OFF"),
        QStringLiteral("OFFSETS"), QStringLiteral("ON"), QStringLiteral("OPEN"), QStringLiteral("OPENDATASOURCE"),
        QStringLiteral("OPENQUERY"), QStringLiteral("OPENROWSET"), QStringLiteral("OPENXML"), QStringLiteral("OPTION"),
        QStringLiteral("OR"), QStringLiteral("ORDER"), QStringLiteral("OUTER"), QStringLiteral("OVER"),
        QStringLiteral("PERCENT"), QStringLiteral("PIVOT"), QStringLiteral("PLAN"), QStringLiteral("PRECISION"),
        QStringLiteral("PRIMARY"), QStringLiteral("PRINT"), QStringLiteral("PROC"), QStringLiteral("PROCEDURE"),
        QStringLiteral("PUBLIC"), QStringLiteral("RAISERROR"), QStringLiteral("READ"), QStringLiteral("READTEXT"),
        QStringLiteral("RECONFIGURE"), QStringLiteral("REFERENCES"), QStringLiteral("REPLICATION"),
        QStringLiteral("RESTORE"), QStringLiteral("RESTRICT"), QStringLiteral("RETURN"), QStringLiteral("REVERT"),
        QStringLiteral("REVOKE"), QStringLiteral("RIGHT"), QStringLiteral("ROLLBACK"), QStringLiteral("ROWCOUNT"),
        QStringLiteral("ROWGUIDCOL"), QStringLiteral("RULE"), QStringLiteral("SAVE"), QStringLiteral("SCHEMA"),
        QStringLiteral("SECURITYAUDIT"), QStringLiteral("SELECT"), QStringLiteral("SEMANTICKEYPHRASETABLE"),
        QStringLiteral("SEMANTICSIMILARITYDETAILSTABLE"), QStringLiteral("SEMANTICSIMILARITYTABLE"),
        QStringLiteral("SESSION_USER"), QStringLiteral("SET"), QStringLiteral("SETUSER"), QStringLiteral("SHUTDOWN"),
        QStringLiteral("SOME"), QStringLiteral("STATISTICS"), QStringLiteral("SYSTEM_USER"), QStringLiteral("TABLE"),
        QStringLiteral("TABLESAMPLE"), QStringLiteral("TEXTSIZE"), QStringLiteral("THEN"), QStringLiteral("TO"),
        QStringLiteral("TOP"), QStringLiteral("TRAN"), QStringLiteral("TRANSACTION"), QStringLiteral("TRIGGER"),
        QStringLiteral("TRUNCATE"), QStringLiteral("TRY_CONVERT"), QStringLiteral("TSEQUAL"), QStringLiteral("UNION"),
        QStringLiteral("UNIQUE"), QStringLiteral("UNPIVOT"), QStringLiteral("UPDATE"), QStringLiteral("UPDATETEXT"),
        QStringLiteral("USE"), QStringLiteral("USER"), QStringLiteral("VALUES"), QStringLiteral("VARYING"),
        QStringLiteral("VIEW"), QStringLiteral("WAITFOR"), QStringLiteral("WHEN"), QStringLiteral("WHERE"),
        QStringLiteral("WHILE"), QStringLiteral("WITH"), QStringLiteral("WRITETEXT"),
    };
    return keywords;
}

// A name T-SQL reads without brackets: a letter or "_" first, then letters, digits,
// "_", "@", "$" or "#", and not a reserved word. A leading "@" or "#" would make a
// variable or a temporary object of it, so it is not plain here.
bool IsPlainName(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QChar first = name.front();
    if (!first.isLetter() && first != u'_')
        return false;
    for (QChar c : name)
        if (!c.isLetter() && !c.isDigit() && c != u'_' && c != u'@' && c != u'$' && c != u'#')
            return false;
    return !ReservedKeywords().contains(Core::OrdinalIgnoreCase::Key(name));
}

QString NamePart(const QString& name)
{
    return IsPlainName(name) ? name : TableScript::Quote(name);
}

QString WithLength(const QString& typeName, qint16 length, bool isMax)
{
    return typeName + u'(' + (isMax ? QStringLiteral("max") : QString::number(length)) + u')';
}

} // namespace

QString SqlTypeNames::Format(const QString& typeName, const QString& schemaName, bool isUserDefined, qint16 maxLength,
                             quint8 precision, quint8 scale, std::optional<qint32> vectorDimensions,
                             std::optional<qint32> vectorBaseType)
{
    if (isUserDefined)
        return NamePart(schemaName) + u'.' + NamePart(typeName);
    if (typeName == u"nvarchar" || typeName == u"nchar")
        return WithLength(typeName, qint16(maxLength / 2), maxLength == -1);
    if (typeName == u"varchar" || typeName == u"char" || typeName == u"varbinary" || typeName == u"binary")
        return WithLength(typeName, maxLength, maxLength == -1);
    if (typeName == u"decimal" || typeName == u"numeric")
        return typeName + u'(' + QString::number(precision) + u',' + QString::number(scale) + u')';
    if (typeName == u"datetime2" || typeName == u"time" || typeName == u"datetimeoffset")
        return typeName + u'(' + QString::number(scale) + u')';
    // A vector is declared with its dimensions; a server that does not say them (no
    // vector_dimensions column) leaves the bare name, which no CREATE accepts. Read as
    // float32, a float16 vector would be another type below 1,998 dimensions and one
    // SQL Server refuses above; a base type this reader does not know leaves the bare
    // name too rather than a wrong type.
    if (typeName == u"vector" && vectorDimensions) {
        const QString dimensions = QString::number(*vectorDimensions);
        if (!vectorBaseType || *vectorBaseType == 0)
            return typeName + u'(' + dimensions + u')';
        if (*vectorBaseType == 1)
            return typeName + u'(' + dimensions + QStringLiteral(", float16)");
    }
    return typeName;
}

} // namespace Tarnwick::Sql::Schema
