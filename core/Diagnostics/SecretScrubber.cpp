#include "core/Diagnostics/SecretScrubber.h"

#include "core/Diagnostics/ScrubText.h"

#include <array>
#include <cstring>
#include <string_view>
#include <optional>
#include <vector>

// Each rule is a scanner of its own instead of a regular expression: a backtracking
// engine tries a pattern again at every position, so a text made of almost-matches
// ("eyJ-" a million times, a quote that never closes) costs time in the square of its
// length. Here every rule finds its candidates in one pass, decides each with a bounded
// look or with what an earlier candidate already found out, and never goes back over a
// value: a pass costs time in proportion to the text. Each rule keeps the meaning of the
// pattern written above it, matches taken left to right, not overlapping.

namespace Tarnwick::Core::Diagnostics {

namespace {

using namespace ScrubText;

// One match: the text from Start to Keep stays, Tail takes the place of the text from
// Keep to End.
struct Match {
    qsizetype Start = 0;
    qsizetype Keep = 0;
    qsizetype End = 0;
    const char16_t* Tail = u"";
};

// The text one pass reads. Cut: the text is the beginning of a longer one, so a value
// still open at its end goes on past it and is masked to the end.
struct Scan {
    QStringView Text;
    bool Cut = false;
    qsizetype Size() const { return Text.size(); }
    char16_t operator[](qsizetype i) const { return Text[i].unicode(); }
    bool Is(qsizetype i, char16_t c) const { return i < Text.size() && Text[i].unicode() == c; }
};

// The end of a quoted literal whose quote is doubled inside it ('it''s', "a""b"), from
// just after its opening quote: after its closing quote, or none when the text ends
// first. The closing quote is the last of the first run of an odd number of quotes.
std::optional<qsizetype> LiteralEnd(const Scan& s, qsizetype i, char16_t quote)
{
    const qsizetype n = s.Size();
    for (;;) {
        while (i < n && s[i] != quote)
            ++i;
        if (i >= n)
            return std::nullopt;
        qsizetype run = i;
        while (run < n && s[run] == quote)
            ++run;
        if ((run - i) % 2 == 1)
            return run;
        i = run;
    }
}

// A secret as T-SQL writes it: a Unicode literal N'...', or the ODBC encrypt form
// {encrypt N'...'} that sp_setapprole takes. Its end, n when the text is cut inside it,
// or none.
//   N'[^']*+(?:''[^']*+)*+'|\{\s*+encrypt\s*+N'[^']*+(?:''[^']*+)*+'\s*+\}   (ignoring case)
std::optional<qsizetype> TsqlSecretEnd(const Scan& s, qsizetype i)
{
    const qsizetype n = s.Size();
    const auto literal = [&](qsizetype at) -> std::optional<qsizetype> {
        if (at < n && (s[at] | 0x20) == u'n' && s.Is(at + 1, u'\'')) {
            if (const auto end = LiteralEnd(s, at + 2, u'\''))
                return end;
            if (s.Cut)
                return n;
        }
        return std::nullopt;
    };
    if (const auto end = literal(i))
        return end;
    if (!s.Is(i, u'{'))
        return std::nullopt;
    qsizetype j = SkipSpace(s.Text, i + 1);
    if (!NameAt(s.Text, j, "encrypt"))
        return std::nullopt;
    j = SkipSpace(s.Text, j + 7);
    const auto end = literal(j);
    if (!end || *end == n)
        return end;
    j = SkipSpace(s.Text, *end);
    if (s.Is(j, u'}'))
        return j + 1;
    if (j >= n && s.Cut)
        return n;
    return std::nullopt;
}

// ---- the rules of Scrub --------------------------------------------------------------

// The first place at or after from where the lower-case ASCII name starts a word
// (ignoring case, no word character just before it), or -1.
template <qsizetype N>
qsizetype NextWordNamed(const Scan& s, qsizetype from, const char (&name)[N])
{
    for (qsizetype i = from; i + N - 1 <= s.Size(); ++i)
        if (SameIgnoringCase(s[i], name[0]) && NameAt(s.Text, i, name) && !WordBefore(s.Text, i))
            return i;
    return -1;
}

// Authorization header of any scheme (Bearer, Basic, Negotiate, SharedKey, ...): name and
// separator stay, everything after them up to ";" or the line end goes.
//   (?<!\w)(?<name>Authorization\s*+[:=]\s*+)[^\s;][^;\r\n]*+   (ignoring case) -> ${name}***
class AuthorizationHeader {
public:
    explicit AuthorizationHeader(const Scan& s) : s_(s) {}
    bool Next(qsizetype from, Match& m)
    {
        const qsizetype n = s_.Size();
        for (qsizetype i = NextWordNamed(s_, from, "authorization"); i >= 0; i = NextWordNamed(s_, i + 1, "authorization")) {
            qsizetype j = SkipSpace(s_.Text, i + 13);
            if (!s_.Is(j, u':') && !s_.Is(j, u'='))
                continue;
            j = SkipSpace(s_.Text, j + 1);
            if (j >= n || s_[j] == u';')
                continue;
            qsizetype end = j + 1;
            while (end < n && s_[end] != u';' && s_[end] != u'\r' && s_[end] != u'\n')
                ++end;
            m = {i, j, end, u"***"};
            return true;
        }
        return false;
    }

private:
    const Scan& s_;
};

// Bearer token.
//   (?<!\w)Bearer\s++[A-Za-z0-9\-._~+/]++=*+   (ignoring case) -> Bearer ***
class BearerToken {
public:
    explicit BearerToken(const Scan& s) : s_(s) {}
    bool Next(qsizetype from, Match& m)
    {
        const qsizetype n = s_.Size();
        for (qsizetype i = NextWordNamed(s_, from, "bearer"); i >= 0; i = NextWordNamed(s_, i + 1, "bearer")) {
            if (i + 6 >= n || !IsSpace(s_[i + 6]))
                continue;
            const qsizetype j = SkipSpace(s_.Text, i + 6);
            qsizetype end = j;
            while (end < n && IsTokenCharacter(s_[end]))
                ++end;
            if (end == j)
                continue;
            while (end < n && s_[end] == u'=')
                ++end;
            m = {i, i, end, u"Bearer ***"};
            return true;
        }
        return false;
    }

private:
    // The token's class taken ignoring case: the Kelvin sign and the long s count as
    // the letters they fold to.
    static bool IsTokenCharacter(char16_t c)
    {
        return IsAsciiLetterOrDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~' || c == u'+' || c == u'/'
            || c == 0x212A || c == 0x017F;
    }
    const Scan& s_;
};

// JSON web token: a base64url header beginning "eyJ" of at least five more characters,
// ".", a payload of at least five, ".", an optional signature.
//   (?<!\w)eyJ[A-Za-z0-9_-]{5,}+\.[A-Za-z0-9_-]{5,}+\.[A-Za-z0-9_-]*+ -> ***
// Every "eyJ" inside one run of base64url characters ends at the same place, and what
// follows that end decides them all: both are remembered.
class WebToken {
public:
    explicit WebToken(const Scan& s) : s_(s) {}
    bool Next(qsizetype from, Match& m)
    {
        const qsizetype n = s_.Size();
        for (qsizetype i = s_.Text.indexOf(u"eyJ", from); i >= 0; i = s_.Text.indexOf(u"eyJ", i + 1)) {
            if (WordBefore(s_.Text, i))
                continue;
            const qsizetype header = RunEnd(i + 3);
            qsizetype end = -1;
            if (header == n && s_.Cut)
                end = n;
            else if (header - (i + 3) >= 5)
                end = Rest(header);
            if (end < 0)
                continue;
            m = {i, i, end, u"***"};
            return true;
        }
        return false;
    }

private:
    static bool IsBase64Url(char16_t c) { return IsAsciiLetterOrDigit(c) || c == u'_' || c == u'-'; }

    qsizetype RunEnd(qsizetype i)
    {
        if (runFrom_ <= i && i <= runEnd_)
            return runEnd_;
        runFrom_ = i;
        while (i < s_.Size() && IsBase64Url(s_[i]))
            ++i;
        runEnd_ = i;
        return i;
    }

    // After a header that ends at i: the token's end, or -1.
    qsizetype Rest(qsizetype i)
    {
        if (restFrom_ == i)
            return restEnd_;
        restFrom_ = i;
        restEnd_ = -1;
        const qsizetype n = s_.Size();
        if (!s_.Is(i, u'.'))
            return restEnd_;
        qsizetype payload = i + 1;
        while (payload < n && IsBase64Url(s_[payload]))
            ++payload;
        if (payload == n && s_.Cut) {
            restEnd_ = n;
        } else if (payload - (i + 1) >= 5 && s_.Is(payload, u'.')) {
            qsizetype end = payload + 1;
            while (end < n && IsBase64Url(s_[end]))
                ++end;
            restEnd_ = end;
        }
        return restEnd_;
    }

    const Scan& s_;
    qsizetype runFrom_ = -1;
    qsizetype runEnd_ = -2;
    qsizetype restFrom_ = -1;
    qsizetype restEnd_ = -1;
};

// Password in a URL's user part; the user name may be empty (redis://:secret@host).
//   (?<start>://[^/\s:@]*+:)[^@\s/]++@ -> ${start}***@
class UrlPassword {
public:
    explicit UrlPassword(const Scan& s) : s_(s) {}
    bool Next(qsizetype from, Match& m)
    {
        const qsizetype n = s_.Size();
        for (qsizetype i = s_.Text.indexOf(u"://", from); i >= 0; i = s_.Text.indexOf(u"://", i + 1)) {
            qsizetype user = i + 3;
            while (user < n && s_[user] != u'/' && s_[user] != u':' && s_[user] != u'@' && !IsSpace(s_[user]))
                ++user;
            if (!s_.Is(user, u':'))
                continue;
            qsizetype end = user + 1;
            while (end < n && s_[end] != u'@' && s_[end] != u'/' && !IsSpace(s_[end]))
                ++end;
            if (end == user + 1)
                continue;
            if (s_.Is(end, u'@')) {
                m = {i, user + 1, end + 1, u"***@"};
                return true;
            }
            if (end == n && s_.Cut) {
                m = {i, user + 1, n, u"***"};
                return true;
            }
        }
        return false;
    }

private:
    const Scan& s_;
};

// A name of a secret, as the key=value rule writes it: lower-case parts, between which
// one separator may stand.
struct SecretName {
    std::array<std::string_view, 3> Parts;
    bool HyphenSeparates = false; // besides white space and "_"

    // The end of the name written at i, or -1.
    qsizetype MatchAt(QStringView text, qsizetype i) const
    {
        for (std::size_t k = 0; k < Parts.size() && !Parts[k].empty(); ++k) {
            if (k > 0 && i < text.size() && Separates(text[i].unicode()))
                ++i;
            if (!NameAt(text, i, Parts[k].data(), qsizetype(Parts[k].size())))
                return -1;
            i += qsizetype(Parts[k].size());
        }
        return i;
    }
    // The start of the name written just before end, or -1.
    qsizetype MatchBefore(QStringView text, qsizetype end) const
    {
        std::size_t count = 0;
        while (count < Parts.size() && !Parts[count].empty())
            ++count;
        for (std::size_t k = count; k-- > 0;) {
            const qsizetype length = qsizetype(Parts[k].size());
            if (!NameAt(text, end - length, Parts[k].data(), length))
                return -1;
            end -= length;
            if (k > 0 && end > 0 && Separates(text[end - 1].unicode()))
                --end;
        }
        return end;
    }
    bool Separates(char16_t c) const { return IsSpace(c) || c == u'_' || (HyphenSeparates && c == u'-'); }
};

// password|passwd|pwd|account[\s_]?key|shared[\s_]?access[\s_]?key|shared[\s_]?access[\s_]?signature
// |client[\s_]?secret|access[\s_]?token|refresh[\s_]?token|id_token|api[\s_-]?key|token|secret
constexpr std::array<SecretName, 13> SecretNames = {{
    {{"password"}},
    {{"passwd"}},
    {{"pwd"}},
    {{"account", "key"}},
    {{"shared", "access", "key"}},
    {{"shared", "access", "signature"}},
    {{"client", "secret"}},
    {{"access", "token"}},
    {{"refresh", "token"}},
    {{"id_token"}},
    {{"api", "key"}, true},
    {{"token"}},
    {{"secret"}},
}};

// JSON member with a secret name and a string value. The name may be joined to a word
// before it (dbPassword, DB_PASSWORD, x-api-key); "value" counts alone.
//   "(?<key>value|[\w-]{0,40}?(?:password|passwd|pwd|secret|client_?secret|token|access_?token
//   |refresh_?token|id_token|api[-_]?key|authorization))"\s*+:\s*+"[^"\\]*+(?:\\.[^"\\]*+)*+"
//   (ignoring case) -> "${key}":"***"
class JsonSecret {
public:
    explicit JsonSecret(const Scan& s) : s_(s) {}
    bool Next(qsizetype from, Match& m)
    {
        for (qsizetype i = s_.Text.indexOf(u'"', from); i >= 0; i = s_.Text.indexOf(u'"', i + 1)) {
            const qsizetype keyEnd = KeyEnd(i + 1);
            if (keyEnd < 0)
                continue;
            qsizetype j = SkipSpace(s_.Text, keyEnd + 1);
            if (!s_.Is(j, u':'))
                continue;
            j = SkipSpace(s_.Text, j + 1);
            if (!s_.Is(j, u'"'))
                continue;
            const StringEnd end = EndOfString(j + 1);
            if (end.At < 0)
                continue;
            m = {i, keyEnd, end.At, end.Closed ? u"\":\"***\"" : u"\":\"***"};
            return true;
        }
        return false;
    }

private:
    // The closing quote of a member name that names a secret, from just after its
    // opening quote; -1 when the name is no such name. Names are short: a longer run
    // is given up early.
    qsizetype KeyEnd(qsizetype i) const
    {
        constexpr int MostCodePoints = 40 + 13;
        int codePoints = 0;
        qsizetype k = i;
        while (k < s_.Size() && s_[k] != u'"') {
            const CodePoint c = At(s_.Text, k);
            if ((!IsWord(c.Value) && c.Value != u'-') || ++codePoints > MostCodePoints)
                return -1;
            k += c.Units;
        }
        if (k >= s_.Size())
            return -1;
        const QStringView key = s_.Text.mid(i, k - i);
        if (key.size() == 5 && NameAt(key, 0, "value"))
            return k;
        static constexpr std::string_view names[] = {"password", "passwd", "pwd", "secret", "client_secret", "clientsecret",
            "token", "access_token", "accesstoken", "refresh_token", "refreshtoken", "id_token", "api-key", "api_key", "apikey",
            "authorization"};
        for (const std::string_view name : names) {
            const qsizetype length = qsizetype(name.size());
            if (codePoints - length <= 40 && NameAt(key, key.size() - length, name.data(), length))
                return k;
        }
        return -1;
    }

    struct StringEnd {
        qsizetype At = -1; // after the closing quote; n when the text is cut inside the string; -1
        bool Closed = false;
    };

    // The end of the string value that starts at i. A string that never closes fails at
    // the same place for every later value inside it (each of their opening quotes was
    // escaped, so they resume in step with it): that place is remembered.
    StringEnd EndOfString(qsizetype i)
    {
        const qsizetype n = s_.Size();
        const auto failed = [&] { return StringEnd{failAtEnd_ && s_.Cut ? n : -1, false}; };
        if (failFrom_ >= 0 && i - 1 >= failFrom_ && i - 1 < failAt_)
            return failed();
        const qsizetype start = i;
        for (;;) {
            while (i < n && s_[i] != u'"' && s_[i] != u'\\')
                ++i;
            if (i < n && s_[i] == u'"')
                return {i + 1, true};
            // The end of the text, or an escape of a line feed (a dot, which does not
            // take one) or of nothing.
            if (i + 1 >= n || s_[i + 1] == u'\n') {
                failFrom_ = start;
                failAt_ = i;
                failAtEnd_ = i + 1 >= n;
                return failed();
            }
            i += 2;
        }
    }

    const Scan& s_;
    qsizetype failFrom_ = -1;
    qsizetype failAt_ = -1;
    bool failAtEnd_ = false;
};

// key=value pair as in connection strings, URL queries, environment files and T-SQL
// (PASSWORD = N'...'). The name may be joined to a word before it (DB_PASSWORD=,
// adminPassword=, @password =); "sig" and "code" count alone. "key: value" counts only
// where a name stands at the start of a line or right after a delimiter, joined to what
// comes before it by "_" or "-" at most (x-api-key:, SQL_SA_PASSWORD:), so that a
// sentence ("could not give a token: the reason"), an error code
// ("InvalidAuthenticationToken: ...") or a column called Secret keeps its text. The value:
// - after "?" or "&" (a URL query), up to the next "&", blank or "#";
// - a T-SQL Unicode literal N'...' or the ODBC form {encrypt N'...'}, alone;
// - otherwise a text quoted with " or ' (a quote inside doubled, as connection strings
//   and T-SQL write it) and anything that still follows before ";", or an unquoted value
//   up to ";" or the line end, blanks, "&" and "," included.
//   (?<key>(?:(?<=(?<query>[?&])))?(?<!\w)(?:\w{0,40}?NAME|sig|code)\s*+=
//          |(?<![^\r\n{(\[,;|"'])[ \t]*+(?:[\p{L}\p{M}\p{Nd}]++[_-]){0,8}NAME\s*+:)\s*+)
//   (?(<query>)[^&\s#"']*+|(?:TSQL|(?:"[^"]*+(?:""[^"]*+)*+"|'[^']*+(?:''[^']*+)*+')?[^;\r\n]*+))
//   (ignoring case) -> ${key}***
// The "=" form is found from its "=" back to its name; the ":" form from the delimiter
// before it. Both keep the next match they found until the text passes it.
class KeyValueSecret {
public:
    explicit KeyValueSecret(const Scan& s) : s_(s) {}
    bool Next(qsizetype from, Match& m)
    {
        if (!equals_.Done && equals_.Start < from)
            FindEquals(from);
        if (!colon_.Done && colon_.Start < from)
            FindColon(from);
        const Key* key = nullptr;
        if (!equals_.Done)
            key = &equals_;
        if (!colon_.Done && (!key || colon_.Start < key->Start))
            key = &colon_;
        if (!key)
            return false;
        m = {key->Start, key->End, ValueEnd(key->End, key->Query, key->InBlockComment), u"***"};
        return true;
    }

private:
    struct Key {
        bool Done = false;
        qsizetype Start = -1;
        qsizetype End = -1; // after the separator and the blanks that follow it
        bool Query = false;
        qsizetype Resume = 0; // where to look again
        bool InBlockComment = false; // the key follows "/*": its value stops before "*/"
    };

    // The first key of the "=" form that starts at or after from.
    void FindEquals(qsizetype from)
    {
        for (qsizetype q = s_.Text.indexOf(u'=', std::max(from, equals_.Resume)); q >= 0; q = s_.Text.indexOf(u'=', q + 1)) {
            qsizetype nameEnd = q;
            while (nameEnd > 0 && IsSpace(s_[nameEnd - 1]))
                --nameEnd;
            // Every name ends in one of these letters.
            if (nameEnd == 0 || s_[nameEnd - 1] >= 0x80 || !std::strchr("dyetng", char(s_[nameEnd - 1] | 0x20)))
                continue;
            qsizetype start = -1;
            for (const SecretName& name : SecretNames) {
                const qsizetype at = name.MatchBefore(s_.Text, nameEnd);
                if (at < 0)
                    continue;
                // The name may follow up to 40 word characters, from where a word starts.
                qsizetype p = at;
                int count = 0;
                while (p > 0 && count <= 40) {
                    const CodePoint c = Before(s_.Text, p);
                    if (!IsWord(c.Value))
                        break;
                    p -= c.Units;
                    ++count;
                }
                if (count <= 40 && p >= from && (start < 0 || p < start))
                    start = p;
            }
            for (const std::string_view alone : {std::string_view("sig"), std::string_view("code")}) {
                const qsizetype at = nameEnd - qsizetype(alone.size());
                if (NameAt(s_.Text, at, alone.data(), qsizetype(alone.size())) && at >= from && !WordBefore(s_.Text, at)
                    && (start < 0 || at < start))
                    start = at;
            }
            if (start < 0)
                continue;
            equals_ = {false, start, SkipSpace(s_.Text, q + 1), start > 0 && (s_[start - 1] == u'?' || s_[start - 1] == u'&'), q, false};
            return;
        }
        equals_.Done = true;
    }

    static bool IsDelimiter(char16_t c)
    {
        switch (c) {
        case u'\r': case u'\n': case u'{': case u'(': case u'[': case u',': case u';': case u'|': case u'"': case u'\'':
            return true;
        default:
            return false;
        }
    }

    // The first key of the ":" form that starts at or after from.
    void FindColon(qsizetype from)
    {
        const qsizetype n = s_.Size();
        for (qsizetype p = std::max(from, colon_.Resume); p <= n; ++p) {
            // A T-SQL comment opens a line of its own too: "-- password: x", "/* pwd: x */".
            const bool blockComment = p >= 2 && s_[p - 2] == u'/' && s_[p - 1] == u'*';
            const bool lineComment = p >= 2 && s_[p - 2] == u'-' && s_[p - 1] == u'-';
            if (p > 0 && !IsDelimiter(s_[p - 1]) && !blockComment && !lineComment)
                continue;
            const qsizetype end = ColonKeyEnd(p);
            if (end < 0)
                continue;
            colon_ = {false, p, end, false, p, blockComment};
            return;
        }
        colon_.Done = true;
    }

    // After the ":" and its blanks of a key of the ":" form that starts at p, or -1.
    qsizetype ColonKeyEnd(qsizetype p) const
    {
        const qsizetype n = s_.Size();
        qsizetype i = p;
        while (i < n && (s_[i] == u' ' || s_[i] == u'\t'))
            ++i;
        // Up to eight words, each joined to the next by "_" or "-", may come first; the
        // most of them that lets the name follow is taken.
        std::array<qsizetype, 9> starts{i};
        int words = 0;
        while (words < 8) {
            qsizetype k = starts[std::size_t(words)];
            while (k < n) {
                const CodePoint c = At(s_.Text, k);
                if (!IsLetterMarkDigit(c.Value))
                    break;
                k += c.Units;
            }
            if (k == starts[std::size_t(words)] || k >= n || (s_[k] != u'_' && s_[k] != u'-'))
                break;
            starts[std::size_t(++words)] = k + 1;
        }
        for (int w = words; w >= 0; --w) {
            // Every name starts with one of these letters.
            const qsizetype at = starts[std::size_t(w)];
            if (at >= n || (s_[at] != 0x017F && (s_[at] >= 0x80 || !std::strchr("pascrit", char(s_[at] | 0x20)))))
                continue;
            for (const SecretName& name : SecretNames) {
                const qsizetype nameEnd = name.MatchAt(s_.Text, starts[std::size_t(w)]);
                if (nameEnd < 0)
                    continue;
                const qsizetype colon = SkipSpace(s_.Text, nameEnd);
                if (s_.Is(colon, u':'))
                    return SkipSpace(s_.Text, colon + 1);
            }
        }
        return -1;
    }

    qsizetype ValueEnd(qsizetype v, bool query, bool inBlockComment) const
    {
        const qsizetype n = s_.Size();
        if (query) {
            while (v < n && s_[v] != u'&' && s_[v] != u'#' && s_[v] != u'"' && s_[v] != u'\'' && !IsSpace(s_[v]))
                ++v;
            return v;
        }
        if (const auto end = TsqlSecretEnd(s_, v))
            return *end;
        qsizetype rest = v;
        if (v < n && (s_[v] == u'"' || s_[v] == u'\'')) {
            if (const auto end = LiteralEnd(s_, v + 1, s_[v]))
                rest = *end;
            else if (s_.Cut)
                return n;
        }
        while (rest < n && s_[rest] != u';' && s_[rest] != u'\r' && s_[rest] != u'\n') {
            if (inBlockComment && s_[rest] == u'*' && s_.Is(rest + 1, u'/')) {
                // The comment's close and the blanks before it stay.
                while (rest > v && IsSpace(s_[rest - 1]))
                    --rest;
                return rest;
            }
            ++rest;
        }
        return rest;
    }

    const Scan& s_;
    Key equals_;
    Key colon_;
};

// The next "]" at or after a place, remembered: a name in brackets that never closes
// would otherwise send every later call to the end of the text.
class NextBracket {
public:
    qsizetype From(QStringView text, qsizetype i)
    {
        if (from_ < 0 || i < from_ || (at_ >= 0 && i > at_)) {
            from_ = i;
            at_ = text.indexOf(u']', i);
        }
        return at_;
    }

private:
    qsizetype from_ = -1;
    qsizetype at_ = -1;
};

// sp_setapprole's password given by position, after the role: the literal (or its
// {encrypt N'...'} form) goes, the call and the role stay.
//   (?<call>(?<!\w)sp_setapprole\]?+\s++(?:N?+'[^']*+(?:''[^']*+)*+'|@?+\w++|\[[^\]]*+\])\s*+,\s*+)
//   (?:TSQL|'[^']*+(?:''[^']*+)*+')   (ignoring case) -> ${call}***
class AppRolePassword {
public:
    explicit AppRolePassword(const Scan& s) : s_(s) {}
    bool Next(qsizetype from, Match& m)
    {
        const qsizetype n = s_.Size();
        for (qsizetype i = NextWordNamed(s_, from, "sp_setapprole"); i >= 0; i = NextWordNamed(s_, i + 1, "sp_setapprole")) {
            qsizetype j = i + 13;
            if (s_.Is(j, u']'))
                ++j;
            if (j >= n || !IsSpace(s_[j]))
                continue;
            j = SkipSpace(s_.Text, j);
            const qsizetype role = RoleEnd(j);
            if (role < 0)
                continue;
            qsizetype k = SkipSpace(s_.Text, role);
            if (!s_.Is(k, u','))
                continue;
            k = SkipSpace(s_.Text, k + 1);
            std::optional<qsizetype> end = TsqlSecretEnd(s_, k);
            if (!end && s_.Is(k, u'\'')) {
                end = LiteralEnd(s_, k + 1, u'\'');
                if (!end && s_.Cut)
                    end = n;
            }
            if (!end)
                continue;
            m = {i, k, *end, u"***"};
            return true;
        }
        return false;
    }

private:
    qsizetype RoleEnd(qsizetype j)
    {
        const qsizetype n = s_.Size();
        qsizetype a = j;
        if (a < n && (s_[a] | 0x20) == u'n')
            ++a;
        if (s_.Is(a, u'\''))
            if (const auto end = LiteralEnd(s_, a + 1, u'\''))
                return *end;
        qsizetype b = j;
        if (s_.Is(b, u'@'))
            ++b;
        const qsizetype word = WordRunEnd(s_.Text, b);
        if (word > b)
            return word;
        if (s_.Is(j, u'[')) {
            const qsizetype close = bracket_.From(s_.Text, j + 1);
            if (close >= 0)
                return close + 1;
        }
        return -1;
    }

    const Scan& s_;
    NextBracket bracket_;
};

// A string literal as a secret's value: N'...', '...' or the {encrypt N'...'} form. Its
// end; the end of the text when it never closes (T-SQL reads the rest as the string, so
// the rest goes with it); none when no literal starts at i.
std::optional<qsizetype> SecretLiteralEnd(const Scan& s, qsizetype i)
{
    if (const auto end = TsqlSecretEnd(s, i))
        return end;
    if (i < s.Size() && (s[i] | 0x20) == u'n' && s.Is(i + 1, u'\''))
        return s.Size(); // an N'...' that never closes
    if (s.Is(i, u'{'))
        return NameAt(s.Text, SkipSpace(s.Text, i + 1), "encrypt") ? std::optional(s.Size()) : std::nullopt;
    if (!s.Is(i, u'\''))
        return std::nullopt;
    return LiteralEnd(s, i + 1, u'\'').value_or(s.Size());
}

// Matches a rule found ahead of where the replacement stands, handed out in order.
class Pending {
public:
    bool Take(qsizetype from, Match& m)
    {
        while (next_ < matches_.size() && matches_[next_].Start < from)
            ++next_;
        if (next_ == matches_.size())
            return false;
        m = matches_[next_++];
        return true;
    }
    void Add(const Match& m)
    {
        if (next_ == matches_.size()) {
            matches_.clear();
            next_ = 0;
        }
        matches_.push_back(m);
    }

private:
    std::vector<Match> matches_;
    std::size_t next_ = 0;
};

// A password T-SQL passes by position: the literal at one of the argument places goes,
// the call and its other arguments stay. A procedure's arguments follow its name after a
// blank, a function's in parentheses.
//   sp_addlinkedsrvlogin (5th: rmtpassword), sp_addlogin (2nd: passwd), sp_password (1st,
//   2nd: old and new), EncryptByPassPhrase, DecryptByPassPhrase, PWDCOMPARE (1st)
class PositionalPassword {
public:
    explicit PositionalPassword(const Scan& s) : s_(s) {}
    bool Next(qsizetype from, Match& m)
    {
        const qsizetype n = s_.Size();
        for (;;) {
            if (pending_.Take(from, m))
                return true;
            if (search_ < from)
                search_ = from;
            if (search_ >= n)
                return false;
            search_ = Call(search_);
        }
    }

private:
    struct Routine {
        std::string_view Name;
        bool Function;
        std::array<int, 2> Secret; // argument places, -1 for none
    };
    static constexpr std::array<Routine, 6> Routines = {{
        {"sp_addlinkedsrvlogin", false, {4, -1}},
        {"sp_addlogin", false, {1, -1}},
        {"sp_password", false, {0, 1}},
        {"encryptbypassphrase", true, {0, -1}},
        {"decryptbypassphrase", true, {0, -1}},
        {"pwdcompare", true, {0, -1}},
    }};

    // Reads the call that starts at i, if one does, into the pending matches; where to
    // look for the next one.
    qsizetype Call(qsizetype i)
    {
        const qsizetype n = s_.Size();
        const char16_t first = s_[i];
        if (first >= 0x80 ? first != 0x017F : !std::strchr("sSdDeEpP", char(first)))
            return i + 1;
        if (WordBefore(s_.Text, i))
            return i + 1;
        for (const Routine& routine : Routines) {
            const qsizetype length = qsizetype(routine.Name.size());
            if (!NameAt(s_.Text, i, routine.Name.data(), length))
                continue;
            qsizetype j = i + length;
            if (s_.Is(j, u']'))
                ++j;
            if (j < n && IsWord(At(s_.Text, j).Value))
                return i + 1;
            if (routine.Function) {
                j = SkipSpace(s_.Text, j);
                if (!s_.Is(j, u'('))
                    return i + 1;
                ++j;
            } else if (j >= n || !IsSpace(s_[j])) {
                return i + 1;
            }
            return Arguments(j, routine);
        }
        return i + 1;
    }

    // Reads the arguments from j up to the last secret place; where the call's reading ended.
    qsizetype Arguments(qsizetype j, const Routine& routine)
    {
        const int last = std::max(routine.Secret[0], routine.Secret[1]);
        for (int place = 0; place <= last; ++place) {
            j = SkipSpace(s_.Text, j);
            const bool secret = place == routine.Secret[0] || place == routine.Secret[1];
            const std::optional<qsizetype> literal = SecretLiteralEnd(s_, j);
            qsizetype end = -1;
            if (literal) {
                end = *literal;
                if (secret)
                    pending_.Add({j, j, end, u"***"});
            } else {
                end = OtherArgumentEnd(j);
                if (end < 0)
                    return j;
            }
            j = SkipSpace(s_.Text, end);
            if (!s_.Is(j, u','))
                return j;
            ++j;
        }
        return j;
    }

    // The end of an argument that is not a literal (a variable, NULL, DEFAULT, a number, a
    // name in brackets), or -1.
    qsizetype OtherArgumentEnd(qsizetype j)
    {
        qsizetype b = j;
        if (s_.Is(b, u'@') || s_.Is(b, u'-'))
            ++b;
        const qsizetype word = WordRunEnd(s_.Text, b);
        if (word > b)
            return word;
        if (s_.Is(j, u'[')) {
            const qsizetype close = bracket_.From(s_.Text, j + 1);
            return close < 0 ? -1 : close + 1;
        }
        return -1;
    }

    const Scan& s_;
    Pending pending_;
    qsizetype search_ = 0;
    NextBracket bracket_;
};

// A variable with a secret's name declared with a literal: the literal goes.
//   DECLARE @password varchar(50) = 'S3cr3t', @apiKey AS nvarchar(max) = N'...'
//   @\w*NAME\s+(?:AS\s+)?\w+(?:\s*\([\s\w,]{1,20}\))?\s*=\s*LITERAL   (ignoring case) -> ***
class SecretVariable {
public:
    explicit SecretVariable(const Scan& s) : s_(s) {}
    bool Next(qsizetype from, Match& m)
    {
        const qsizetype n = s_.Size();
        for (qsizetype at = s_.Text.indexOf(u'@', from); at >= 0 && at < n; at = s_.Text.indexOf(u'@', at + 1)) {
            const qsizetype nameEnd = WordRunEnd(s_.Text, at + 1);
            if (nameEnd == at + 1)
                continue;
            bool named = false;
            for (const SecretName& name : SecretNames)
                named = named || name.MatchBefore(s_.Text, nameEnd) > at;
            if (!named || nameEnd >= n || !IsSpace(s_[nameEnd]))
                continue;
            qsizetype j = SkipSpace(s_.Text, nameEnd);
            if (NameAt(s_.Text, j, "as") && j + 2 < n && IsSpace(s_[j + 2]))
                j = SkipSpace(s_.Text, j + 2);
            const qsizetype type = WordRunEnd(s_.Text, j);
            if (type == j)
                continue;
            j = SkipSpace(s_.Text, type);
            if (s_.Is(j, u'(')) {
                qsizetype k = j + 1;
                while (k < n && k - j <= 20 && (s_[k] == u',' || IsSpace(s_[k]) || IsWord(s_[k])))
                    ++k;
                if (!s_.Is(k, u')'))
                    continue;
                j = SkipSpace(s_.Text, k + 1);
            }
            if (!s_.Is(j, u'='))
                continue;
            j = SkipSpace(s_.Text, j + 1);
            const std::optional<qsizetype> end = SecretLiteralEnd(s_, j);
            if (!end)
                continue;
            m = {j, j, *end, u"***"};
            return true;
        }
        return false;
    }

private:
    const Scan& s_;
};

// The password that a command line run by xp_cmdshell gives sqlcmd, bcp or osql: the
// word after "-P" (or after "-P" with no blank) inside the command's literal goes.
//   xp_cmdshell\s*\(?\s*N?'...(?<=\s|')-P\s*(?:"[^"]*"|[^\s']+)...'   -> -P ***
class CommandLinePassword {
public:
    explicit CommandLinePassword(const Scan& s) : s_(s) {}
    bool Next(qsizetype from, Match& m)
    {
        for (;;) {
            if (pending_.Take(from, m))
                return true;
            if (search_ < from)
                search_ = from;
            const qsizetype call = FindCall(search_);
            if (call < 0)
                return false;
            search_ = Command(call);
        }
    }

private:
    qsizetype FindCall(qsizetype i) const
    {
        constexpr qsizetype Length = 11;
        for (i = NextWordNamed(s_, i, "xp_cmdshell"); i >= 0; i = NextWordNamed(s_, i + 1, "xp_cmdshell"))
            if (i + Length >= s_.Size() || !IsWord(At(s_.Text, i + Length).Value))
                return i;
        return -1;
    }

    // Reads the command literal after the call at i; where to look for the next call.
    qsizetype Command(qsizetype i)
    {
        const qsizetype n = s_.Size();
        qsizetype j = i + 11;
        if (s_.Is(j, u']'))
            ++j;
        j = SkipSpace(s_.Text, j);
        if (s_.Is(j, u'('))
            j = SkipSpace(s_.Text, j + 1);
        if (j < n && (s_[j] | 0x20) == u'n' && s_.Is(j + 1, u'\''))
            ++j;
        if (!s_.Is(j, u'\''))
            return i + 1;
        const qsizetype end = LiteralEnd(s_, j + 1, u'\'').value_or(n);
        for (qsizetype k = j + 1; k + 1 < end; ++k) {
            if (s_[k] != u'-' || s_[k + 1] != u'P' || !(IsSpace(s_[k - 1]) || s_[k - 1] == u'\''))
                continue;
            qsizetype v = k + 2;
            while (v < end && (s_[v] == u' ' || s_[v] == u'\t'))
                ++v;
            qsizetype w = v;
            if (s_.Is(w, u'"')) {
                ++w;
                while (w < end && s_[w] != u'"')
                    ++w;
                w = std::min(w + 1, end);
            } else {
                while (w < end && !IsSpace(s_[w]) && s_[w] != u'\'')
                    ++w;
            }
            if (w == v)
                continue;
            pending_.Add({v, v, w, u"***"});
            k = w - 1;
        }
        return end;
    }

    const Scan& s_;
    Pending pending_;
    qsizetype search_ = 0;
};

// ---- the rules of WithoutSqlValues ----------------------------------------------------

// A row value SQL Server quotes between fixed opening and closing words. The dot of
// these rules crosses line ends and is greedy, so a match runs from the first opening to
// the last closing of the whole text: each rule matches once at most.
//   The duplicate key value is \(.*\)\.              -> The duplicate key value is (...).
//   Truncated value: '.*'\.                          -> Truncated value: '...'.
//   converting the (?<type>\w++) value '.*' to       -> converting the ${type} value '...' to
class SqlValue {
public:
    SqlValue(const Scan& s, QStringView opening, QStringView afterWord, QStringView closing, const char16_t* tail,
        const char16_t* cutTail)
        : s_(s), opening_(opening), afterWord_(afterWord), closing_(closing), tail_(tail), cutTail_(cutTail)
    {
    }
    bool Next(qsizetype from, Match& m)
    {
        for (qsizetype i = s_.Text.indexOf(opening_, from); i >= 0; i = s_.Text.indexOf(opening_, i + 1)) {
            qsizetype keep = i + opening_.size();
            qsizetype valueStart = keep;
            if (!afterWord_.isEmpty()) {
                const qsizetype word = WordRunEnd(s_.Text, keep);
                if (word == keep || !s_.Text.mid(word).startsWith(afterWord_))
                    continue;
                keep = word;
                valueStart = word + afterWord_.size();
            } else {
                keep = i;
            }
            const qsizetype close = s_.Text.lastIndexOf(closing_);
            if (close >= valueStart) {
                m = {i, keep, close + closing_.size(), tail_};
                return true;
            }
            if (s_.Cut) {
                m = {i, keep, s_.Size(), cutTail_};
                return true;
            }
            return false;
        }
        return false;
    }

private:
    const Scan& s_;
    QStringView opening_;
    QStringView afterWord_;
    QStringView closing_;
    const char16_t* tail_;
    const char16_t* cutTail_;
};

// One replace-all of one rule, left to right, matches not overlapping.
template <typename Rule>
QString ReplaceAll(const QString& text, bool cut, auto&&... arguments)
{
    const Scan scan{QStringView(text), cut};
    Rule rule(scan, arguments...);
    Match match;
    QString out;
    qsizetype position = 0;
    bool replacedAny = false;
    while (position < text.size() && rule.Next(position, match)) {
        if (!replacedAny) {
            out.reserve(text.size());
            replacedAny = true;
        }
        out += QStringView(text).mid(position, match.Start - position);
        out += QStringView(text).mid(match.Start, match.Keep - match.Start);
        out += QStringView(match.Tail);
        position = match.End;
    }
    if (!replacedAny)
        return text;
    out += QStringView(text).mid(position);
    return out;
}

QString SqlValues(QString text, bool cut)
{
    text = ReplaceAll<SqlValue>(text, cut, QStringView(u"The duplicate key value is ("), QStringView(), QStringView(u")."),
        u"The duplicate key value is (...).", u"The duplicate key value is (");
    text = ReplaceAll<SqlValue>(text, cut, QStringView(u"Truncated value: '"), QStringView(), QStringView(u"'."),
        u"Truncated value: '...'.", u"Truncated value: '");
    text = ReplaceAll<SqlValue>(text, cut, QStringView(u"converting the "), QStringView(u" value '"), QStringView(u"' to"),
        u" value '...' to", u" value '");
    return text;
}

QString Secrets(QString text, bool cut)
{
    // The order matters: a header's value goes before the bearer rule sees it, a JSON
    // member before the key=value rule.
    text = ReplaceAll<AuthorizationHeader>(text, cut);
    text = ReplaceAll<BearerToken>(text, cut);
    text = ReplaceAll<WebToken>(text, cut);
    text = ReplaceAll<UrlPassword>(text, cut);
    text = ReplaceAll<JsonSecret>(text, cut);
    text = ReplaceAll<KeyValueSecret>(text, cut);
    text = ReplaceAll<AppRolePassword>(text, cut);
    text = ReplaceAll<PositionalPassword>(text, cut);
    text = ReplaceAll<SecretVariable>(text, cut);
    text = ReplaceAll<CommandLinePassword>(text, cut);
    return SqlValues(std::move(text), cut);
}

} // namespace

QString SecretScrubber::Scrub(const OptionalText& text)
{
    if (IsNullOrEmpty(text))
        return QString();
    return Secrets(*text, false);
}

QString SecretScrubber::WithoutSqlValues(const QString& text)
{
    return SqlValues(text, false);
}

QString SecretScrubber::ScrubShort(QStringView text, qsizetype length)
{
    if (text.size() <= length)
        return Secrets(text.toString(), false);
    qsizetype cut = std::max<qsizetype>(length, 0);
    // Never half a surrogate pair.
    if (cut > 0 && text[cut - 1].isHighSurrogate())
        --cut;
    return Secrets(text.left(cut).toString(), true) + QStringLiteral("...");
}

} // namespace Tarnwick::Core::Diagnostics
