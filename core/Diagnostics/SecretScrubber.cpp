#include "core/Diagnostics/SecretScrubber.h"

#include <QRegularExpression>
#include <array>

namespace Tarnwick::Core::Diagnostics {

namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement; // "${name}" inserts a named group
};

Rule MakeRule(const char16_t* pattern, const char16_t* replacement, QRegularExpression::PatternOptions options)
{
    Rule rule{QRegularExpression(QString::fromUtf16(pattern), options | QRegularExpression::UseUnicodePropertiesOption),
        QString::fromUtf16(replacement)};
    rule.pattern.optimize();
    Q_ASSERT(rule.pattern.isValid());
    return rule;
}

constexpr auto IgnoreCase = QRegularExpression::CaseInsensitiveOption;
constexpr auto SingleLine = QRegularExpression::DotMatchesEverythingOption;
constexpr auto CaseSensitive = QRegularExpression::NoPatternOption;

// A word character: a letter, a combining mark, a decimal digit or connector
// punctuation such as "_". Spelled out rather than \w, whose Unicode form also takes
// every other kind of number (superscripts, fractions, Roman numerals).
#define TW_WORD u"[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]"
// Starts a word: no word character just before.
#define TW_WORD_START u"(?<!" TW_WORD u")"

// The names of secrets in key=value and "key: value" pairs.
#define TW_SECRET_NAME                                                                                            \
    u"(?:password|passwd|pwd|account[\\s_]?key|shared[\\s_]?access[\\s_]?key|shared[\\s_]?access[\\s_]?signature"   \
    u"|client[\\s_]?secret|access[\\s_]?token|refresh[\\s_]?token|id_token|api[\\s_-]?key|token|secret)"
// A secret T-SQL writes as a Unicode literal, N'...' with quotes doubled, or in the ODBC
// encrypt form that sp_setapprole takes, {encrypt N'...'}.
#define TW_TSQL_SECRET u"(?:N'[^']*+(?:''[^']*+)*+'|\\{\\s*+encrypt\\s*+N'[^']*+(?:''[^']*+)*+'\\s*+\\})"

// The quantifiers below are possessive (*+, ++) wherever the text they stop at cannot
// also be what they take: the match is the same, but the engine keeps nothing to go
// back to, so a value of megabytes neither exhausts its stack nor costs more than one
// pass.

// Built once per process, shared read-only by every thread.
const std::array<Rule, 7>& SecretRules()
{
    static const std::array<Rule, 7> rules = {
        // Authorization header of any scheme (Bearer, Basic, Negotiate, SharedKey, ...):
        // name and separator stay, everything after them up to ";" or the line end goes.
        MakeRule(TW_WORD_START u"(?<name>Authorization\\s*+[:=]\\s*+)[^\\s;][^;\\r\\n]*+", u"${name}***", IgnoreCase),
        // Bearer token.
        MakeRule(TW_WORD_START u"Bearer\\s++[A-Za-z0-9\\-._~+/]++=*+", u"Bearer ***", IgnoreCase),
        // JSON web token.
        MakeRule(TW_WORD_START u"eyJ[A-Za-z0-9_-]{5,}+\\.[A-Za-z0-9_-]{5,}+\\.[A-Za-z0-9_-]*+", u"***", CaseSensitive),
        // Password in a URL's user part; the user name may be empty (redis://:secret@host).
        MakeRule(u"(?<start>://[^/\\s:@]*+:)[^@\\s/]++@", u"${start}***@", CaseSensitive),
        // JSON member with a secret name and a string value. The name may be joined to
        // a word before it (dbPassword, DB_PASSWORD, x-api-key); "value" counts alone.
        MakeRule(u"\"(?<key>value|[\\p{L}\\p{M}\\p{Nd}\\p{Pc}-]{0,40}?(?:password|passwd|pwd|secret|client_?secret|token|access_?token"
                 u"|refresh_?token|id_token|api[-_]?key|authorization))\"\\s*+:\\s*+\"[^\"\\\\]*+(?:\\\\.[^\"\\\\]*+)*+\"",
            u"\"${key}\":\"***\"", IgnoreCase),
        // key=value pair as in connection strings, URL queries, environment files and
        // T-SQL (PASSWORD = N'...'). The name may be joined to a word before it
        // (DB_PASSWORD=, adminPassword=, @password =); "sig" and "code" count alone.
        // "key: value" counts only where a name stands at the start of a line or right
        // after a delimiter, joined to what comes before it by "_" or "-" at most
        // (x-api-key:, SQL_SA_PASSWORD:), so that a sentence ("could not give a token:
        // the reason"), an error code ("InvalidAuthenticationToken: ...") or a column
        // called Secret keeps its text. The value:
        // - after "?" or "&" (a URL query), up to the next "&", blank or "#";
        // - a T-SQL Unicode literal N'...' or the ODBC form {encrypt N'...'}, alone;
        // - otherwise a text quoted with " or ' (a quote inside doubled, as connection
        //   strings and T-SQL write it) and anything that still follows before ";", or
        //   an unquoted value up to ";" or the line end, blanks, "&" and "," included.
        MakeRule(u"(?<key>(?:(?:(?<=(?<query>[?&])))?" TW_WORD_START
                 u"(?:" TW_WORD u"{0,40}?" TW_SECRET_NAME u"|sig|code)\\s*+="
                 u"|(?<![^\\r\\n{(\\[,;|\"'])[ \\t]*+(?:[\\p{L}\\p{M}\\p{Nd}]++[_-]){0,8}" TW_SECRET_NAME u"\\s*+:)\\s*+)"
                 u"(?(<query>)[^&\\s#\"']*+|(?:" TW_TSQL_SECRET
                 u"|(?:\"[^\"]*+(?:\"\"[^\"]*+)*+\"|'[^']*+(?:''[^']*+)*+')?[^;\\r\\n]*+))",
            u"${key}***", IgnoreCase),
        // sp_setapprole's password given by position, after the role: the literal
        // (or its {encrypt N'...'} form) goes, the call and the role stay.
        MakeRule(u"(?<call>" TW_WORD_START u"sp_setapprole\\]?+\\s++(?:N?+'[^']*+(?:''[^']*+)*+'|@?+" TW_WORD u"++|\\[[^\\]]*+\\])"
                 u"\\s*+,\\s*+)(?:" TW_TSQL_SECRET u"|'[^']*+(?:''[^']*+)*+')",
            u"${call}***", IgnoreCase),
    };
    return rules;
}

const std::array<Rule, 3>& SqlValueRules()
{
    static const std::array<Rule, 3> rules = {
        MakeRule(u"The duplicate key value is \\(.*\\)\\.", u"The duplicate key value is (...).", SingleLine),
        MakeRule(u"Truncated value: '.*'\\.", u"Truncated value: '...'.", SingleLine),
        MakeRule(u"converting the (?<type>" TW_WORD u"++) value '.*' to", u"converting the ${type} value '...' to", SingleLine),
    };
    return rules;
}

#undef TW_TSQL_SECRET
#undef TW_SECRET_NAME
#undef TW_WORD_START
#undef TW_WORD

void AppendExpanded(QString& out, const QString& replacement, const QRegularExpressionMatch& match)
{
    qsizetype i = 0;
    const qsizetype n = replacement.size();
    while (i < n) {
        if (replacement[i] == u'$' && i + 1 < n && replacement[i + 1] == u'{') {
            const qsizetype close = replacement.indexOf(u'}', i + 2);
            if (close > 0) {
                out += match.capturedView(QStringView(replacement).mid(i + 2, close - i - 2));
                i = close + 1;
                continue;
            }
        }
        out += replacement[i];
        ++i;
    }
}

// One replace-all, left to right, matches not overlapping. A match error masks the
// rest of the text: a secret must never slip through because the engine gave up.
QString ReplaceAll(const QString& text, const Rule& rule)
{
    QString out;
    qsizetype position = 0;
    qsizetype searchFrom = 0;
    bool replacedAny = false;
    while (searchFrom <= text.size()) {
        const QRegularExpressionMatch match = rule.pattern.match(text, searchFrom);
        if (!match.isValid()) {
            out += QStringView(text).mid(position, std::max<qsizetype>(0, searchFrom - position));
            out += QStringLiteral("***");
            return out;
        }
        if (!match.hasMatch())
            break;
        if (!replacedAny) {
            out.reserve(text.size());
            replacedAny = true;
        }
        out += QStringView(text).mid(position, match.capturedStart() - position);
        AppendExpanded(out, rule.replacement, match);
        position = match.capturedEnd();
        searchFrom = match.capturedLength() > 0 ? position : position + 1;
    }
    if (!replacedAny)
        return text;
    out += QStringView(text).mid(position);
    return out;
}

} // namespace

QString SecretScrubber::Scrub(const OptionalText& text)
{
    if (IsNullOrEmpty(text))
        return QString();
    QString result = *text;
    for (const Rule& rule : SecretRules())
        result = ReplaceAll(result, rule);
    return WithoutSqlValues(result);
}

QString SecretScrubber::WithoutSqlValues(const QString& text)
{
    QString result = text;
    for (const Rule& rule : SqlValueRules())
        result = ReplaceAll(result, rule);
    return result;
}

} // namespace Tarnwick::Core::Diagnostics
