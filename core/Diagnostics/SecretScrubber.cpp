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

// Built once per process, shared read-only by every thread.
const std::array<Rule, 6>& SecretRules()
{
    static const std::array<Rule, 6> rules = {
        // Authorization header: name and separator stay, scheme word and value go.
        MakeRule(uR"re((?<name>\bAuthorization\s*[:=]\s*)(?:Bearer\s+|Basic\s+)?[^\s,;]+)re", u"${name}***", IgnoreCase),
        // Bearer token.
        MakeRule(uR"re(\bBearer\s+[A-Za-z0-9\-._~+/]+=*)re", u"Bearer ***", IgnoreCase),
        // JSON web token.
        MakeRule(uR"re(\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]*)re", u"***", CaseSensitive),
        // Password in a URL's user part.
        MakeRule(uR"re((?<start>://[^/\s:@]+:)[^@\s/]+@)re", u"${start}***@", CaseSensitive),
        // JSON member with a secret name and a string value.
        MakeRule(uR"re("(?<key>password|pwd|secret|clientSecret|client_secret|token|accessToken|access_token|refreshToken|refresh_token|id_token|apiKey|api_key|value)"\s*:\s*"(?:[^"\\]|\\.)*")re",
            uR"re("${key}":"***")re", IgnoreCase),
        // key=value pair as in connection strings and URL queries.
        MakeRule(uR"re((?<key>\b(?:password|pwd|account\s?key|shared\s?access\s?key|shared\s?access\s?signature|client\s?secret|client_secret|access\s?token|access_token|refresh\s?token|refresh_token|id_token|api\s?key|api_key|token|secret|sig|code)\s*=\s*)(?:"[^"]*"|'[^']*'|[^;\s&"',]+))re",
            u"${key}***", IgnoreCase),
    };
    return rules;
}

const std::array<Rule, 3>& SqlValueRules()
{
    static const std::array<Rule, 3> rules = {
        MakeRule(uR"re(The duplicate key value is \(.*\)\.)re", u"The duplicate key value is (...).", SingleLine),
        MakeRule(uR"re(Truncated value: '.*'\.)re", u"Truncated value: '...'.", SingleLine),
        MakeRule(uR"re(converting the (?<type>\w+) value '.*' to)re", u"converting the ${type} value '...' to", SingleLine),
    };
    return rules;
}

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
