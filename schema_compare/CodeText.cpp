#include "schema_compare/CodeText.h"

#include "core/Exception.h"
#include "core/Text.h"

namespace Tarnwick::SchemaCompare {

namespace {

using Kind = CodeText::TokenKind;

// Walks a text token by token without building a list: the comparison key and
// FirstWord only need where each token ends.
class Scanner {
public:
    explicit Scanner(QStringView text)
        : p_(text.data())
        , n_(text.size())
    {
    }

    bool AtEnd() const noexcept { return pos_ >= n_; }
    qsizetype Position() const noexcept { return pos_; }
    void Seek(qsizetype pos) noexcept { pos_ = pos; }

    // Cuts the next token; returns its kind and sets [start, end).
    Kind Next(qsizetype& start, qsizetype& end)
    {
        start = pos_;
        const QChar c = p_[pos_];
        const bool hasNext = pos_ + 1 < n_;
        const QChar next = hasNext ? p_[pos_ + 1] : QChar();
        Kind kind;
        if (c.isSpace()) {
            qsizetype i = pos_ + 1;
            while (i < n_ && p_[i].isSpace())
                ++i;
            end = i;
            kind = Kind::Space;
        } else if (c == u'-' && hasNext && next == u'-') {
            qsizetype i = pos_;
            while (i < n_ && p_[i] != u'\n')
                ++i;
            end = i;
            kind = Kind::Comment;
        } else if (c == u'/' && hasNext && next == u'*') {
            end = CommentEnd(pos_);
            kind = Kind::Comment;
        } else if (c == u'\'') {
            end = QuoteEnd(pos_, u'\'');
            kind = Kind::String;
        } else if ((c == u'N' || c == u'n') && hasNext && next == u'\'') {
            end = QuoteEnd(pos_ + 1, u'\'');
            kind = Kind::String;
        } else if (c == u'[') {
            end = QuoteEnd(pos_, u']');
            kind = Kind::Quoted;
        } else if (c == u'"') {
            end = QuoteEnd(pos_, u'"');
            kind = Kind::Quoted;
        } else if (CodeText::IsWordCharacter(c)) {
            qsizetype i = pos_ + 1;
            while (i < n_ && CodeText::IsWordCharacter(p_[i]))
                ++i;
            end = i;
            kind = Kind::Word;
        } else {
            end = pos_ + 1;
            kind = Kind::Symbol;
        }
        pos_ = end;
        return kind;
    }

private:
    // A doubled closing character is an escaped one; a run never closed ends with
    // the text.
    qsizetype QuoteEnd(qsizetype open, char16_t close) const noexcept
    {
        qsizetype i = open + 1;
        while (i < n_) {
            if (p_[i] == close) {
                if (i + 1 < n_ && p_[i + 1] == close) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return n_;
    }

    // Block comments nest: the comment ends only where the outermost one closes.
    qsizetype CommentEnd(qsizetype open) const noexcept
    {
        int depth = 0;
        qsizetype i = open;
        while (i < n_) {
            if (p_[i] == u'/' && i + 1 < n_ && p_[i + 1] == u'*') {
                ++depth;
                i += 2;
            } else if (p_[i] == u'*' && i + 1 < n_ && p_[i + 1] == u'/') {
                if (depth == 1)
                    return i + 2;
                --depth;
                i += 2;
            } else {
                ++i;
            }
        }
        return n_;
    }

    const QChar* p_;
    qsizetype n_;
    qsizetype pos_ = 0;
};

void AppendUpper(QString& out, QStringView text)
{
    const qsizetype at = out.size();
    out.append(text);
    char16_t* d = reinterpret_cast<char16_t*>(out.data()) + at;
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        d[i] = Core::OrdinalIgnoreCase::Fold(d[i]);
}

void AppendCased(QString& out, QStringView text, bool upper)
{
    if (upper)
        AppendUpper(out, text);
    else
        out.append(text);
}

// The comment's pieces between white space, joined by single spaces.
void AppendCollapsed(QString& out, QStringView comment, bool upper)
{
    bool first = true;
    qsizetype i = 0;
    const qsizetype n = comment.size();
    while (i < n) {
        while (i < n && comment[i].isSpace())
            ++i;
        if (i >= n)
            break;
        qsizetype j = i;
        while (j < n && !comment[j].isSpace())
            ++j;
        if (!first)
            out.append(u' ');
        first = false;
        AppendCased(out, comment.mid(i, j - i), upper);
        i = j;
    }
}

bool IsUnbracketable(QStringView quoted)
{
    return quoted.size() >= 2 && quoted.front() == u'[' && quoted.back() == u']'
        && CodeText::IsPlainName(quoted.mid(1, quoted.size() - 2));
}

} // namespace

bool CodeText::IsWordCharacter(QChar c) noexcept
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'@' || u == u'#' || u == u'$';
    return Core::IsLetterOrDecimalDigit(c);
}

bool CodeText::IsPlainName(QStringView name)
{
    if (name.isEmpty() || name.front().category() == QChar::Number_DecimalDigit || name.front() == u'$')
        return false;
    for (QChar c : name)
        if (!IsWordCharacter(c))
            return false;
    return true;
}

QList<CodeText::Token> CodeText::Read(QStringView text)
{
    return ReadHead(text, -1);
}

QList<CodeText::Token> CodeText::ReadHead(QStringView text, qsizetype count)
{
    QList<Token> tokens;
    Scanner scanner(text);
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype significant = 0;
    while (!scanner.AtEnd() && (count < 0 || significant < count)) {
        const TokenKind kind = scanner.Next(start, end);
        tokens.append(Token{kind, text.mid(start, end - start).toString()});
        if (kind != TokenKind::Space && kind != TokenKind::Comment)
            ++significant;
    }
    return tokens;
}

QString CodeText::Key(QStringView text, const SchemaCompareOptions& options)
{
    QString out;
    out.reserve(text.size());
    Scanner scanner(text);
    qsizetype start = 0;
    qsizetype end = 0;
    while (!scanner.AtEnd()) {
        const TokenKind kind = scanner.Next(start, end);
        const QStringView token = text.mid(start, end - start);
        if (kind == TokenKind::Comment && options.IgnoreComments)
            continue;
        if (kind == TokenKind::Space) {
            if (!options.IgnoreWhiteSpace)
                out.append(token);
            continue;
        }
        const bool unbracket = kind == TokenKind::Quoted && options.IgnoreBrackets && IsUnbracketable(token);
        const QStringView shape = unbracket ? token.mid(1, token.size() - 2) : token;
        if (options.IgnoreWhiteSpace) {
            if (!out.isEmpty())
                out.append(u' ');
        } else if (!out.isEmpty() && IsWordCharacter(out.back()) && IsWordCharacter(shape.front())) {
            // A dropped comment or a pair of dropped brackets must not glue two words
            // into one: «a/*x*/b» is not «ab». T-SQL reads the gap as a space.
            out.append(u' ');
        }
        switch (kind) {
        case TokenKind::String:
        case TokenKind::Symbol:
            out.append(shape);
            break;
        case TokenKind::Comment:
            if (options.IgnoreWhiteSpace) {
                AppendCollapsed(out, shape, options.IgnoreCase);
                // A line comment ends at a line break, and that break stays in the key:
                // otherwise code moved into the comment would read like live code.
                if (shape.startsWith(u"--"))
                    out.append(u'\n');
            } else {
                AppendCased(out, shape, options.IgnoreCase);
            }
            break;
        case TokenKind::Quoted:
        case TokenKind::Word:
            AppendCased(out, shape, options.IgnoreCase);
            break;
        case TokenKind::Space:
            break;
        }
    }
    return out;
}

bool CodeText::Same(const Core::OptionalText& a, const Core::OptionalText& b, const SchemaCompareOptions& options)
{
    if (!a || !b)
        return !a && !b;
    // Equal texts have equal keys; most compared texts are equal, so skip the keys.
    if (*a == *b)
        return true;
    return Key(*a, options) == Key(*b, options);
}

qsizetype CodeText::FirstWord(QStringView text, qsizetype start)
{
    if (start < 0)
        throw Core::ArgumentException(QStringLiteral("start"), QStringLiteral("The start position is negative."));
    Scanner scanner(text);
    scanner.Seek(start);
    qsizetype from = 0;
    qsizetype end = 0;
    while (!scanner.AtEnd()) {
        const TokenKind kind = scanner.Next(from, end);
        if (kind == TokenKind::Space || kind == TokenKind::Comment)
            continue;
        return kind == TokenKind::Word ? from : -1;
    }
    return -1;
}

QString CodeText::Token::ToString() const
{
    return Core::RecordText(u"Token").Add(u"Kind", SchemaCompare::ToString(Kind)).Add(u"Text", Text).ToString();
}

QString ToString(CodeText::TokenKind kind)
{
    switch (kind) {
    case CodeText::TokenKind::Space: return QStringLiteral("Space");
    case CodeText::TokenKind::Comment: return QStringLiteral("Comment");
    case CodeText::TokenKind::String: return QStringLiteral("String");
    case CodeText::TokenKind::Quoted: return QStringLiteral("Quoted");
    case CodeText::TokenKind::Word: return QStringLiteral("Word");
    case CodeText::TokenKind::Symbol: return QStringLiteral("Symbol");
    }
    return QString::number(static_cast<std::int32_t>(kind));
}

const QRegularExpression& SystemName::Pattern()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression re(QStringLiteral("^(PK|UQ|DF|FK|CK)__.+__[0-9A-F]{8}([0-9A-F]{8})?$"));
        re.optimize();
        return re;
    }();
    return pattern;
}

bool SystemName::Matches(QStringView name)
{
    // Cheap necessary conditions first: nearly every user-given name fails them, and
    // the comparer asks this for every key and default of every table.
    if (name.size() < 15 || name[2] != u'_' || name[3] != u'_')
        return false;
    const QStringView prefix = name.first(2);
    if (prefix != u"PK" && prefix != u"UQ" && prefix != u"DF" && prefix != u"FK" && prefix != u"CK")
        return false;
    return Pattern().match(name).hasMatch();
}

} // namespace Tarnwick::SchemaCompare
