#include "workspace/SqlTokens.h"

#include "core/Text.h"

#include <unordered_set>
#include <vector>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace {

namespace Fold = Core::OrdinalIgnoreCase;

// The words coloured as keywords: statements and clauses, the SET options a deploy
// script writes, and the built-in type names.
constexpr const char16_t* KeywordWords[] = {
    u"ADD", u"AFTER", u"ALL", u"ALTER", u"ALWAYS", u"AND", u"AS", u"ASC", u"AUTHORIZATION", u"BEGIN",
    u"BY", u"CASCADE", u"CAST", u"CHECK", u"CLUSTERED", u"COLLATE", u"COLUMN", u"COMMIT", u"CONSTRAINT",
    u"CONVERT", u"CREATE", u"DECLARE", u"DEFAULT", u"DELETE", u"DENY", u"DESC", u"DISABLE", u"DROP",
    u"ELSE", u"ENABLE", u"END", u"EXEC", u"EXECUTE", u"EXISTS", u"FOR", u"FOREIGN", u"FROM", u"FUNCTION",
    u"GENERATED", u"GO", u"GRANT", u"HIDDEN", u"IDENTITY", u"IF", u"INCLUDE", u"INDEX", u"INSERT",
    u"INSTEAD", u"INTO", u"IS", u"JOIN", u"KEY", u"MASKED", u"MEMBER", u"NOCHECK", u"NONCLUSTERED", u"NOT",
    u"NULL", u"OF", u"OFF", u"ON", u"OR", u"PERIOD", u"PERSISTED", u"PRIMARY", u"PROC", u"PROCEDURE",
    u"REFERENCES", u"RETURN", u"RETURNS", u"REVOKE", u"ROLE", u"ROLLBACK", u"ROW", u"ROWGUIDCOL",
    u"SCHEMA", u"SCHEMABINDING", u"SELECT", u"SEQUENCE", u"SET", u"SYNONYM", u"SYSTEM_TIME",
    u"SYSTEM_VERSIONING", u"TABLE", u"THEN", u"TO", u"TRANSACTION", u"TRIGGER", u"TYPE", u"UNIQUE",
    u"UPDATE", u"USER", u"VALUES", u"VIEW", u"WHEN", u"WHERE", u"WITH",
    // SET options
    u"ANSI_NULLS", u"ANSI_PADDING", u"ANSI_WARNINGS", u"ARITHABORT", u"CONCAT_NULL_YIELDS_NULL",
    u"IDENTITY_INSERT", u"NOCOUNT", u"NOEXEC", u"NUMERIC_ROUNDABORT", u"QUOTED_IDENTIFIER", u"XACT_ABORT",
    // type names
    u"BIGINT", u"BINARY", u"BIT", u"CHAR", u"DATE", u"DATETIME", u"DATETIME2", u"DATETIMEOFFSET",
    u"DECIMAL", u"FLOAT", u"GEOGRAPHY", u"GEOMETRY", u"HIERARCHYID", u"IMAGE", u"INT", u"MONEY", u"NCHAR",
    u"NTEXT", u"NUMERIC", u"NVARCHAR", u"REAL", u"SMALLDATETIME", u"SMALLINT", u"SMALLMONEY",
    u"SQL_VARIANT", u"TEXT", u"TIME", u"TINYINT", u"UNIQUEIDENTIFIER", u"VARBINARY", u"VARCHAR", u"XML",
};
static_assert(std::size(KeywordWords) == 140);

struct KeywordSet {
    // Views over the static words above: looking a word up hashes its folded units in
    // place, with no copy of the word.
    std::unordered_set<QStringView, Fold::Hasher, Fold::EqualTo> words;
    qsizetype longest = 0;

    KeywordSet()
    {
        words.reserve(std::size(KeywordWords) * 2);
        for (const char16_t* word : KeywordWords) {
            const QStringView view(word);
            words.insert(view);
            longest = std::max(longest, view.size());
        }
    }
};

// Built on first use; a function-local static is initialised once and only read after.
const KeywordSet& Keywords()
{
    static const KeywordSet set;
    return set;
}

} // namespace

QString SqlTokenKindName(SqlTokenKind kind)
{
    switch (kind) {
    case SqlTokenKind::Plain: return QStringLiteral("Plain");
    case SqlTokenKind::Keyword: return QStringLiteral("Keyword");
    case SqlTokenKind::String: return QStringLiteral("String");
    case SqlTokenKind::Comment: return QStringLiteral("Comment");
    case SqlTokenKind::Name: return QStringLiteral("Name");
    case SqlTokenKind::Number: return QStringLiteral("Number");
    }
    return QString::number(int(kind));
}

QString SqlToken::ToString() const
{
    return Core::RecordText(u"SqlToken")
        .Add(u"Kind", SqlTokenKindName(Kind))
        .Add(u"Start", Start)
        .Add(u"Length", Length)
        .ToString();
}

QString SqlLine::Text() const
{
    QString text;
    for (const SqlPiece& piece : Pieces)
        text += piece.Text;
    return text;
}

bool SqlTokens::IsKeyword(QStringView word)
{
    const KeywordSet& set = Keywords();
    return word.size() <= set.longest && set.words.contains(word);
}

bool SqlTokens::IsWordCharacter(QStringView text, qsizetype position)
{
    if (position < 0 || position >= text.size())
        return false;
    const char16_t c = text.utf16()[position];
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'@' || c == u'#';
    return Core::IsLetterOrDecimalDigit(QChar(c));
}

qsizetype SqlTokens::WordEnd(QStringView text, qsizetype position, bool allowPoint)
{
    qsizetype i = std::max<qsizetype>(position, 0);
    while (i < text.size() && (IsWordCharacter(text, i) || (allowPoint && text[i] == u'.')))
        ++i;
    return i;
}

qsizetype SqlTokens::Closed(QStringView text, qsizetype position, QChar closing)
{
    const qsizetype n = text.size();
    qsizetype i = position + 1;
    while (i < n) {
        if (text[i] != closing) {
            ++i;
            continue;
        }
        if (i + 1 < n && text[i + 1] == closing) {
            i += 2; // a doubled closing character stands for itself
            continue;
        }
        return i + 1;
    }
    return n;
}

std::pair<SqlTokenKind, qsizetype> SqlTokens::Next(QStringView text, qsizetype i)
{
    const qsizetype n = text.size();
    if (i < 0 || i >= n)
        return {SqlTokenKind::Plain, 0};
    const QChar c = text[i];
    const QChar next = i + 1 < n ? text[i + 1] : QChar();

    if (c == u'-' && next == u'-') {
        const qsizetype end = text.indexOf(u'\n', i);
        return {SqlTokenKind::Comment, (end < 0 ? n : end) - i};
    }
    if (c == u'/' && next == u'*') {
        const qsizetype close = text.indexOf(u"*/", i + 2);
        return {SqlTokenKind::Comment, (close < 0 ? n : close + 2) - i};
    }
    if (c == u'\'')
        return {SqlTokenKind::String, Closed(text, i, u'\'') - i};
    if ((c == u'N' || c == u'n') && next == u'\'' && !IsWordCharacter(text, i - 1))
        return {SqlTokenKind::String, Closed(text, i + 1, u'\'') - i};
    if (c == u'[')
        return {SqlTokenKind::Name, Closed(text, i, u']') - i};
    if (c >= u'0' && c <= u'9' && !IsWordCharacter(text, i - 1))
        return {SqlTokenKind::Number, WordEnd(text, i, true) - i};
    if (!IsWordCharacter(text, i))
        return {SqlTokenKind::Plain, 1};

    const qsizetype end = WordEnd(text, i, false);
    const QStringView word = text.mid(i, end - i);
    const bool systemFunction = word.size() >= 2 && word[0] == u'@' && word[1] == u'@';
    return {systemFunction || IsKeyword(word) ? SqlTokenKind::Keyword : SqlTokenKind::Plain, end - i};
}

void SqlTokens::Add(QList<SqlToken>& tokens, SqlTokenKind kind, qsizetype start, qsizetype length)
{
    if (!tokens.isEmpty()) {
        SqlToken& last = tokens.last();
        if (last.Kind == kind && last.End() == start) {
            last.Length += int(length);
            return;
        }
    }
    tokens.append(SqlToken{kind, int(start), int(length)});
}

QList<SqlToken> SqlTokens::Split(QStringView text)
{
    QList<SqlToken> tokens;
    for (qsizetype i = 0; i < text.size();) {
        const auto [kind, length] = Next(text, i);
        Add(tokens, kind, i, length);
        i += length;
    }
    return tokens;
}

QList<SqlLine> SqlTokens::Lines(QStringView text)
{
    QList<SqlLine> lines;
    lines.reserve(text.count(u'\n') + 1);
    // The pieces of the line being built gather here, and each line gets a list of its
    // exact size: growing every line's list from empty would cost several copies each.
    std::vector<SqlPiece> current;
    auto closeLine = [&] {
        QList<SqlPiece> pieces;
        pieces.reserve(qsizetype(current.size()));
        for (SqlPiece& piece : current)
            pieces.append(std::move(piece));
        lines.append(SqlLine{Core::SharedList<SqlPiece>(std::move(pieces))});
        current.clear();
    };
    // Carriage returns are dropped only where they end a line (before a line feed or at
    // the end of the text); one inside a line is kept like any other character.
    auto addPart = [&](qsizetype from, qsizetype to, SqlTokenKind kind) {
        if (to == text.size() || text[to] == u'\n')
            while (to > from && text[to - 1] == u'\r')
                --to;
        if (to > from)
            current.push_back(SqlPiece{text.mid(from, to - from).toString(), kind});
    };

    auto addToken = [&](qsizetype from, qsizetype end, SqlTokenKind kind) {
        for (;;) {
            // Look only inside the token, so that long lines stay linear.
            const qsizetype at = text.mid(from, end - from).indexOf(u'\n');
            if (at < 0) {
                addPart(from, end, kind);
                return;
            }
            addPart(from, from + at, kind);
            closeLine();
            from += at + 1;
        }
    };

    // The tokens of Split, merged as Add merges them, without keeping the whole list.
    qsizetype start = 0;
    qsizetype end = 0;
    SqlTokenKind kind = SqlTokenKind::Plain;
    while (end < text.size()) {
        const auto [nextKind, length] = Next(text, end);
        if (nextKind != kind && end > start) {
            addToken(start, end, kind);
            start = end;
        }
        kind = nextKind;
        end += length;
    }
    if (end > start)
        addToken(start, end, kind);
    closeLine();
    return lines;
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
