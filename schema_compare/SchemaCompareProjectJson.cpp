#include "schema_compare/SchemaCompareProjectJson.h"

#include "core/Json.h"
#include "core/Text.h"

#include <cctype>
#include <cstring>
#include <functional>

namespace Tarnwick::SchemaCompare {

SchemaCompareProjectJsonException::SchemaCompareProjectJsonException(QString message, std::optional<QString> path,
                                                                     int line, int bytePositionInLine, bool atStart)
    : Core::Exception(std::move(message))
    , path_(std::move(path))
    , line_(line)
    , bytePositionInLine_(bytePositionInLine)
    , atStart_(atStart)
{
}

namespace {

// Deeper than any project file; keeps a hostile file from exhausting the stack.
constexpr int MaxDepth = 64;

// A recursive-descent reader over UTF-8 bytes that binds the project's members as it
// goes and skips every other value, keeping the path of the element it reads so a
// failure can say where the file is wrong.
class Reader {
public:
    explicit Reader(const QByteArray& utf8)
        : text_(utf8)
    {
        if (text_.startsWith("\xEF\xBB\xBF")) {
            position_ = 3;
            lineStart_ = 3;
        }
    }

    std::optional<SchemaCompareProjectFile> ReadFile()
    {
        SkipBlanks();
        first_ = position_;
        std::optional<SchemaCompareProjectFile> file;
        if (Peek() == 'n') {
            ReadLiteral("null", std::nullopt);
        } else if (Peek() == '{') {
            file.emplace();
            ReadObject(QStringLiteral("$"), 1, [&](const QString& name, const QString& path, int depth) {
                if (Is(name, u"source"))
                    ReadDatabase(file->Source, path, depth);
                else if (Is(name, u"target"))
                    ReadDatabase(file->Target, path, depth);
                else if (Is(name, u"ignore"))
                    ReadTextList(file->Ignore, path, depth);
                else if (Is(name, u"count"))
                    ReadTextList(file->Count, path, depth);
                else if (Is(name, u"include"))
                    ReadTextList(file->Include, path, depth);
                else if (Is(name, u"exclude"))
                    ReadTextList(file->Exclude, path, depth);
                else
                    SkipValue(path, depth);
            });
        } else {
            Fail(QStringLiteral("A project file is one JSON object."), std::nullopt);
        }
        SkipBlanks(QStringLiteral("$"));
        if (position_ < text_.size())
            Fail(QStringLiteral("Only blanks and comments may follow the project's object."), QStringLiteral("$"));
        return file;
    }

private:
    using MemberReader = std::function<void(const QString& name, const QString& path, int depth)>;

    static bool Is(const QString& name, QStringView expected) { return Core::OrdinalIgnoreCase::Equals(name, expected); }

    char Peek() const { return position_ < text_.size() ? text_.at(position_) : '\0'; }
    bool AtEnd() const { return position_ >= text_.size(); }

    [[noreturn]] void Fail(const QString& message, std::optional<QString> path) const
    {
        throw SchemaCompareProjectJsonException(message, std::move(path), line_, int(position_ - lineStart_),
                                                position_ == first_);
    }

    void Advance()
    {
        if (text_.at(position_) == '\n') {
            ++line_;
            lineStart_ = position_ + 1;
        }
        ++position_;
    }

    // White space and comments; path names the element around them.
    void SkipBlanks(const std::optional<QString>& path = std::nullopt)
    {
        while (!AtEnd()) {
            const char c = Peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                Advance();
            } else if (c == '/' && position_ + 1 < text_.size() && text_.at(position_ + 1) == '/') {
                while (!AtEnd() && Peek() != '\n')
                    Advance();
            } else if (c == '/' && position_ + 1 < text_.size() && text_.at(position_ + 1) == '*') {
                Advance();
                Advance();
                while (!(Peek() == '*' && position_ + 1 < text_.size() && text_.at(position_ + 1) == '/')) {
                    if (AtEnd())
                        Fail(QStringLiteral("A comment is not closed."), path);
                    Advance();
                }
                Advance();
                Advance();
            } else {
                return;
            }
        }
    }

    void Expect(char c, const QString& path)
    {
        if (Peek() != c)
            Fail(QStringLiteral("Expected '%1'.").arg(QLatin1Char(c)), path);
        Advance();
    }

    void ReadLiteral(const char* word, const std::optional<QString>& path)
    {
        const qsizetype length = qsizetype(std::strlen(word));
        if (text_.mid(position_, length) != word)
            Fail(QStringLiteral("Expected a value."), path);
        const qsizetype after = position_ + length;
        if (after < text_.size()) {
            const char next = text_.at(after);
            if (std::isalnum(static_cast<unsigned char>(next)) || next == '_')
                Fail(QStringLiteral("Expected a value."), path);
        }
        position_ = after;
    }

    // Reads an object's members; the reader of each member reads its value. Names match
    // in any case; a comma may follow the last member.
    void ReadObject(const QString& path, int depth, const MemberReader& member)
    {
        if (depth > MaxDepth)
            Fail(QStringLiteral("The JSON is nested too deeply."), path);
        Expect('{', path);
        QString failurePath = path;
        for (;;) {
            SkipBlanks(path);
            if (Peek() == '}') {
                Advance();
                return;
            }
            if (Peek() != '"')
                Fail(QStringLiteral("Expected a member name in double quotes."), failurePath);
            const QString name = ReadString(path);
            const QString memberPath = MemberPath(path, name);
            SkipBlanks(path);
            Expect(':', memberPath);
            SkipBlanks(path);
            member(name, memberPath, depth + 1);
            failurePath = memberPath;
            SkipBlanks(path);
            if (Peek() == ',') {
                Advance();
                continue;
            }
            if (Peek() == '}') {
                Advance();
                return;
            }
            Fail(QStringLiteral("Expected ',' or '}'."), failurePath);
        }
    }

    void ReadArray(const QString& path, int depth, const std::function<void(const QString& path, int depth)>& element)
    {
        if (depth > MaxDepth)
            Fail(QStringLiteral("The JSON is nested too deeply."), path);
        Expect('[', path);
        int index = 0;
        for (;;) {
            SkipBlanks(path);
            if (Peek() == ']') {
                Advance();
                return;
            }
            const QString elementPath = path + QStringLiteral("[%1]").arg(index++);
            element(elementPath, depth + 1);
            SkipBlanks(path);
            if (Peek() == ',') {
                Advance();
                continue;
            }
            if (Peek() == ']') {
                Advance();
                return;
            }
            Fail(QStringLiteral("Expected ',' or ']'."), elementPath);
        }
    }

    static QString MemberPath(const QString& path, const QString& name)
    {
        bool simple = !name.isEmpty();
        for (const QChar c : name)
            simple = simple && (c.isLetterOrNumber() || c == u'_');
        if (simple)
            return path + QLatin1Char('.') + name;
        QString quoted = name;
        quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return path + QStringLiteral("['") + quoted + QStringLiteral("']");
    }

    int HexDigit(char c) const
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The four hexadecimal digits after the "u" of an escape; leaves the position on
    // the last of them.
    char16_t ReadHex4(const QString& path)
    {
        char16_t unit = 0;
        for (int i = 1; i <= 4; ++i) {
            const int digit = position_ + i < text_.size() ? HexDigit(text_.at(position_ + i)) : -1;
            if (digit < 0)
                Fail(QStringLiteral("A \\u escape needs four hexadecimal digits."), path);
            unit = char16_t(unit * 16 + digit);
        }
        position_ += 4;
        return unit;
    }

    QString ReadString(const QString& path)
    {
        Expect('"', path);
        QString value;
        qsizetype runStart = position_;
        const auto flush = [&] {
            if (position_ > runStart)
                // Kept as it stands: a value may begin with U+FEFF, which fromUtf8 would
                // drop as a byte-order mark.
                value += Core::JsonText::FromUtf8(QByteArrayView(text_.constData() + runStart, position_ - runStart));
        };
        for (;;) {
            if (AtEnd())
                Fail(QStringLiteral("A string is not closed."), path);
            const unsigned char c = static_cast<unsigned char>(Peek());
            if (c == '"') {
                flush();
                Advance();
                return value;
            }
            if (c < 0x20)
                Fail(QStringLiteral("A string holds a control character; write it as an escape."), path);
            if (c != '\\') {
                Advance();
                continue;
            }
            flush();
            Advance();
            const char escape = Peek();
            switch (escape) {
            case '"': value += u'"'; break;
            case '\\': value += u'\\'; break;
            case '/': value += u'/'; break;
            case 'b': value += u'\b'; break;
            case 'f': value += u'\f'; break;
            case 'n': value += u'\n'; break;
            case 'r': value += u'\r'; break;
            case 't': value += u'\t'; break;
            case 'u': {
                // Half a surrogate pair is no character: such a text could not be
                // written back as it was read.
                const char16_t unit = ReadHex4(path);
                if (QChar::isLowSurrogate(unit))
                    Fail(QStringLiteral("A string holds half of a surrogate pair."), path);
                value += QChar(unit);
                if (QChar::isHighSurrogate(unit)) {
                    Advance();
                    if (Peek() != '\\' || position_ + 1 >= text_.size() || text_.at(position_ + 1) != 'u')
                        Fail(QStringLiteral("A string holds half of a surrogate pair."), path);
                    Advance();
                    const char16_t low = ReadHex4(path);
                    if (!QChar::isLowSurrogate(low))
                        Fail(QStringLiteral("A string holds half of a surrogate pair."), path);
                    value += QChar(low);
                }
                break;
            }
            default:
                Fail(QStringLiteral("A string holds an unknown escape."), path);
            }
            Advance();
            runStart = position_;
        }
    }

    void ReadNumber(const QString& path)
    {
        const auto digits = [&] {
            if (!std::isdigit(static_cast<unsigned char>(Peek())))
                Fail(QStringLiteral("Expected a digit."), path);
            while (std::isdigit(static_cast<unsigned char>(Peek())))
                Advance();
        };
        if (Peek() == '-')
            Advance();
        if (Peek() == '0')
            Advance();
        else
            digits();
        if (Peek() == '.') {
            Advance();
            digits();
        }
        if (Peek() == 'e' || Peek() == 'E') {
            Advance();
            if (Peek() == '+' || Peek() == '-')
                Advance();
            digits();
        }
    }

    // Any JSON value, read and dropped.
    void SkipValue(const QString& path, int depth)
    {
        switch (Peek()) {
        case '{':
            ReadObject(path, depth, [&](const QString&, const QString& memberPath, int inner) { SkipValue(memberPath, inner); });
            return;
        case '[':
            ReadArray(path, depth, [&](const QString& elementPath, int inner) { SkipValue(elementPath, inner); });
            return;
        case '"':
            ReadString(path);
            return;
        case 't':
            ReadLiteral("true", path);
            return;
        case 'f':
            ReadLiteral("false", path);
            return;
        case 'n':
            ReadLiteral("null", path);
            return;
        default:
            if (Peek() == '-' || std::isdigit(static_cast<unsigned char>(Peek()))) {
                ReadNumber(path);
                return;
            }
            Fail(QStringLiteral("Expected a value."), path);
        }
    }

    // Null reads as absent; true for null, false when a value of another kind follows.
    bool ReadNull(const QString& path)
    {
        if (Peek() != 'n')
            return false;
        ReadLiteral("null", path);
        return true;
    }

    [[noreturn]] void WrongKind(const QString& path, const char* wanted) const
    {
        Fail(QStringLiteral("Expected %1.").arg(QLatin1String(wanted)), path);
    }

    void ReadText(std::optional<QString>& into, const QString& path)
    {
        if (ReadNull(path)) {
            into.reset();
            return;
        }
        if (Peek() != '"')
            WrongKind(path, "a string");
        into = ReadString(path);
    }

    void ReadBool(std::optional<bool>& into, const QString& path)
    {
        if (ReadNull(path)) {
            into.reset();
        } else if (Peek() == 't') {
            ReadLiteral("true", path);
            into = true;
        } else if (Peek() == 'f') {
            ReadLiteral("false", path);
            into = false;
        } else {
            WrongKind(path, "true or false");
        }
    }

    void ReadTextList(std::optional<ProjectTextList>& into, const QString& path, int depth)
    {
        if (ReadNull(path)) {
            into.reset();
            return;
        }
        if (Peek() != '[')
            WrongKind(path, "an array of strings");
        ProjectTextList list;
        ReadArray(path, depth, [&](const QString& elementPath, int) {
            std::optional<QString> entry;
            ReadText(entry, elementPath);
            list.append(entry);
        });
        into = std::move(list);
    }

    void ReadDatabase(std::optional<SchemaCompareProjectDatabase>& into, const QString& path, int depth)
    {
        if (ReadNull(path)) {
            into.reset();
            return;
        }
        if (Peek() != '{')
            WrongKind(path, "an object");
        SchemaCompareProjectDatabase database;
        ReadObject(path, depth, [&](const QString& name, const QString& memberPath, int inner) {
            if (Is(name, u"server"))
                ReadText(database.Server, memberPath);
            else if (Is(name, u"database"))
                ReadText(database.Database, memberPath);
            else if (Is(name, u"signIn"))
                ReadText(database.SignIn, memberPath);
            else if (Is(name, u"user"))
                ReadText(database.User, memberPath);
            else if (Is(name, u"trustServerCertificate"))
                ReadBool(database.TrustServerCertificate, memberPath);
            else
                SkipValue(memberPath, inner);
        });
        into = std::move(database);
    }

    const QByteArray& text_;
    qsizetype position_ = 0;
    qsizetype lineStart_ = 0;
    qsizetype first_ = 0;
    int line_ = 0;
};

Core::Json ToJson(const SchemaCompareProjectDatabase& database)
{
    Core::Json json = Core::Json::object();
    if (database.Server)
        json["server"] = *database.Server;
    if (database.Database)
        json["database"] = *database.Database;
    if (database.SignIn)
        json["signIn"] = *database.SignIn;
    if (database.User)
        json["user"] = *database.User;
    if (database.TrustServerCertificate)
        json["trustServerCertificate"] = *database.TrustServerCertificate;
    return json;
}

void PutList(Core::Json& json, const char* name, const std::optional<ProjectTextList>& list)
{
    if (!list)
        return;
    Core::Json array = Core::Json::array();
    for (const std::optional<QString>& entry : *list)
        array.push_back(entry);
    json[name] = std::move(array);
}

} // namespace

namespace SchemaCompareProjectJsonContext {

std::optional<SchemaCompareProjectFile> Read(const QByteArray& utf8)
{
    return Reader(utf8).ReadFile();
}

QByteArray Write(const SchemaCompareProjectFile& file)
{
    Core::Json json = Core::Json::object();
    if (file.Source)
        json["source"] = ToJson(*file.Source);
    if (file.Target)
        json["target"] = ToJson(*file.Target);
    PutList(json, "ignore", file.Ignore);
    PutList(json, "count", file.Count);
    PutList(json, "include", file.Include);
    PutList(json, "exclude", file.Exclude);
    return Core::JsonText::Dump(json);
}

} // namespace SchemaCompareProjectJsonContext

} // namespace Tarnwick::SchemaCompare
