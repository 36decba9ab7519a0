#include "support/schema/ModelExecutor.h"

#include "core/Text.h"
#include "schema_compare/CodeText.h"
#include "schema_compare/NameRules.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

namespace Tarnwick::Testing {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;
using SchemaCompare::CodeText;
namespace Ci = Core::OrdinalIgnoreCase;

namespace {

using TokenKind = CodeText::TokenKind;

[[noreturn]] void Fail(const QString& message)
{
    throw ModelExecutionError(message);
}

template <typename T, typename Change>
void Edit(SharedList<T>& list, Change change)
{
    QList<T> items = list.List();
    change(items);
    list = SharedList<T>(items);
}

QString Unquote(const QString& text)
{
    if (text.size() >= 2 && text.front() == u'[' && text.back() == u']')
        return text.mid(1, text.size() - 2).replace(QStringLiteral("]]"), QStringLiteral("]"));
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.mid(1, text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return text;
}

// Does the run that opens at text[open] close at the very end of the text?
bool ClosesAtEnd(QStringView text, qsizetype open, QChar close)
{
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text[i] != close)
            continue;
        if (i + 1 < text.size() && text[i + 1] == close) {
            ++i;
            continue;
        }
        return i == text.size() - 1;
    }
    return false;
}

bool BlockCommentCloses(QStringView text)
{
    int depth = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'/' && text[i + 1] == u'*') {
            ++depth;
            ++i;
        } else if (text[i] == u'*' && text[i + 1] == u'/') {
            if (--depth == 0)
                return i + 2 == text.size();
            ++i;
        }
    }
    return false;
}

struct Token {
    TokenKind Kind;
    QString Text;
    qsizetype Start;
    qsizetype End;
};

// The tokens of one batch without spaces and comments, read one statement shape at a
// time. Every reader fails on anything but the shape it expects.
class Cursor {
public:
    explicit Cursor(const QString& text)
        : text_(text)
    {
        qsizetype at = 0;
        for (const CodeText::Token& token : CodeText::Read(text)) {
            const qsizetype end = at + token.Text.size();
            if (token.Kind != TokenKind::Space && token.Kind != TokenKind::Comment)
                tokens_.append(Token{token.Kind, token.Text, at, end});
            at = end;
        }
    }

    bool AtEnd() const { return i_ >= tokens_.size(); }
    qsizetype Index() const { return i_; }
    const Token* Peek(qsizetype k = 0) const { return i_ + k < tokens_.size() ? &tokens_[i_ + k] : nullptr; }

    bool IsWord(QStringView word, qsizetype k = 0) const
    {
        const Token* t = Peek(k);
        return t && t->Kind == TokenKind::Word && Ci::Equals(t->Text, word);
    }
    bool Word(QStringView word)
    {
        if (!IsWord(word))
            return false;
        ++i_;
        return true;
    }
    void Expect(QStringView word)
    {
        if (!Word(word))
            Unexpected(QStringLiteral("the word ") + word.toString());
    }
    bool IsSymbol(QChar c, qsizetype k = 0) const
    {
        const Token* t = Peek(k);
        return t && t->Kind == TokenKind::Symbol && t->Text == c;
    }
    bool Symbol(QChar c)
    {
        if (!IsSymbol(c))
            return false;
        ++i_;
        return true;
    }
    void ExpectSymbol(QChar c)
    {
        if (!Symbol(c))
            Unexpected(QStringLiteral("\"") + c + u'"');
    }
    // A bracketed name or a plain word that is not a variable.
    QString Name()
    {
        const Token* t = Peek();
        if (t && t->Kind == TokenKind::Quoted && t->Text.startsWith(u'[')) {
            ++i_;
            return Unquote(t->Text);
        }
        if (t && t->Kind == TokenKind::Word && !t->Text.startsWith(u'@')) {
            ++i_;
            return t->Text;
        }
        Unexpected(QStringLiteral("a name"));
    }
    std::pair<QString, QString> TwoPartName()
    {
        QString schema = Name();
        ExpectSymbol(u'.');
        return {schema, Name()};
    }
    // One name or more joined by points.
    QStringList DottedName()
    {
        QStringList parts{Name()};
        while (Symbol(u'.'))
            parts.append(Name());
        return parts;
    }
    // A Unicode string literal, unescaped; it must stand alone, not inside an expression.
    QString Literal()
    {
        const Token* t = Peek();
        if (!t || t->Kind != TokenKind::String || !(t->Text.startsWith(u'N') || t->Text.startsWith(u'n')))
            Unexpected(QStringLiteral("a Unicode string literal"));
        ++i_;
        return t->Text.mid(2, t->Text.size() - 3).replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    QString PlainString()
    {
        const Token* t = Peek();
        if (!t || t->Kind != TokenKind::String || !t->Text.startsWith(u'\''))
            Unexpected(QStringLiteral("a string literal"));
        ++i_;
        return t->Text.mid(1, t->Text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    // A parenthesised group, exactly as written.
    QString Group()
    {
        const qsizetype from = i_;
        ExpectSymbol(u'(');
        for (int depth = 1; depth > 0; ++i_) {
            if (AtEnd())
                Fail(QStringLiteral("A parenthesis is never closed."));
            if (IsSymbol(u'('))
                ++depth;
            else if (IsSymbol(u')'))
                --depth;
        }
        return Slice(from, i_);
    }
    // An optionally signed number, as written.
    QString Number()
    {
        const qsizetype from = i_;
        if (!Symbol(u'-'))
            Symbol(u'+');
        const Token* t = Peek();
        if (!t || t->Kind != TokenKind::Word || t->Text.isEmpty() || !t->Text.front().isDigit())
            Unexpected(QStringLiteral("a number"));
        ++i_;
        return Slice(from, i_);
    }
    // A type: a name or dotted name, with its parenthesised length or precision.
    QString TypeText()
    {
        const qsizetype from = i_;
        DottedName();
        if (IsSymbol(u'('))
            Group();
        return Slice(from, i_);
    }
    // Words up to one of the stop words, joined by single spaces.
    QString WordsUntil(const QStringList& stops)
    {
        QStringList words;
        while (const Token* t = Peek()) {
            if (t->Kind != TokenKind::Word)
                break;
            if (std::any_of(stops.begin(), stops.end(), [&](const QString& s) { return Ci::Equals(s, t->Text); }))
                break;
            words.append(t->Text);
            ++i_;
        }
        if (words.isEmpty())
            Unexpected(QStringLiteral("a word"));
        return words.join(u' ');
    }
    void Skip() { ++i_; }
    QString Slice(qsizetype from, qsizetype to) const
    {
        if (to <= from)
            return QString();
        return text_.mid(tokens_[from].Start, tokens_[to - 1].End - tokens_[from].Start);
    }
    // The end of one statement: an optional semicolon.
    void EndStatement() { Symbol(u';'); }

    [[noreturn]] void Unexpected(const QString& wanted) const
    {
        const Token* t = Peek();
        Fail(QStringLiteral("Expected ") + wanted + QStringLiteral(" but found ")
             + (t ? QStringLiteral("\"") + t->Text + u'"' : QStringLiteral("the end of the batch")) + u'.');
    }

private:
    const QString& text_;
    QList<Token> tokens_;
    qsizetype i_ = 0;
};

const QStringList FixedRoles = {
    QStringLiteral("public"),          QStringLiteral("db_owner"),          QStringLiteral("db_accessadmin"),
    QStringLiteral("db_securityadmin"), QStringLiteral("db_ddladmin"),       QStringLiteral("db_backupoperator"),
    QStringLiteral("db_datareader"),   QStringLiteral("db_datawriter"),     QStringLiteral("db_denydatareader"),
    QStringLiteral("db_denydatawriter"),
};

bool IsFixedRole(const QString& name)
{
    return std::any_of(FixedRoles.begin(), FixedRoles.end(), [&](const QString& r) { return Ci::Equals(r, name); });
}

bool IsCharacterType(const QString& type)
{
    static const QStringList types = {QStringLiteral("char"), QStringLiteral("varchar"), QStringLiteral("nchar"),
                                      QStringLiteral("nvarchar"), QStringLiteral("text"), QStringLiteral("ntext"),
                                      QStringLiteral("sysname")};
    const QString head = type.section(u'(', 0, 0).trimmed();
    return std::any_of(types.begin(), types.end(), [&](const QString& t) { return Ci::Equals(t, head); });
}

// Does a catalogue expression name the column in brackets?
bool Mentions(const OptionalText& text, const QString& column)
{
    if (!text)
        return false;
    QString bracketed = column;
    bracketed.replace(u']', QStringLiteral("]]"));
    return Ci::Key(*text).contains(Ci::Key(u'[' + bracketed + u']'));
}

QString KeyColumnsKey(const QStringList& columns)
{
    QStringList keys;
    for (const QString& c : columns)
        keys.append(Ci::Key(c));
    std::sort(keys.begin(), keys.end());
    return keys.join(u'\n');
}

QStringList KeyNames(const IndexInfo& index)
{
    QStringList names;
    for (const IndexColumn& c : index.KeyColumns())
        names.append(c.Name);
    return names;
}

// What the catalogue holds for one definition, wherever it comes from.
struct CodeEntry {
    enum class What { View, Routine, Trigger } Kind;
    const DatabaseSchema* From = nullptr;
    std::optional<ViewInfo> View;
    std::optional<RoutineInfo> Routine;
    std::optional<TriggerInfo> Trigger;
    QString Definition;

    QString FullName() const
    {
        return View ? View->FullName() : Routine ? Routine->FullName() : Trigger->FullName();
    }
};

// A definition without its first word (CREATE or ALTER): the key under which the
// catalogue finds the text that CREATE and ALTER both replay.
std::optional<QString> CodeKey(const QString& definition)
{
    const qsizetype at = CodeText::FirstWord(definition, 0);
    if (at < 0)
        return std::nullopt;
    qsizetype end = at;
    while (end < definition.size() && CodeText::IsWordCharacter(definition[end]))
        ++end;
    return definition.mid(end);
}

} // namespace

// ---- the machine -------------------------------------------------------------

struct ModelExecutor::State {
    DatabaseSchema Base;
    QList<SchemaInfo> Schemas;
    QList<TableInfo> Tables;
    QList<ViewInfo> Views;
    QList<RoutineInfo> Routines;
    QList<TriggerInfo> Triggers;
    QList<UserTypeInfo> UserTypes;
    QList<SequenceInfo> Sequences;
    QList<SynonymInfo> Synonyms;
    QList<PrincipalInfo> Principals;
    QList<PermissionInfo> Permissions;
    QList<DependencyInfo> Dependencies;
    // The .NET (assembly) types the database has. The model lists no assemblies, so
    // these are the user-defined types its tables use that are not among its user types.
    QStringList AssemblyTypes;

    QList<DatabaseSchema> Catalogues;
    QList<CodeEntry> Code;
    QHash<QString, int> CodeByKey;
    bool CaseSensitive = false;
    bool AnsiNulls = true;
    bool QuotedIdentifier = true;
    QSet<QString> Shapes;

    // ---- names ------------------------------------------------------------------
    bool Eq(QStringView a, QStringView b) const { return CaseSensitive ? a == b : Ci::Equals(a, b); }
    bool EqName(const QString& schema, const QString& name, const QString& fullName) const
    {
        return Eq(schema + u'.' + name, fullName);
    }
    template <typename Item>
    int IndexOf(const QList<Item>& items, const QString& schema, const QString& name) const
    {
        for (int i = 0; i < items.size(); ++i)
            if (Eq(items[i].Schema, schema) && Eq(items[i].Name, name))
                return i;
        return -1;
    }
    int SchemaIndex(const QString& name) const
    {
        for (int i = 0; i < Schemas.size(); ++i)
            if (Eq(Schemas[i].Name, name))
                return i;
        return -1;
    }
    int PrincipalIndex(const QString& name) const
    {
        for (int i = 0; i < Principals.size(); ++i)
            if (Eq(Principals[i].Name, name))
                return i;
        return -1;
    }
    bool PrincipalExists(const QString& name) const
    {
        return PrincipalIndex(name) >= 0 || Eq(name, u"dbo") || IsFixedRole(name);
    }
    void RequireSchema(const QString& schema) const
    {
        if (SchemaIndex(schema) < 0)
            Fail(QStringLiteral("Schema ") + schema + QStringLiteral(" does not exist."));
    }
    TableInfo& Table(const std::pair<QString, QString>& name)
    {
        const int i = IndexOf(Tables, name.first, name.second);
        if (i < 0)
            Fail(QStringLiteral("Table ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
        return Tables[i];
    }

    // Tables, views, routines, sequences, synonyms, triggers and constraints share
    // one name space per schema.
    std::optional<QString> ObjectNamed(const QString& schema, const QString& name) const
    {
        if (IndexOf(Tables, schema, name) >= 0)
            return QStringLiteral("table");
        if (IndexOf(Views, schema, name) >= 0)
            return QStringLiteral("view");
        if (IndexOf(Routines, schema, name) >= 0)
            return QStringLiteral("routine");
        if (IndexOf(Sequences, schema, name) >= 0)
            return QStringLiteral("sequence");
        if (IndexOf(Synonyms, schema, name) >= 0)
            return QStringLiteral("synonym");
        for (const TriggerInfo& t : Triggers)
            if (t.Schema && Eq(*t.Schema, schema) && Eq(t.Name, name))
                return QStringLiteral("trigger");
        for (const TableInfo& t : Tables) {
            if (!Eq(t.Schema, schema))
                continue;
            for (const IndexInfo& i : t.Indexes)
                if ((i.IsPrimaryKey || i.IsUniqueConstraint) && Eq(i.Name, name))
                    return QStringLiteral("key constraint");
            for (const ForeignKeyInfo& k : t.ForeignKeys)
                if (Eq(k.Name, name))
                    return QStringLiteral("foreign key");
            for (const CheckConstraintInfo& c : t.CheckConstraints)
                if (Eq(c.Name, name))
                    return QStringLiteral("check constraint");
            for (const EdgeConstraintInfo& c : t.EdgeConstraints)
                if (Eq(c.Name, name))
                    return QStringLiteral("edge constraint");
            for (const ColumnInfo& c : t.Columns)
                if (c.DefaultName && Eq(*c.DefaultName, name))
                    return QStringLiteral("default constraint");
        }
        return std::nullopt;
    }
    void RequireFreeName(const QString& schema, const QString& name) const
    {
        if (const auto what = ObjectNamed(schema, name))
            Fail(QStringLiteral("There is already an object named ") + name + QStringLiteral(" in schema ") + schema
                 + QStringLiteral(" (a ") + *what + QStringLiteral(")."));
    }
    bool ObjectExists(const QString& schema, const QString& name) const
    {
        return IndexOf(Tables, schema, name) >= 0 || IndexOf(Views, schema, name) >= 0
            || IndexOf(Routines, schema, name) >= 0 || IndexOf(Sequences, schema, name) >= 0
            || IndexOf(Synonyms, schema, name) >= 0 || IndexOf(UserTypes, schema, name) >= 0;
    }

    // Modules bound to the object (other than itself).
    QStringList BoundTo(const QString& schema, const QString& name) const
    {
        QStringList bound;
        const auto check = [&](const QString& fullName, bool schemaBound) {
            if (!schemaBound || Eq(fullName, schema + u'.' + name))
                return;
            for (const DependencyInfo& d : Dependencies)
                if (Eq(d.Referencing, fullName) && !d.IsExternal() && d.ReferencedSchema
                    && Eq(*d.ReferencedSchema, schema) && Eq(d.ReferencedName, name)) {
                    bound.append(fullName);
                    return;
                }
        };
        for (const ViewInfo& v : Views)
            check(v.FullName(), v.IsSchemaBound);
        for (const RoutineInfo& r : Routines)
            check(r.FullName(), r.IsSchemaBound);
        return bound;
    }
    void RequireNotBound(const QString& schema, const QString& name, const QString& what) const
    {
        const QStringList bound = BoundTo(schema, name);
        if (!bound.isEmpty())
            Fail(QStringLiteral("Cannot ") + what + u' ' + schema + u'.' + name
                 + QStringLiteral(", since schema-bound ") + bound.join(QStringLiteral(", "))
                 + QStringLiteral(" references it."));
    }

    // The base type name, and for decimal and numeric precision and scale, must match;
    // an alias type is looked through to its base type.
    bool SameBaseType(const QString& a, const QString& b) const
    {
        const auto base = [&](const QString& type) {
            QString resolved = type;
            if (type.contains(u'.')) {
                for (const UserTypeInfo& u : UserTypes)
                    if (!u.IsTableType && Eq(u.FullName(), type) && u.BaseType)
                        resolved = *u.BaseType;
            }
            return resolved.remove(u' ').toLower();
        };
        const QString x = base(a);
        const QString y = base(b);
        const QString nameX = x.section(u'(', 0, 0);
        if (nameX != y.section(u'(', 0, 0))
            return false;
        return (nameX != u"decimal" && nameX != u"numeric") || x == y;
    }

    // What a table's computed columns, checks and defaults call or draw from: two-part
    // function calls and NEXT VALUE FOR sequences.
    struct TableUse {
        bool Sequence = false;
        QString Schema;
        QString Name;
        QString Where;
    };
    static QList<TableUse> TableUses(const TableInfo& t)
    {
        static const QString part = QStringLiteral("(?:\\[((?:[^\\]]|\\]\\])+)\\]|([A-Za-z_#@][\\w#@$]*))");
        static const QRegularExpression call(part + QStringLiteral("\\s*\\.\\s*") + part + QStringLiteral("\\s*\\("));
        static const QRegularExpression next(QStringLiteral("NEXT\\s+VALUE\\s+FOR\\s+") + part + QStringLiteral("\\s*\\.\\s*") + part,
                                             QRegularExpression::CaseInsensitiveOption);
        QList<TableUse> uses;
        const auto scan = [&](const std::optional<QString>& expression, const QString& where) {
            if (!expression)
                return;
            const auto unquote = [](const QRegularExpressionMatch& m, int first) {
                return m.hasCaptured(first) ? m.captured(first).replace(QStringLiteral("]]"), QStringLiteral("]"))
                                            : m.captured(first + 1);
            };
            for (auto it = call.globalMatch(*expression); it.hasNext();) {
                const auto m = it.next();
                uses.append(TableUse{false, unquote(m, 1), unquote(m, 3), where});
            }
            for (auto it = next.globalMatch(*expression); it.hasNext();) {
                const auto m = it.next();
                uses.append(TableUse{true, unquote(m, 1), unquote(m, 3), where});
            }
        };
        for (const ColumnInfo& column : t.Columns) {
            scan(column.Computed, QStringLiteral("computed column ") + column.Name + QStringLiteral(" of ") + t.FullName());
            scan(column.Default, QStringLiteral("the default of ") + t.FullName() + u'.' + column.Name);
        }
        for (const CheckConstraintInfo& check : t.CheckConstraints)
            scan(check.Definition, QStringLiteral("check ") + check.Name + QStringLiteral(" of ") + t.FullName());
        return uses;
    }
    // SQL Server binds the functions and sequences that computed columns, checks and
    // defaults use when they are made.
    void RequireTableUsesExist(const TableInfo& t) const
    {
        for (const TableUse& use : TableUses(t)) {
            const int i = use.Sequence ? IndexOf(Sequences, use.Schema, use.Name) : IndexOf(Routines, use.Schema, use.Name);
            if (i < 0 || (!use.Sequence && Routines[i].IsProcedure()))
                Fail(use.Where + QStringLiteral(" uses ") + use.Schema + u'.' + use.Name + QStringLiteral(", which does not exist."));
        }
    }
    // ... and refuses to alter or drop them while those use them.
    void RequireNotUsedByTables(const QString& schema, const QString& name, bool sequence, const QString& what) const
    {
        for (const TableInfo& t : Tables)
            for (const TableUse& use : TableUses(t))
                if (use.Sequence == sequence && Eq(use.Schema, schema) && Eq(use.Name, name))
                    Fail(QStringLiteral("Cannot ") + what + u' ' + schema + u'.' + name + QStringLiteral(", since ") + use.Where
                         + QStringLiteral(" uses it."));
    }

    // SQL Server does not rename a column that a check or schema-bound code names.
    void RequireColumnNotNamed(const TableInfo& t, const QString& column) const
    {
        const QRegularExpression named(QStringLiteral("(?<![\\w#@$])\\[?") + QRegularExpression::escape(column)
                                           + QStringLiteral("\\]?(?![\\w#@$])"),
                                       QRegularExpression::CaseInsensitiveOption);
        for (const CheckConstraintInfo& check : t.CheckConstraints)
            if (named.match(check.Definition).hasMatch())
                Fail(QStringLiteral("Cannot rename column ") + column + QStringLiteral(" of ") + t.FullName() + QStringLiteral(", since check ")
                     + check.Name + QStringLiteral(" names it."));
        for (const QString& module : BoundTo(t.Schema, t.Name)) {
            const int v = IndexOf(Views, module.section(u'.', 0, 0), module.section(u'.', 1));
            const int r = IndexOf(Routines, module.section(u'.', 0, 0), module.section(u'.', 1));
            const std::optional<QString> definition = v >= 0 ? Views[v].Definition : r >= 0 ? Routines[r].Definition : std::nullopt;
            if (!definition || named.match(*definition).hasMatch())
                Fail(QStringLiteral("Cannot rename column ") + column + QStringLiteral(" of ") + t.FullName()
                     + QStringLiteral(", since schema-bound ") + module + QStringLiteral(" references it."));
        }
    }

    void RemoveDependenciesOf(const QString& fullName)
    {
        Dependencies.removeIf([&](const DependencyInfo& d) { return Eq(d.Referencing, fullName); });
    }
    void RemoveObjectPermissions(const QString& fullName)
    {
        Permissions.removeIf([&](const PermissionInfo& p) {
            return p.Class == u"OBJECT_OR_COLUMN" && p.Target && Eq(*p.Target, fullName);
        });
    }

    // ---- columns, keys and constraints as the scripts write them -------------------
    ColumnInfo ReadColumn(Cursor& c)
    {
        ColumnInfo column;
        column.Name = c.Name();
        if (c.Word(u"AS")) {
            column.Computed = c.Group();
            column.Nullable = true;
            if (c.Word(u"PERSISTED")) {
                column.IsPersisted = true;
                if (c.Word(u"NOT")) {
                    c.Expect(u"NULL");
                    column.Nullable = false;
                }
            }
            return column;
        }
        column.Type = c.TypeText();
        bool nullSeen = false;
        while (!c.AtEnd() && !c.IsSymbol(u',') && !c.IsSymbol(u')') && !c.IsSymbol(u';')) {
            if (c.Word(u"COLLATE")) {
                column.Collation = c.Name();
            } else if (c.Word(u"SPARSE")) {
                column.IsSparse = true;
            } else if (c.Word(u"MASKED")) {
                c.Expect(u"WITH");
                c.ExpectSymbol(u'(');
                c.Expect(u"FUNCTION");
                c.ExpectSymbol(u'=');
                column.MaskingFunction = c.PlainString();
                c.ExpectSymbol(u')');
            } else if (c.Word(u"ENCRYPTED")) {
                ColumnEncryption encryption;
                c.Expect(u"WITH");
                c.ExpectSymbol(u'(');
                c.Expect(u"COLUMN_ENCRYPTION_KEY");
                c.ExpectSymbol(u'=');
                encryption.KeyName = c.Name();
                c.ExpectSymbol(u',');
                c.Expect(u"ENCRYPTION_TYPE");
                c.ExpectSymbol(u'=');
                encryption.Type = c.Name();
                c.ExpectSymbol(u',');
                c.Expect(u"ALGORITHM");
                c.ExpectSymbol(u'=');
                encryption.Algorithm = c.PlainString();
                c.ExpectSymbol(u')');
                column.Encryption = encryption;
            } else if (c.Word(u"IDENTITY")) {
                c.ExpectSymbol(u'(');
                column.IsIdentity = true;
                column.IdentitySeed = c.Number();
                c.ExpectSymbol(u',');
                column.IdentityIncrement = c.Number();
                c.ExpectSymbol(u')');
            } else if (c.Word(u"ROWGUIDCOL")) {
                column.IsRowGuid = true;
            } else if (c.Word(u"GENERATED")) {
                c.Expect(u"ALWAYS");
                c.Expect(u"AS");
                const QString what = c.Name();
                const QString edge = c.Name();
                if (!Ci::Equals(edge, u"START") && !Ci::Equals(edge, u"END"))
                    Fail(QStringLiteral("GENERATED ALWAYS must end in START or END."));
                column.GeneratedAlways = QStringLiteral("AS_") + what.toUpper() + u'_' + edge.toUpper();
            } else if (c.Word(u"NULL")) {
                nullSeen = true;
                column.Nullable = true;
            } else if (c.Word(u"NOT")) {
                c.Expect(u"NULL");
                nullSeen = true;
                column.Nullable = false;
            } else if (c.Word(u"CONSTRAINT")) {
                column.DefaultName = c.Name();
                c.Expect(u"DEFAULT");
                column.Default = c.Group();
            } else if (c.Word(u"DEFAULT")) {
                column.Default = c.Group();
            } else {
                c.Unexpected(QStringLiteral("a column clause"));
            }
        }
        if (!nullSeen)
            Fail(QStringLiteral("Column ") + column.Name + QStringLiteral(" does not say whether it allows null."));
        if (column.Default && !column.DefaultName)
            column.DefaultName = SystemDefaultName(column.Name);
        ResolveType(column);
        return column;
    }

    // The name SQL Server gives a default it is not given a name for.
    QString SystemDefaultName(const QString& column)
    {
        return QStringLiteral("DF__") + column.left(5) + QStringLiteral("__") + QString::number(0x1A2B3C00 + ++systemNames_, 16).toUpper();
    }
    int systemNames_ = 0;

    // A column of a user type must find the type; a character column gets the
    // database's collation unless it names its own, as the catalogue then shows it.
    // A parameter may be of a table type (read-only, table-valued); a column may not.
    void ResolveType(ColumnInfo& column, bool tableTypeAllowed = false)
    {
        QString base = column.Type;
        if (column.Type.contains(u'.') || column.Type.startsWith(u'[')) {
            Cursor c(column.Type);
            const QStringList parts = c.DottedName();
            if (parts.size() != 2)
                Fail(QStringLiteral("Type ") + column.Type + QStringLiteral(" is not a schema and a name."));
            const int i = IndexOf(UserTypes, parts[0], parts[1]);
            if (i < 0) {
                const QString fullName = parts[0] + u'.' + parts[1];
                if (!std::any_of(AssemblyTypes.begin(), AssemblyTypes.end(),
                                 [&](const QString& t) { return Eq(t, fullName); }))
                    Fail(QStringLiteral("Type ") + column.Type + QStringLiteral(" does not exist."));
                // The catalogue shows a .NET type as its own base.
                column.BaseType = fullName;
                return;
            }
            if (UserTypes[i].IsTableType && !tableTypeAllowed)
                Fail(QStringLiteral("A column can not be of table type ") + column.Type + u'.');
            base = UserTypes[i].BaseType.value_or(QString());
        }
        column.BaseType = base;
        if (!column.Computed && !column.Collation && IsCharacterType(base))
            column.Collation = Base.Properties.Collation;
    }

    QList<IndexColumn> ReadIndexColumns(Cursor& c, bool included)
    {
        QList<IndexColumn> columns;
        c.ExpectSymbol(u'(');
        do {
            IndexColumn column{c.Name(), false, included};
            if (c.Word(u"DESC"))
                column.IsDescending = true;
            else
                c.Word(u"ASC");
            columns.append(column);
        } while (c.Symbol(u','));
        c.ExpectSymbol(u')');
        return columns;
    }

    // After "CONSTRAINT [name]": a key, check or edge constraint.
    void ReadConstraint(Cursor& c, const QString& name, TableInfo& table, bool noCheck)
    {
        RequireFreeName(table.Schema, name);
        if (c.IsWord(u"PRIMARY") || c.IsWord(u"UNIQUE")) {
            IndexInfo index;
            index.Name = name;
            index.IsUnique = true;
            if (c.Word(u"PRIMARY")) {
                c.Expect(u"KEY");
                index.IsPrimaryKey = true;
            } else {
                c.Expect(u"UNIQUE");
                index.IsUniqueConstraint = true;
            }
            if (c.Word(u"CLUSTERED"))
                index.Type = QStringLiteral("CLUSTERED");
            else if (c.Word(u"NONCLUSTERED"))
                index.Type = QStringLiteral("NONCLUSTERED");
            else
                c.Unexpected(QStringLiteral("CLUSTERED or NONCLUSTERED"));
            index.Columns = SharedList<IndexColumn>(ReadIndexColumns(c, false));
            if (noCheck)
                Fail(QStringLiteral("WITH NOCHECK does not apply to a key."));
            AddIndex(table, index);
            Shapes.insert(QStringLiteral("key constraint"));
        } else if (c.Word(u"CHECK")) {
            CheckConstraintInfo check;
            check.Name = name;
            check.Definition = c.Group();
            Edit(table.CheckConstraints, [&](QList<CheckConstraintInfo>& l) { l.append(check); });
            Shapes.insert(QStringLiteral("check constraint"));
        } else if (c.Word(u"CONNECTION")) {
            EdgeConstraintInfo edge;
            edge.Name = name;
            QList<EdgeConnection> connections;
            c.ExpectSymbol(u'(');
            do {
                const auto from = c.TwoPartName();
                c.Expect(u"TO");
                const auto to = c.TwoPartName();
                for (const auto& end : {from, to})
                    if (IndexOf(Tables, end.first, end.second) < 0)
                        Fail(QStringLiteral("Edge constraint ") + name + QStringLiteral(" connects the missing table ")
                             + end.first + u'.' + end.second + u'.');
                connections.append(EdgeConnection{from.first, from.second, to.first, to.second});
            } while (c.Symbol(u','));
            c.ExpectSymbol(u')');
            edge.Connections = SharedList<EdgeConnection>(connections);
            edge.OnDelete = c.Word(u"ON") ? (c.Expect(u"DELETE"), ReadAction(c)) : QStringLiteral("NO_ACTION");
            if (table.Kind != TableKind::Edge)
                Fail(QStringLiteral("Edge constraint ") + name + QStringLiteral(" is on a table that is not an edge table."));
            Edit(table.EdgeConstraints, [&](QList<EdgeConstraintInfo>& l) { l.append(edge); });
            Shapes.insert(QStringLiteral("edge constraint"));
        } else {
            c.Unexpected(QStringLiteral("PRIMARY KEY, UNIQUE, CHECK or CONNECTION"));
        }
    }

    static QString ReadAction(Cursor& c)
    {
        if (c.Word(u"CASCADE"))
            return QStringLiteral("CASCADE");
        if (c.Word(u"SET")) {
            if (c.Word(u"NULL"))
                return QStringLiteral("SET_NULL");
            c.Expect(u"DEFAULT");
            return QStringLiteral("SET_DEFAULT");
        }
        c.Expect(u"NO");
        c.Expect(u"ACTION");
        return QStringLiteral("NO_ACTION");
    }

    const ColumnInfo* Column(const TableInfo& table, const QString& name) const
    {
        for (const ColumnInfo& c : table.Columns)
            if (Eq(c.Name, name))
                return &c;
        return nullptr;
    }
    void RequireColumns(const TableInfo& table, const QList<IndexColumn>& columns) const
    {
        for (const IndexColumn& c : columns)
            if (!c.Name.startsWith(u'$') && !Column(table, c.Name))
                Fail(QStringLiteral("Table ") + table.FullName() + QStringLiteral(" has no column ") + c.Name + u'.');
    }

    void AddIndex(TableInfo& table, const IndexInfo& index)
    {
        RequireColumns(table, index.Columns.List());
        for (const IndexInfo& other : table.Indexes) {
            if (Eq(other.Name, index.Name))
                Fail(QStringLiteral("Table ") + table.FullName() + QStringLiteral(" already has an index named ") + index.Name + u'.');
            if (other.IsClustered() && index.IsClustered())
                Fail(QStringLiteral("Table ") + table.FullName() + QStringLiteral(" already has the clustered index ") + other.Name
                     + QStringLiteral(", so ") + index.Name + QStringLiteral(" can not be clustered."));
            if (other.IsPrimaryKey && index.IsPrimaryKey)
                Fail(QStringLiteral("Table ") + table.FullName() + QStringLiteral(" already has a primary key."));
        }
        if (index.IsPrimaryKey)
            for (const IndexColumn& k : index.KeyColumns())
                if (const ColumnInfo* column = Column(table, k.Name); column && column->Nullable)
                    Fail(QStringLiteral("Primary key ") + index.Name + QStringLiteral(" is on the nullable column ") + k.Name + u'.');
        Edit(table.Indexes, [&](QList<IndexInfo>& l) {
            if (index.IsPrimaryKey)
                l.prepend(index);
            else
                l.append(index);
        });
    }

    // Foreign keys anywhere that point to this key of the table.
    QStringList KeysPointingTo(const TableInfo& table, const IndexInfo& key) const
    {
        QStringList names;
        const QString columns = KeyColumnsKey(KeyNames(key));
        for (const TableInfo& t : Tables)
            for (const ForeignKeyInfo& f : t.ForeignKeys)
                if (Eq(f.ReferencedSchema, table.Schema) && Eq(f.ReferencedTable, table.Name)
                    && KeyColumnsKey(f.ReferencedColumns.List()) == columns)
                    names.append(t.FullName() + u'.' + f.Name);
        return names;
    }

    // What still depends on a column that is about to be altered or dropped.
    QStringList DependentsOf(const TableInfo& table, const ColumnInfo& column) const
    {
        QStringList found;
        for (const IndexInfo& i : table.Indexes) {
            const bool uses = std::any_of(i.Columns.begin(), i.Columns.end(),
                                          [&](const IndexColumn& c) { return Eq(c.Name, column.Name); });
            if (uses || Mentions(i.Filter, column.Name))
                found.append(QStringLiteral("index ") + i.Name);
        }
        if (column.DefaultName)
            found.append(QStringLiteral("default ") + *column.DefaultName);
        for (const CheckConstraintInfo& c : table.CheckConstraints)
            if ((c.Column && Eq(*c.Column, column.Name)) || Mentions(c.Definition, column.Name))
                found.append(QStringLiteral("check ") + c.Name);
        for (const ForeignKeyInfo& f : table.ForeignKeys)
            if (std::any_of(f.Columns.begin(), f.Columns.end(), [&](const QString& c) { return Eq(c, column.Name); }))
                found.append(QStringLiteral("foreign key ") + f.Name);
        for (const TableInfo& t : Tables)
            for (const ForeignKeyInfo& f : t.ForeignKeys)
                if (Eq(f.ReferencedSchema, table.Schema) && Eq(f.ReferencedTable, table.Name)
                    && std::any_of(f.ReferencedColumns.begin(), f.ReferencedColumns.end(),
                                   [&](const QString& c) { return Eq(c, column.Name); }))
                    found.append(QStringLiteral("foreign key ") + f.Name + QStringLiteral(" of ") + t.FullName());
        for (const ColumnInfo& other : table.Columns)
            if (!Eq(other.Name, column.Name) && Mentions(other.Computed, column.Name))
                found.append(QStringLiteral("computed column ") + other.Name);
        for (const QString& module : BoundTo(table.Schema, table.Name))
            found.append(QStringLiteral("schema-bound ") + module);
        return found;
    }
    void RequireNoDependents(const TableInfo& table, const ColumnInfo& column, const QString& what) const
    {
        const QStringList dependents = DependentsOf(table, column);
        if (!dependents.isEmpty())
            Fail(QStringLiteral("Cannot ") + what + QStringLiteral(" column ") + column.Name + QStringLiteral(" of ")
                 + table.FullName() + QStringLiteral(", since ") + dependents.join(QStringLiteral(", "))
                 + QStringLiteral(" depends on it."));
    }

    // SQL Server carries a column change of a system-versioned table over to its
    // history table, and refuses a column change of the history table itself.
    TableInfo* HistoryOf(const TableInfo& t)
    {
        if (t.TemporalType != u"SYSTEM_VERSIONED_TEMPORAL_TABLE" || !t.HistoryTable)
            return nullptr;
        const qsizetype dot = t.HistoryTable->indexOf(u'.');
        const int h = IndexOf(Tables, t.HistoryTable->left(dot), t.HistoryTable->mid(dot + 1));
        return h >= 0 ? &Tables[h] : nullptr;
    }
    void RequireNotHistory(const TableInfo& t) const
    {
        for (const TableInfo& other : Tables)
            if (other.TemporalType == u"SYSTEM_VERSIONED_TEMPORAL_TABLE" && other.HistoryTable
                && EqName(t.Schema, t.Name, *other.HistoryTable))
                Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" holds the history of ") + other.FullName()
                     + QStringLiteral(", so its columns can not change on their own."));
    }
    static ColumnInfo PlainColumn(ColumnInfo column)
    {
        column.IsIdentity = false;
        column.IdentitySeed.reset();
        column.IdentityIncrement.reset();
        column.Default.reset();
        column.DefaultName.reset();
        column.GeneratedAlways.reset();
        column.IsRowGuid = false;
        return column;
    }

    // ---- statements ----------------------------------------------------------------
    void RunBatch(const QString& batch)
    {
        ModelExecutor::CheckLexically(batch);
        Cursor c(batch);
        if (IsModule(c)) {
            RunModule(batch, c);
            return;
        }
        if (c.AtEnd())
            Fail(QStringLiteral("The batch holds no statement."));
        while (!c.AtEnd()) {
            RunStatement(c);
            c.EndStatement();
        }
    }

    static bool IsModule(const Cursor& c)
    {
        const auto kind = [&](qsizetype k) {
            return c.IsWord(u"VIEW", k) || c.IsWord(u"FUNCTION", k) || c.IsWord(u"PROCEDURE", k) || c.IsWord(u"PROC", k)
                || c.IsWord(u"TRIGGER", k);
        };
        if (c.IsWord(u"CREATE"))
            return kind(1) || (c.IsWord(u"OR", 1) && c.IsWord(u"ALTER", 2) && kind(3));
        return c.IsWord(u"ALTER") && kind(1);
    }

    void RunStatement(Cursor& c)
    {
        if (c.Word(u"CREATE")) {
            if (c.Word(u"TABLE")) {
                CreateTable(c);
                return RequireTableUsesExist(Tables.last());
            }
            if (c.Word(u"SCHEMA"))
                return CreateSchema(c);
            if (c.Word(u"ROLE"))
                return CreateRole(c);
            if (c.Word(u"USER"))
                return CreateUser(c);
            if (c.Word(u"TYPE"))
                return CreateType(c);
            if (c.Word(u"SEQUENCE"))
                return CreateSequence(c);
            if (c.Word(u"SYNONYM"))
                return CreateSynonym(c);
            return CreateIndex(c);
        }
        if (c.Word(u"ALTER")) {
            if (c.Word(u"TABLE")) {
                Cursor name = c;
                const auto table = name.TwoPartName();
                AlterTable(c);
                return RequireTableUsesExist(Table(table));
            }
            if (c.Word(u"ROLE"))
                return AlterRole(c);
            if (c.Word(u"USER"))
                return AlterUser(c);
            if (c.Word(u"SEQUENCE"))
                return AlterSequence(c);
            if (c.Word(u"AUTHORIZATION"))
                return AlterAuthorization(c);
            c.Unexpected(QStringLiteral("a kind of object to alter"));
        }
        if (c.Word(u"DROP"))
            return Drop(c);
        if (c.IsWord(u"GRANT") || c.IsWord(u"DENY") || c.IsWord(u"REVOKE"))
            return Permission(c);
        if (c.Word(u"EXEC") || c.Word(u"EXECUTE"))
            return Execute(c);
        if (c.IsWord(u"ENABLE") || c.IsWord(u"DISABLE"))
            return EnableTrigger(c);
        if (c.Word(u"SET"))
            return Set(c);
        c.Unexpected(QStringLiteral("a statement the deploy planner writes"));
    }

    // ---- tables ----
    void CreateTable(Cursor& c)
    {
        const auto name = c.TwoPartName();
        RequireSchema(name.first);
        RequireFreeName(name.first, name.second);
        TableInfo table;
        table.Schema = name.first;
        table.Name = name.second;
        Tables.append(table);
        TableInfo& t = Tables.last();
        QList<ColumnInfo> columns;
        std::optional<std::pair<QString, QString>> period;
        bool hasBody = false;
        if (c.Symbol(u'(')) {
            hasBody = true;
            do {
                if (c.Word(u"CONSTRAINT")) {
                    t.Columns = SharedList<ColumnInfo>(columns);
                    ReadConstraint(c, c.Name(), t, false);
                } else if (c.Word(u"PERIOD")) {
                    c.Expect(u"FOR");
                    c.Expect(u"SYSTEM_TIME");
                    c.ExpectSymbol(u'(');
                    const QString start = c.Name();
                    c.ExpectSymbol(u',');
                    const QString end = c.Name();
                    c.ExpectSymbol(u')');
                    period = {start, end};
                } else {
                    const ColumnInfo column = ReadColumn(c);
                    if (Column(t, column.Name) || std::any_of(columns.begin(), columns.end(), [&](const ColumnInfo& x) {
                            return Eq(x.Name, column.Name);
                        }))
                        Fail(QStringLiteral("Column ") + column.Name + QStringLiteral(" is named twice."));
                    if (column.DefaultName)
                        RequireFreeName(t.Schema, *column.DefaultName);
                    columns.append(column);
                    t.Columns = SharedList<ColumnInfo>(columns);
                }
            } while (c.Symbol(u','));
            c.ExpectSymbol(u')');
        }
        t.Columns = SharedList<ColumnInfo>(columns);
        if (c.Word(u"AS")) {
            if (c.Word(u"NODE"))
                t.Kind = TableKind::Node;
            else if (c.Word(u"EDGE"))
                t.Kind = TableKind::Edge;
            else
                c.Unexpected(QStringLiteral("NODE or EDGE"));
        } else if (!hasBody) {
            Fail(QStringLiteral("A table needs columns unless it is a graph table."));
        }
        if (std::count_if(columns.begin(), columns.end(), [](const ColumnInfo& x) { return x.IsIdentity; }) > 1)
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has more than one identity column."));
        if (c.Word(u"WITH")) {
            c.ExpectSymbol(u'(');
            c.Expect(u"SYSTEM_VERSIONING");
            c.ExpectSymbol(u'=');
            c.Expect(u"ON");
            std::optional<std::pair<QString, QString>> history;
            if (c.Symbol(u'(')) {
                c.Expect(u"HISTORY_TABLE");
                c.ExpectSymbol(u'=');
                history = c.TwoPartName();
                c.ExpectSymbol(u')');
            }
            c.ExpectSymbol(u')');
            MakeVersioned(t, period, history);
            Shapes.insert(QStringLiteral("CREATE TABLE WITH SYSTEM_VERSIONING"));
        } else {
            for (const ColumnInfo& column : columns)
                if (column.GeneratedAlways)
                    Fail(QStringLiteral("Column ") + column.Name + QStringLiteral(" is generated always in a table that is not versioned."));
            Shapes.insert(QStringLiteral("CREATE TABLE"));
        }
    }

    void MakeVersioned(TableInfo& t, const std::optional<std::pair<QString, QString>>& period,
                       const std::optional<std::pair<QString, QString>>& history)
    {
        if (!period)
            Fail(QStringLiteral("A system-versioned table needs a PERIOD FOR SYSTEM_TIME."));
        const ColumnInfo* start = Column(t, period->first);
        const ColumnInfo* end = Column(t, period->second);
        if (!start || !end || start->GeneratedAlways != u"AS_ROW_START" || end->GeneratedAlways != u"AS_ROW_END")
            Fail(QStringLiteral("The period of ") + t.FullName() + QStringLiteral(" needs a row start and a row end column."));
        if (!t.PrimaryKey())
            Fail(QStringLiteral("A system-versioned table needs a primary key."));
        t.TemporalType = QStringLiteral("SYSTEM_VERSIONED_TEMPORAL_TABLE");
        const auto historyName = history.value_or(std::pair{t.Schema, QStringLiteral("MSSQL_TemporalHistoryFor_") + t.Name});
        t.HistoryTable = historyName.first + u'.' + historyName.second;
        if (IndexOf(Tables, historyName.first, historyName.second) >= 0)
            Fail(QStringLiteral("The history table ") + *t.HistoryTable + QStringLiteral(" exists already."));
        RequireSchema(historyName.first);
        // SQL Server makes the history table with the same columns, plain.
        TableInfo h;
        h.Schema = historyName.first;
        h.Name = historyName.second;
        h.TemporalType = QStringLiteral("HISTORY_TABLE");
        QList<ColumnInfo> columns;
        for (const ColumnInfo& column : t.Columns)
            columns.append(PlainColumn(column));
        h.Columns = SharedList<ColumnInfo>(columns);
        RequireFreeName(h.Schema, h.Name);
        Tables.append(h);
    }

    void CreateIndex(Cursor& c)
    {
        IndexInfo index;
        index.IsUnique = c.Word(u"UNIQUE");
        QStringList type;
        if (c.Word(u"CLUSTERED"))
            type.append(QStringLiteral("CLUSTERED"));
        else if (c.Word(u"NONCLUSTERED"))
            type.append(QStringLiteral("NONCLUSTERED"));
        else
            c.Unexpected(QStringLiteral("a kind of object to create"));
        const bool columnstore = c.Word(u"COLUMNSTORE");
        if (columnstore)
            type.append(QStringLiteral("COLUMNSTORE"));
        c.Expect(u"INDEX");
        index.Type = type.join(u' ');
        index.Name = c.Name();
        c.Expect(u"ON");
        TableInfo& table = Table(c.TwoPartName());
        QList<IndexColumn> columns;
        if (!(columnstore && type.front() == u"CLUSTERED"))
            columns = ReadIndexColumns(c, columnstore);
        if (columnstore)
            for (IndexColumn& column : columns)
                column.IsIncluded = true;
        if (c.Word(u"INCLUDE"))
            columns.append(ReadIndexColumns(c, true));
        if (c.Word(u"WHERE"))
            index.Filter = c.Group();
        index.Columns = SharedList<IndexColumn>(columns);
        AddIndex(table, index);
        Shapes.insert(columnstore ? QStringLiteral("CREATE COLUMNSTORE INDEX") : QStringLiteral("CREATE INDEX"));
    }

    void AlterTable(Cursor& c)
    {
        TableInfo& t = Table(c.TwoPartName());
        bool noCheck = false;
        if (c.Word(u"WITH")) {
            c.Expect(u"NOCHECK");
            noCheck = true;
            if (!c.IsWord(u"ADD"))
                c.Unexpected(QStringLiteral("ADD"));
        }
        if (c.Word(u"ADD")) {
            if (c.Word(u"CONSTRAINT")) {
                const QString name = c.Name();
                if (c.IsWord(u"FOREIGN"))
                    return AddForeignKey(c, t, name, noCheck);
                if (c.Word(u"DEFAULT"))
                    return AddDefault(c, t, name);
                ReadConstraint(c, name, t, noCheck);
                return;
            }
            if (c.Word(u"DEFAULT"))
                return AddDefault(c, t, std::nullopt);
            if (noCheck)
                c.Unexpected(QStringLiteral("CONSTRAINT"));
            return AddColumn(c, t);
        }
        if (c.Word(u"NOCHECK")) {
            c.Expect(u"CONSTRAINT");
            const QString name = c.Name();
            bool found = false;
            Edit(t.ForeignKeys, [&](QList<ForeignKeyInfo>& l) {
                for (ForeignKeyInfo& k : l)
                    if (Eq(k.Name, name)) {
                        k.IsDisabled = true;
                        k.IsNotTrusted = true;
                        found = true;
                    }
            });
            Edit(t.CheckConstraints, [&](QList<CheckConstraintInfo>& l) {
                for (CheckConstraintInfo& k : l)
                    if (Eq(k.Name, name)) {
                        k.IsDisabled = true;
                        found = true;
                    }
            });
            Edit(t.EdgeConstraints, [&](QList<EdgeConstraintInfo>& l) {
                for (EdgeConstraintInfo& k : l)
                    if (Eq(k.Name, name)) {
                        k.IsDisabled = true;
                        found = true;
                    }
            });
            if (!found)
                Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no constraint ") + name + QStringLiteral(" to disable."));
            Shapes.insert(QStringLiteral("ALTER TABLE NOCHECK CONSTRAINT"));
            return;
        }
        if (c.Word(u"DROP")) {
            if (c.Word(u"CONSTRAINT"))
                return DropConstraint(t, c.Name());
            c.Expect(u"COLUMN");
            return DropColumn(t, c.Name());
        }
        if (c.Word(u"ALTER")) {
            c.Expect(u"COLUMN");
            return AlterColumn(c, t, c.Name());
        }
        if (c.Word(u"SET")) {
            c.ExpectSymbol(u'(');
            c.Expect(u"SYSTEM_VERSIONING");
            c.ExpectSymbol(u'=');
            c.Expect(u"OFF");
            c.ExpectSymbol(u')');
            if (t.TemporalType != u"SYSTEM_VERSIONED_TEMPORAL_TABLE")
                Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" is not system-versioned."));
            // The history table stays as an ordinary table.
            if (t.HistoryTable) {
                const qsizetype dot = t.HistoryTable->indexOf(u'.');
                const int h = IndexOf(Tables, t.HistoryTable->left(dot), t.HistoryTable->mid(dot + 1));
                if (h >= 0)
                    Tables[h].TemporalType.reset();
            }
            // The same reference again: the edit above may have moved the list.
            TableInfo& same = Table({t.Schema, t.Name});
            same.TemporalType.reset();
            same.HistoryTable.reset();
            Shapes.insert(QStringLiteral("ALTER TABLE SET SYSTEM_VERSIONING OFF"));
            return;
        }
        c.Unexpected(QStringLiteral("ADD, DROP, ALTER COLUMN, NOCHECK or SET"));
    }

    void AddForeignKey(Cursor& c, TableInfo& t, const QString& name, bool noCheck)
    {
        c.Expect(u"FOREIGN");
        c.Expect(u"KEY");
        ForeignKeyInfo key;
        key.Name = name;
        QStringList columns;
        for (const IndexColumn& column : ReadIndexColumns(c, false))
            columns.append(column.Name);
        c.Expect(u"REFERENCES");
        const auto referenced = c.TwoPartName();
        QStringList referencedColumns;
        for (const IndexColumn& column : ReadIndexColumns(c, false))
            referencedColumns.append(column.Name);
        key.OnDelete = QStringLiteral("NO_ACTION");
        key.OnUpdate = QStringLiteral("NO_ACTION");
        while (c.Word(u"ON")) {
            if (c.Word(u"DELETE"))
                key.OnDelete = ReadAction(c);
            else if (c.Word(u"UPDATE"))
                key.OnUpdate = ReadAction(c);
            else
                c.Unexpected(QStringLiteral("DELETE or UPDATE"));
        }
        key.Columns = SharedList<QString>(columns);
        key.ReferencedSchema = referenced.first;
        key.ReferencedTable = referenced.second;
        key.ReferencedColumns = SharedList<QString>(referencedColumns);
        key.IsNotTrusted = noCheck;

        RequireFreeName(t.Schema, name);
        for (const QString& column : columns)
            if (!Column(t, column))
                Fail(QStringLiteral("Foreign key ") + name + QStringLiteral(" is on the missing column ") + column + u'.');
        if (columns.size() != referencedColumns.size())
            Fail(QStringLiteral("Foreign key ") + name + QStringLiteral(" has as many columns as it references."));
        const int r = IndexOf(Tables, referenced.first, referenced.second);
        if (r < 0)
            Fail(QStringLiteral("Foreign key ") + name + QStringLiteral(" references the missing table ") + referenced.first + u'.'
                 + referenced.second + u'.');
        const TableInfo& target = Tables[r];
        const QString wanted = KeyColumnsKey(referencedColumns);
        const bool hasKey = std::any_of(target.Indexes.begin(), target.Indexes.end(), [&](const IndexInfo& i) {
            return i.IsUnique && !i.Filter && KeyColumnsKey(KeyNames(i)) == wanted;
        });
        if (!hasKey)
            Fail(QStringLiteral("Foreign key ") + name + QStringLiteral(" references columns of ") + target.FullName()
                 + QStringLiteral(" that no primary key or unique index covers."));
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const ColumnInfo* from = Column(t, columns[i]);
            const ColumnInfo* to = Column(target, referencedColumns[i]);
            if (to && !SameBaseType(from->Type, to->Type))
                Fail(QStringLiteral("Column ") + to->Name + QStringLiteral(" of ") + target.FullName()
                     + QStringLiteral(" is not the same data type as referencing column ") + from->Name
                     + QStringLiteral(" in foreign key ") + name + u'.');
        }
        TableInfo& same = Table({t.Schema, t.Name});
        Edit(same.ForeignKeys, [&](QList<ForeignKeyInfo>& l) { l.append(key); });
        Shapes.insert(noCheck ? QStringLiteral("ALTER TABLE WITH NOCHECK ADD FOREIGN KEY")
                              : QStringLiteral("ALTER TABLE ADD FOREIGN KEY"));
    }

    void AddDefault(Cursor& c, TableInfo& t, const std::optional<QString>& name)
    {
        const QString expression = c.Group();
        c.Expect(u"FOR");
        const QString columnName = c.Name();
        if (name)
            RequireFreeName(t.Schema, *name);
        const QString given = name ? *name : SystemDefaultName(columnName);
        bool found = false;
        Edit(t.Columns, [&](QList<ColumnInfo>& l) {
            for (ColumnInfo& column : l) {
                if (!Eq(column.Name, columnName))
                    continue;
                found = true;
                if (column.Default)
                    Fail(QStringLiteral("Column ") + columnName + QStringLiteral(" already has a default."));
                if (column.Computed || column.IsIdentity)
                    Fail(QStringLiteral("Column ") + columnName + QStringLiteral(" can not have a default."));
                column.Default = expression;
                column.DefaultName = given;
            }
        });
        if (!found)
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no column ") + columnName + u'.');
        Shapes.insert(name ? QStringLiteral("ALTER TABLE ADD CONSTRAINT DEFAULT") : QStringLiteral("ALTER TABLE ADD DEFAULT"));
    }

    void AddColumn(Cursor& c, TableInfo& t)
    {
        const ColumnInfo column = ReadColumn(c);
        if (Column(t, column.Name))
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" already has a column ") + column.Name + u'.');
        if (column.DefaultName)
            RequireFreeName(t.Schema, *column.DefaultName);
        const qint64 rows = t.Space ? t.Space->Rows : 0;
        if (!column.Nullable && !column.Default && !column.IsIdentity && !column.Computed && !column.GeneratedAlways && rows > 0)
            Fail(QStringLiteral("Column ") + column.Name + QStringLiteral(" is added as NOT NULL without a default to ")
                 + t.FullName() + QStringLiteral(", which holds rows."));
        if (column.IsIdentity && std::any_of(t.Columns.begin(), t.Columns.end(), [](const ColumnInfo& x) { return x.IsIdentity; }))
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" already has an identity column."));
        if (column.IsRowGuid && std::any_of(t.Columns.begin(), t.Columns.end(), [](const ColumnInfo& x) { return x.IsRowGuid; }))
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" already has a ROWGUIDCOL column."));
        RequireNotHistory(t);
        if (t.TemporalType == u"SYSTEM_VERSIONED_TEMPORAL_TABLE" && (column.Computed || column.IsIdentity || column.IsRowGuid))
            Fail(QStringLiteral("Table ") + t.FullName()
                 + QStringLiteral(" is system-versioned, so a computed, identity or ROWGUIDCOL column can not be added to it."));
        Edit(t.Columns, [&](QList<ColumnInfo>& l) { l.append(column); });
        if (TableInfo* history = HistoryOf(t))
            Edit(history->Columns, [&](QList<ColumnInfo>& l) { l.append(PlainColumn(column)); });
        Shapes.insert(column.Computed ? QStringLiteral("ALTER TABLE ADD computed column") : QStringLiteral("ALTER TABLE ADD column"));
    }

    void DropConstraint(TableInfo& t, const QString& name)
    {
        for (const IndexInfo& i : t.Indexes) {
            if (!(i.IsPrimaryKey || i.IsUniqueConstraint) || !Eq(i.Name, name))
                continue;
            const QStringList pointing = KeysPointingTo(t, i);
            if (!pointing.isEmpty())
                Fail(QStringLiteral("Cannot drop key ") + name + QStringLiteral(", since foreign key ")
                     + pointing.join(QStringLiteral(", ")) + QStringLiteral(" references it."));
            Edit(t.Indexes, [&](QList<IndexInfo>& l) { l.removeIf([&](const IndexInfo& x) { return Eq(x.Name, name); }); });
            Shapes.insert(QStringLiteral("ALTER TABLE DROP CONSTRAINT key"));
            return;
        }
        const auto drop = [&](auto& list, const QString& shape) {
            bool found = false;
            Edit(list, [&](auto& l) {
                found = l.removeIf([&](const auto& x) { return Eq(x.Name, name); }) > 0;
            });
            if (found)
                Shapes.insert(QStringLiteral("ALTER TABLE DROP CONSTRAINT ") + shape);
            return found;
        };
        if (drop(t.ForeignKeys, QStringLiteral("foreign key")) || drop(t.CheckConstraints, QStringLiteral("check"))
            || drop(t.EdgeConstraints, QStringLiteral("edge")))
            return;
        bool found = false;
        Edit(t.Columns, [&](QList<ColumnInfo>& l) {
            for (ColumnInfo& column : l)
                if (column.DefaultName && Eq(*column.DefaultName, name)) {
                    column.Default.reset();
                    column.DefaultName.reset();
                    found = true;
                }
        });
        if (!found)
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no constraint ") + name + u'.');
        Shapes.insert(QStringLiteral("ALTER TABLE DROP CONSTRAINT default"));
    }

    void DropColumn(TableInfo& t, const QString& name)
    {
        const ColumnInfo* column = Column(t, name);
        if (!column)
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no column ") + name + u'.');
        RequireNoDependents(t, *column, QStringLiteral("drop"));
        // Graph tables keep their hidden columns, so they may lose every user column.
        if (t.Columns.size() == 1 && t.Kind != TableKind::Node && t.Kind != TableKind::Edge)
            Fail(QStringLiteral("Column ") + name + QStringLiteral(" is the only column of ") + t.FullName() + u'.');
        RequireNotHistory(t);
        const QString fullName = t.FullName();
        Edit(t.Columns, [&](QList<ColumnInfo>& l) { l.removeIf([&](const ColumnInfo& x) { return Eq(x.Name, name); }); });
        if (TableInfo* history = HistoryOf(t))
            Edit(history->Columns, [&](QList<ColumnInfo>& l) { l.removeIf([&](const ColumnInfo& x) { return Eq(x.Name, name); }); });
        Permissions.removeIf([&](const PermissionInfo& p) {
            return p.Class == u"OBJECT_OR_COLUMN" && p.Target && Eq(*p.Target, fullName) && p.Column && Eq(*p.Column, name);
        });
        Shapes.insert(QStringLiteral("ALTER TABLE DROP COLUMN"));
    }

    void AlterColumn(Cursor& c, TableInfo& t, const QString& name)
    {
        const ColumnInfo* existing = Column(t, name);
        if (!existing)
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no column ") + name + u'.');
        const ColumnInfo before = *existing;
        const auto change = [&](const std::function<void(ColumnInfo&)>& f) {
            Edit(t.Columns, [&](QList<ColumnInfo>& l) {
                for (ColumnInfo& column : l)
                    if (Eq(column.Name, name))
                        f(column);
            });
        };
        if (c.Word(u"ADD")) {
            if (c.Word(u"ROWGUIDCOL")) {
                if (std::any_of(t.Columns.begin(), t.Columns.end(), [](const ColumnInfo& x) { return x.IsRowGuid; }))
                    Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" already has a ROWGUIDCOL column."));
                change([](ColumnInfo& x) { x.IsRowGuid = true; });
                Shapes.insert(QStringLiteral("ALTER TABLE ALTER COLUMN ADD ROWGUIDCOL"));
                return;
            }
            c.Expect(u"MASKED");
            c.Expect(u"WITH");
            c.ExpectSymbol(u'(');
            c.Expect(u"FUNCTION");
            c.ExpectSymbol(u'=');
            const QString function = c.PlainString();
            c.ExpectSymbol(u')');
            change([&](ColumnInfo& x) { x.MaskingFunction = function; });
            Shapes.insert(QStringLiteral("ALTER TABLE ALTER COLUMN ADD MASKED"));
            return;
        }
        if (c.Word(u"DROP")) {
            if (c.Word(u"ROWGUIDCOL")) {
                if (!before.IsRowGuid)
                    Fail(QStringLiteral("Column ") + name + QStringLiteral(" is not the ROWGUIDCOL column."));
                change([](ColumnInfo& x) { x.IsRowGuid = false; });
                Shapes.insert(QStringLiteral("ALTER TABLE ALTER COLUMN DROP ROWGUIDCOL"));
                return;
            }
            c.Expect(u"MASKED");
            if (!before.MaskingFunction)
                Fail(QStringLiteral("Column ") + name + QStringLiteral(" is not masked."));
            change([](ColumnInfo& x) { x.MaskingFunction.reset(); });
            Shapes.insert(QStringLiteral("ALTER TABLE ALTER COLUMN DROP MASKED"));
            return;
        }
        ColumnInfo altered = before;
        altered.Type = c.TypeText();
        altered.Collation.reset();
        altered.IsSparse = false;
        if (c.Word(u"COLLATE"))
            altered.Collation = c.Name();
        if (c.Word(u"SPARSE"))
            altered.IsSparse = true;
        if (c.Word(u"NULL")) {
            altered.Nullable = true;
        } else {
            c.Expect(u"NOT");
            c.Expect(u"NULL");
            altered.Nullable = false;
        }
        if (before.Computed)
            Fail(QStringLiteral("Column ") + name + QStringLiteral(" is computed and can not be altered."));
        RequireNoDependents(t, before, QStringLiteral("alter"));
        RequireNotHistory(t);
        ResolveType(altered);
        change([&](ColumnInfo& x) { x = altered; });
        if (TableInfo* history = HistoryOf(t))
            Edit(history->Columns, [&](QList<ColumnInfo>& l) {
                for (ColumnInfo& x : l)
                    if (Eq(x.Name, name)) {
                        x.Type = altered.Type;
                        x.BaseType = altered.BaseType;
                        x.Collation = altered.Collation;
                        x.IsSparse = altered.IsSparse;
                        x.Nullable = altered.Nullable;
                    }
            });
        Shapes.insert(QStringLiteral("ALTER TABLE ALTER COLUMN"));
    }

    // ---- drops ----
    void Drop(Cursor& c)
    {
        if (c.Word(u"TABLE"))
            return DropTable(c.TwoPartName(), false);
        if (c.Word(u"EXTERNAL")) {
            c.Expect(u"TABLE");
            return DropTable(c.TwoPartName(), true);
        }
        if (c.Word(u"INDEX")) {
            const QString name = c.Name();
            c.Expect(u"ON");
            TableInfo& t = Table(c.TwoPartName());
            const IndexInfo* index = nullptr;
            for (const IndexInfo& i : t.Indexes)
                if (Eq(i.Name, name))
                    index = &i;
            if (!index)
                Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no index ") + name + u'.');
            if (index->IsPrimaryKey || index->IsUniqueConstraint)
                Fail(QStringLiteral("Index ") + name + QStringLiteral(" enforces a constraint, so DROP INDEX can not drop it."));
            if (index->IsUnique) {
                const QStringList pointing = KeysPointingTo(t, *index);
                if (!pointing.isEmpty())
                    Fail(QStringLiteral("Cannot drop index ") + name + QStringLiteral(", since foreign key ")
                         + pointing.join(QStringLiteral(", ")) + QStringLiteral(" references it."));
            }
            Edit(t.Indexes, [&](QList<IndexInfo>& l) { l.removeIf([&](const IndexInfo& x) { return Eq(x.Name, name); }); });
            Shapes.insert(QStringLiteral("DROP INDEX"));
            return;
        }
        if (c.Word(u"SCHEMA"))
            return DropSchema(c.Name());
        if (c.Word(u"USER"))
            return DropPrincipal(c.Name(), false);
        if (c.Word(u"ROLE"))
            return DropPrincipal(c.Name(), true);
        if (c.Word(u"TYPE"))
            return DropType(c.TwoPartName());
        if (c.Word(u"SEQUENCE")) {
            const auto name = c.TwoPartName();
            const int i = IndexOf(Sequences, name.first, name.second);
            if (i < 0)
                Fail(QStringLiteral("Sequence ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
            RequireNotUsedByTables(name.first, name.second, true, QStringLiteral("drop sequence"));
            RemoveObjectPermissions(Sequences[i].FullName());
            Sequences.removeAt(i);
            Shapes.insert(QStringLiteral("DROP SEQUENCE"));
            return;
        }
        if (c.Word(u"SYNONYM")) {
            const auto name = c.TwoPartName();
            const int i = IndexOf(Synonyms, name.first, name.second);
            if (i < 0)
                Fail(QStringLiteral("Synonym ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
            RemoveObjectPermissions(Synonyms[i].FullName());
            Synonyms.removeAt(i);
            Shapes.insert(QStringLiteral("DROP SYNONYM"));
            return;
        }
        if (c.Word(u"VIEW"))
            return DropCode(c.TwoPartName(), QStringLiteral("VIEW"));
        if (c.Word(u"FUNCTION"))
            return DropCode(c.TwoPartName(), QStringLiteral("FUNCTION"));
        if (c.Word(u"PROCEDURE") || c.Word(u"PROC"))
            return DropCode(c.TwoPartName(), QStringLiteral("PROCEDURE"));
        if (c.Word(u"TRIGGER"))
            return DropTrigger(c);
        c.Unexpected(QStringLiteral("a kind of object to drop"));
    }

    void DropTable(const std::pair<QString, QString>& name, bool external)
    {
        const int i = IndexOf(Tables, name.first, name.second);
        if (i < 0)
            Fail(QStringLiteral("Table ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
        const TableInfo& t = Tables[i];
        if (external != t.External.has_value())
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" is dropped with the wrong statement."));
        if (t.TemporalType == u"SYSTEM_VERSIONED_TEMPORAL_TABLE")
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" is still system-versioned."));
        for (const TableInfo& other : Tables) {
            if (other.HistoryTable && EqName(t.Schema, t.Name, *other.HistoryTable))
                Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" is the history table of ") + other.FullName() + u'.');
            if (EqName(other.Schema, other.Name, t.FullName()))
                continue;
            for (const ForeignKeyInfo& f : other.ForeignKeys)
                if (Eq(f.ReferencedSchema, t.Schema) && Eq(f.ReferencedTable, t.Name))
                    Fail(QStringLiteral("Cannot drop table ") + t.FullName() + QStringLiteral(", since foreign key ") + f.Name
                         + QStringLiteral(" of ") + other.FullName() + QStringLiteral(" references it."));
            for (const EdgeConstraintInfo& e : other.EdgeConstraints)
                for (const EdgeConnection& connection : e.Connections)
                    if (EqName(t.Schema, t.Name, connection.FromFullName()) || EqName(t.Schema, t.Name, connection.ToFullName()))
                        Fail(QStringLiteral("Cannot drop table ") + t.FullName() + QStringLiteral(", since edge constraint ")
                             + e.Name + QStringLiteral(" of ") + other.FullName() + QStringLiteral(" connects it."));
        }
        RequireNotBound(t.Schema, t.Name, QStringLiteral("drop table"));
        const QString fullName = t.FullName();
        Triggers.removeIf([&](const TriggerInfo& x) { return x.Parent && Eq(*x.Parent, fullName); });
        RemoveObjectPermissions(fullName);
        Tables.removeAt(i);
        Shapes.insert(external ? QStringLiteral("DROP EXTERNAL TABLE") : QStringLiteral("DROP TABLE"));
    }

    void DropSchema(const QString& name)
    {
        const int i = SchemaIndex(name);
        if (i < 0)
            Fail(QStringLiteral("Schema ") + name + QStringLiteral(" does not exist."));
        const auto holds = [&](const auto& items) {
            return std::any_of(items.begin(), items.end(), [&](const auto& x) { return Eq(x.Schema, name); });
        };
        if (holds(Tables) || holds(Views) || holds(Routines) || holds(UserTypes) || holds(Sequences) || holds(Synonyms))
            Fail(QStringLiteral("Schema ") + name + QStringLiteral(" is not empty, so it can not be dropped."));
        Permissions.removeIf([&](const PermissionInfo& p) { return p.Class == u"SCHEMA" && p.Target && Eq(*p.Target, name); });
        Schemas.removeAt(i);
        Shapes.insert(QStringLiteral("DROP SCHEMA"));
    }

    void DropPrincipal(const QString& name, bool role)
    {
        const int i = PrincipalIndex(name);
        if (i < 0)
            Fail(QStringLiteral("Principal ") + name + QStringLiteral(" does not exist."));
        const PrincipalInfo p = Principals[i];
        if (p.IsRole() != role)
            Fail(QStringLiteral("Principal ") + name + QStringLiteral(" is dropped as the wrong kind."));
        for (const SchemaInfo& s : Schemas)
            if (Eq(s.Owner, name))
                Fail(QStringLiteral("Principal ") + name + QStringLiteral(" owns schema ") + s.Name
                     + QStringLiteral(", so it can not be dropped."));
        if (role && !p.Members.isEmpty())
            Fail(QStringLiteral("Role ") + name + QStringLiteral(" still has members (") + p.Members.List().join(QStringLiteral(", "))
                 + QStringLiteral("), so it can not be dropped."));
        for (const QString& r : p.MemberOf)
            SetMembership(r, name, false);
        Principals.removeAt(PrincipalIndex(name));
        Permissions.removeIf([&](const PermissionInfo& x) { return Eq(x.Grantee, name); });
        Shapes.insert(role ? QStringLiteral("DROP ROLE") : QStringLiteral("DROP USER"));
    }

    void DropType(const std::pair<QString, QString>& name)
    {
        const int i = IndexOf(UserTypes, name.first, name.second);
        if (i < 0)
            Fail(QStringLiteral("Type ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
        const QString fullName = UserTypes[i].FullName();
        const auto usedBy = [&](const SharedList<ColumnInfo>& columns) {
            return std::any_of(columns.begin(), columns.end(), [&](const ColumnInfo& c) {
                if (!c.Type.contains(u'.') && !c.Type.startsWith(u'['))
                    return false;
                Cursor type(c.Type);
                const QStringList parts = type.DottedName();
                return parts.size() == 2 && Eq(parts[0], UserTypes[i].Schema) && Eq(parts[1], UserTypes[i].Name);
            });
        };
        for (const TableInfo& t : Tables)
            if (usedBy(t.Columns))
                Fail(QStringLiteral("Type ") + fullName + QStringLiteral(" is used by a column of ") + t.FullName() + u'.');
        for (const UserTypeInfo& t : UserTypes)
            if (usedBy(t.Columns))
                Fail(QStringLiteral("Type ") + fullName + QStringLiteral(" is used by a column of type ") + t.FullName() + u'.');
        for (const DependencyInfo& d : Dependencies)
            if (d.ReferencedType == u"TYPE" && d.ReferencedSchema && Eq(*d.ReferencedSchema, name.first)
                && Eq(d.ReferencedName, name.second))
                Fail(QStringLiteral("Type ") + fullName + QStringLiteral(" is referenced by ") + d.Referencing + u'.');
        UserTypes.removeAt(i);
        Shapes.insert(QStringLiteral("DROP TYPE"));
    }

    void DropCode(const std::pair<QString, QString>& name, const QString& keyword)
    {
        const QString fullName = name.first + u'.' + name.second;
        if (keyword == u"VIEW") {
            const int i = IndexOf(Views, name.first, name.second);
            if (i < 0)
                Fail(QStringLiteral("View ") + fullName + QStringLiteral(" does not exist."));
            RequireNotBound(name.first, name.second, QStringLiteral("drop view"));
            const QString actual = Views[i].FullName();
            Triggers.removeIf([&](const TriggerInfo& x) { return x.Parent && Eq(*x.Parent, actual); });
            Views.removeAt(i);
        } else {
            const int i = IndexOf(Routines, name.first, name.second);
            if (i < 0 || Routines[i].IsProcedure() != (keyword == u"PROCEDURE"))
                Fail(QStringLiteral("There is no ") + keyword.toLower() + u' ' + fullName + u'.');
            RequireNotBound(name.first, name.second, QStringLiteral("drop ") + keyword.toLower());
            RequireNotUsedByTables(name.first, name.second, false, QStringLiteral("drop ") + keyword.toLower());
            Routines.removeAt(i);
        }
        RemoveDependenciesOf(fullName);
        RemoveObjectPermissions(fullName);
        Shapes.insert(QStringLiteral("DROP ") + keyword);
    }

    int TriggerIndex(const std::optional<QString>& schema, const QString& name) const
    {
        for (int i = 0; i < Triggers.size(); ++i)
            if (Triggers[i].Schema.has_value() == schema.has_value() && (!schema || Eq(*Triggers[i].Schema, *schema))
                && Eq(Triggers[i].Name, name))
                return i;
        return -1;
    }

    void DropTrigger(Cursor& c)
    {
        const QStringList parts = c.DottedName();
        std::optional<QString> schema;
        if (c.Word(u"ON")) {
            c.Expect(u"DATABASE");
            if (parts.size() != 1)
                Fail(QStringLiteral("A database trigger has no schema."));
        } else if (parts.size() == 2) {
            schema = parts[0];
        } else {
            Fail(QStringLiteral("A trigger on a table or view is dropped by its schema and name."));
        }
        const int i = TriggerIndex(schema, parts.back());
        if (i < 0)
            Fail(QStringLiteral("Trigger ") + parts.join(u'.') + QStringLiteral(" does not exist."));
        Triggers.removeAt(i);
        Shapes.insert(schema ? QStringLiteral("DROP TRIGGER") : QStringLiteral("DROP TRIGGER ON DATABASE"));
    }

    void EnableTrigger(Cursor& c)
    {
        const bool disable = c.Word(u"DISABLE");
        if (!disable)
            c.Expect(u"ENABLE");
        c.Expect(u"TRIGGER");
        const QStringList parts = c.DottedName();
        c.Expect(u"ON");
        std::optional<QString> schema;
        int i = -1;
        if (c.Word(u"DATABASE")) {
            if (parts.size() != 1)
                Fail(QStringLiteral("A database trigger has no schema."));
            i = TriggerIndex(std::nullopt, parts[0]);
        } else {
            const auto parent = c.TwoPartName();
            if (parts.size() != 2)
                Fail(QStringLiteral("A trigger on a table or view is named by its schema and name."));
            i = TriggerIndex(parts[0], parts[1]);
            if (i >= 0 && !(Triggers[i].Parent && EqName(parent.first, parent.second, *Triggers[i].Parent)))
                Fail(QStringLiteral("Trigger ") + parts.join(u'.') + QStringLiteral(" is not on ") + parent.first + u'.' + parent.second + u'.');
        }
        if (i < 0)
            Fail(QStringLiteral("Trigger ") + parts.join(u'.') + QStringLiteral(" does not exist."));
        Triggers[i].IsDisabled = disable;
        Shapes.insert(disable ? QStringLiteral("DISABLE TRIGGER") : QStringLiteral("ENABLE TRIGGER"));
    }

    // ---- schemas and principals ----
    void CreateSchema(Cursor& c)
    {
        const QString name = c.Name();
        c.Expect(u"AUTHORIZATION");
        const QString owner = c.Name();
        if (SchemaIndex(name) >= 0)
            Fail(QStringLiteral("Schema ") + name + QStringLiteral(" exists already."));
        if (!PrincipalExists(owner))
            Fail(QStringLiteral("The owner ") + owner + QStringLiteral(" of schema ") + name + QStringLiteral(" does not exist."));
        Schemas.append(SchemaInfo{name, owner, std::nullopt, {}});
        Shapes.insert(QStringLiteral("CREATE SCHEMA"));
    }

    void AlterAuthorization(Cursor& c)
    {
        c.Expect(u"ON");
        c.Expect(u"SCHEMA");
        c.ExpectSymbol(u':');
        c.ExpectSymbol(u':');
        const QString name = c.Name();
        c.Expect(u"TO");
        const QString owner = c.Name();
        const int i = SchemaIndex(name);
        if (i < 0)
            Fail(QStringLiteral("Schema ") + name + QStringLiteral(" does not exist."));
        if (!PrincipalExists(owner))
            Fail(QStringLiteral("The new owner ") + owner + QStringLiteral(" does not exist."));
        Schemas[i].Owner = owner;
        Shapes.insert(QStringLiteral("ALTER AUTHORIZATION ON SCHEMA"));
    }

    // What the server knows of a principal it is asked to make: its type and sign-in,
    // from the databases that have it.
    const PrincipalInfo* Known(const QString& name) const
    {
        for (const DatabaseSchema& schema : Catalogues)
            for (const PrincipalInfo& p : schema.Principals)
                if (Eq(p.Name, name))
                    return &p;
        return nullptr;
    }

    void CreateRole(Cursor& c)
    {
        const QString name = c.Name();
        if (PrincipalExists(name))
            Fail(QStringLiteral("Principal ") + name + QStringLiteral(" exists already."));
        PrincipalInfo role;
        role.Name = name;
        role.Type = QStringLiteral("DATABASE_ROLE");
        const PrincipalInfo* known = Known(name);
        role.AuthenticationType = known && known->IsRole() ? known->AuthenticationType : QStringLiteral("NONE");
        Principals.append(role);
        Shapes.insert(QStringLiteral("CREATE ROLE"));
    }

    void CreateUser(Cursor& c)
    {
        PrincipalInfo user;
        user.Name = c.Name();
        if (PrincipalExists(user.Name))
            Fail(QStringLiteral("Principal ") + user.Name + QStringLiteral(" exists already."));
        const PrincipalInfo* known = Known(user.Name);
        QString shape;
        QStringList types;
        if (c.Word(u"FOR")) {
            c.Expect(u"LOGIN");
            user.Login = c.Name();
            shape = QStringLiteral("CREATE USER FOR LOGIN");
            types = {QStringLiteral("SQL_USER"), QStringLiteral("WINDOWS_USER"), QStringLiteral("WINDOWS_GROUP")};
        } else if (c.Word(u"FROM")) {
            if (c.Word(u"LOGIN")) {
                user.Login = c.Name();
                shape = QStringLiteral("CREATE USER FROM LOGIN");
            } else {
                c.Expect(u"EXTERNAL");
                c.Expect(u"PROVIDER");
                shape = QStringLiteral("CREATE USER FROM EXTERNAL PROVIDER");
            }
            types = {QStringLiteral("EXTERNAL_USER"), QStringLiteral("EXTERNAL_GROUP")};
        } else if (c.Word(u"WITHOUT")) {
            c.Expect(u"LOGIN");
            shape = QStringLiteral("CREATE USER WITHOUT LOGIN");
            types = {QStringLiteral("SQL_USER")};
        } else {
            shape = QStringLiteral("CREATE USER (Windows)");
            types = {QStringLiteral("WINDOWS_USER"), QStringLiteral("WINDOWS_GROUP")};
        }
        if (c.Word(u"WITH")) {
            c.Expect(u"DEFAULT_SCHEMA");
            c.ExpectSymbol(u'=');
            user.DefaultSchema = c.Name();
        }
        if (!known || !types.contains(known->Type))
            Fail(QStringLiteral("The server does not know how to make user ") + user.Name + QStringLiteral(" with ") + shape + u'.');
        user.Type = known->Type;
        user.AuthenticationType = known->AuthenticationType;
        Principals.append(user);
        Shapes.insert(shape);
    }

    void AlterUser(Cursor& c)
    {
        const QString name = c.Name();
        const int i = PrincipalIndex(name);
        if (i < 0 || Principals[i].IsRole())
            Fail(QStringLiteral("User ") + name + QStringLiteral(" does not exist."));
        c.Expect(u"WITH");
        if (c.Word(u"LOGIN")) {
            c.ExpectSymbol(u'=');
            Principals[i].Login = c.Name();
            Shapes.insert(QStringLiteral("ALTER USER WITH LOGIN"));
            return;
        }
        c.Expect(u"DEFAULT_SCHEMA");
        c.ExpectSymbol(u'=');
        Principals[i].DefaultSchema = c.Name();
        Shapes.insert(QStringLiteral("ALTER USER WITH DEFAULT_SCHEMA"));
    }

    void SetMembership(const QString& role, const QString& member, bool add)
    {
        const int r = PrincipalIndex(role);
        const int m = PrincipalIndex(member);
        if (add && m < 0)
            return;
        if (r >= 0)
            Edit(Principals[r].Members, [&](QList<QString>& l) {
                l.removeIf([&](const QString& x) { return Eq(x, member); });
                if (add)
                    l.append(Principals[m].Name);
            });
        if (m >= 0)
            Edit(Principals[m].MemberOf, [&](QList<QString>& l) {
                l.removeIf([&](const QString& x) { return Eq(x, role); });
                if (add)
                    l.append(r >= 0 ? Principals[r].Name : role);
            });
    }

    void AlterRole(Cursor& c)
    {
        const QString role = c.Name();
        const bool add = c.Word(u"ADD");
        if (!add)
            c.Expect(u"DROP");
        c.Expect(u"MEMBER");
        const QString member = c.Name();
        const int r = PrincipalIndex(role);
        if (!(r >= 0 ? Principals[r].IsRole() : IsFixedRole(role)))
            Fail(QStringLiteral("Role ") + role + QStringLiteral(" does not exist."));
        if (PrincipalIndex(member) < 0)
            Fail(QStringLiteral("Member ") + member + QStringLiteral(" does not exist."));
        if (Eq(role, member))
            Fail(QStringLiteral("Role ") + role + QStringLiteral(" can not be a member of itself."));
        SetMembership(role, member, add);
        Shapes.insert(add ? QStringLiteral("ALTER ROLE ADD MEMBER") : QStringLiteral("ALTER ROLE DROP MEMBER"));
    }

    // ---- types, sequences, synonyms ----
    void CreateType(Cursor& c)
    {
        const auto name = c.TwoPartName();
        RequireSchema(name.first);
        if (IndexOf(UserTypes, name.first, name.second) >= 0)
            Fail(QStringLiteral("Type ") + name.first + u'.' + name.second + QStringLiteral(" exists already."));
        UserTypeInfo type;
        type.Schema = name.first;
        type.Name = name.second;
        if (c.Word(u"FROM")) {
            type.BaseType = c.TypeText();
            if (c.Word(u"NULL")) {
                type.Nullable = true;
            } else {
                c.Expect(u"NOT");
                c.Expect(u"NULL");
            }
            Shapes.insert(QStringLiteral("CREATE TYPE FROM"));
        } else {
            c.Expect(u"AS");
            c.Expect(u"TABLE");
            type.IsTableType = true;
            QList<ColumnInfo> columns;
            c.ExpectSymbol(u'(');
            do
                columns.append(ReadColumn(c));
            while (c.Symbol(u','));
            c.ExpectSymbol(u')');
            type.Columns = SharedList<ColumnInfo>(columns);
            Shapes.insert(QStringLiteral("CREATE TYPE AS TABLE"));
        }
        UserTypes.append(type);
    }

    static void ReadCache(Cursor& c, SequenceInfo& s)
    {
        if (c.Word(u"NO")) {
            if (c.Word(u"CACHE"))
                s.Cache = QStringLiteral("NO CACHE");
            else
                c.Unexpected(QStringLiteral("CACHE"));
        } else if (c.Word(u"CACHE")) {
            const Token* t = c.Peek();
            s.Cache = t && t->Kind == TokenKind::Word && t->Text.front().isDigit() ? std::optional(c.Number()) : std::nullopt;
        }
    }

    void CreateSequence(Cursor& c)
    {
        const auto name = c.TwoPartName();
        RequireSchema(name.first);
        RequireFreeName(name.first, name.second);
        SequenceInfo s;
        s.Schema = name.first;
        s.Name = name.second;
        c.Expect(u"AS");
        s.Type = c.TypeText();
        c.Expect(u"START");
        c.Expect(u"WITH");
        s.Start = c.Number();
        c.Expect(u"INCREMENT");
        c.Expect(u"BY");
        s.Increment = c.Number();
        c.Expect(u"MINVALUE");
        s.Minimum = c.Number();
        c.Expect(u"MAXVALUE");
        s.Maximum = c.Number();
        if (c.Word(u"CYCLE"))
            s.IsCycling = true;
        else {
            c.Expect(u"NO");
            c.Expect(u"CYCLE");
        }
        ReadCache(c, s);
        Sequences.append(s);
        Shapes.insert(QStringLiteral("CREATE SEQUENCE"));
    }

    void AlterSequence(Cursor& c)
    {
        const auto name = c.TwoPartName();
        const int i = IndexOf(Sequences, name.first, name.second);
        if (i < 0)
            Fail(QStringLiteral("Sequence ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
        SequenceInfo& s = Sequences[i];
        c.Expect(u"INCREMENT");
        c.Expect(u"BY");
        s.Increment = c.Number();
        c.Expect(u"MINVALUE");
        s.Minimum = c.Number();
        c.Expect(u"MAXVALUE");
        s.Maximum = c.Number();
        if (c.Word(u"CYCLE"))
            s.IsCycling = true;
        else {
            c.Expect(u"NO");
            c.Expect(u"CYCLE");
            s.IsCycling = false;
        }
        s.Cache.reset();
        if (!c.IsWord(u"NO") && !c.IsWord(u"CACHE"))
            c.Unexpected(QStringLiteral("CACHE or NO CACHE"));
        ReadCache(c, s);
        Shapes.insert(QStringLiteral("ALTER SEQUENCE"));
    }

    void CreateSynonym(Cursor& c)
    {
        const auto name = c.TwoPartName();
        RequireSchema(name.first);
        RequireFreeName(name.first, name.second);
        c.Expect(u"FOR");
        const qsizetype from = c.Index();
        const QStringList parts = c.DottedName();
        if (parts.size() > 4)
            Fail(QStringLiteral("A synonym points to at most a four-part name."));
        Synonyms.append(SynonymInfo{name.first, name.second, c.Slice(from, c.Index()), std::nullopt});
        Shapes.insert(QStringLiteral("CREATE SYNONYM"));
    }

    // ---- permissions ----
    void Permission(Cursor& c)
    {
        QString state = c.Word(u"GRANT") ? QStringLiteral("GRANT") : c.Word(u"DENY") ? QStringLiteral("DENY") : QString();
        const bool revoke = state.isEmpty();
        if (revoke)
            c.Expect(u"REVOKE");
        PermissionInfo p;
        p.Permission = c.WordsUntil({QStringLiteral("ON"), QStringLiteral("TO"), QStringLiteral("FROM")});
        p.Class = QStringLiteral("DATABASE");
        if (c.Word(u"ON")) {
            if (c.Word(u"SCHEMA")) {
                c.ExpectSymbol(u':');
                c.ExpectSymbol(u':');
                p.Class = QStringLiteral("SCHEMA");
                const int s = SchemaIndex(c.Name());
                if (s < 0)
                    Fail(QStringLiteral("The schema of a permission does not exist."));
                p.Target = Schemas[s].Name;
            } else {
                c.Expect(u"OBJECT");
                c.ExpectSymbol(u':');
                c.ExpectSymbol(u':');
                p.Class = QStringLiteral("OBJECT_OR_COLUMN");
                const auto name = c.TwoPartName();
                p.Target = ObjectFullName(name);
                if (c.Symbol(u'(')) {
                    p.Column = c.Name();
                    c.ExpectSymbol(u')');
                    const int t = IndexOf(Tables, name.first, name.second);
                    const int v = IndexOf(Views, name.first, name.second);
                    const bool hasColumn = (t >= 0 && Column(Tables[t], *p.Column))
                        || (v >= 0 && std::any_of(Views[v].Columns.begin(), Views[v].Columns.end(),
                                                  [&](const ColumnInfo& x) { return Eq(x.Name, *p.Column); }));
                    if (!hasColumn)
                        Fail(QStringLiteral("A column permission names the missing column ") + *p.Column + u'.');
                }
            }
        }
        if (revoke)
            c.Expect(u"FROM");
        else
            c.Expect(u"TO");
        p.Grantee = c.Name();
        if (!PrincipalExists(p.Grantee))
            Fail(QStringLiteral("The grantee ") + p.Grantee + QStringLiteral(" does not exist."));
        if (const int g = PrincipalIndex(p.Grantee); g >= 0)
            p.Grantee = Principals[g].Name;
        if (!revoke && c.Word(u"WITH")) {
            c.Expect(u"GRANT");
            c.Expect(u"OPTION");
            if (state != u"GRANT")
                Fail(QStringLiteral("Only a grant carries WITH GRANT OPTION."));
            state = QStringLiteral("GRANT_WITH_GRANT_OPTION");
        }
        if (revoke)
            c.Word(u"CASCADE");
        p.State = state;
        const auto same = [&](const PermissionInfo& x) {
            return Eq(x.Grantee, p.Grantee) && Ci::Equals(x.Permission, p.Permission) && x.Class == p.Class
                && x.Target.has_value() == p.Target.has_value() && (!x.Target || Eq(*x.Target, *p.Target))
                && x.Column.has_value() == p.Column.has_value() && (!x.Column || Eq(*x.Column, *p.Column));
        };
        const auto at = std::find_if(Permissions.begin(), Permissions.end(), same);
        if (revoke) {
            if (at != Permissions.end())
                Permissions.erase(at);
        } else if (at != Permissions.end()) {
            at->State = p.State;
        } else {
            Permissions.append(p);
        }
        Shapes.insert((revoke ? QStringLiteral("REVOKE") : state.left(state.indexOf(u'_') < 0 ? state.size() : state.indexOf(u'_')))
                      + QStringLiteral(" ON ") + p.Class);
    }

    // The full name of an object that a permission may name, as the model spells it.
    QString ObjectFullName(const std::pair<QString, QString>& name) const
    {
        const auto find = [&](const auto& items) -> std::optional<QString> {
            const int i = IndexOf(items, name.first, name.second);
            return i >= 0 ? std::optional(items[i].FullName()) : std::nullopt;
        };
        for (const auto& found : {find(Tables), find(Views), find(Routines), find(Sequences), find(Synonyms)})
            if (found)
                return *found;
        Fail(QStringLiteral("A permission names the missing object ") + name.first + u'.' + name.second + u'.');
    }

    // ---- procedures ----
    void Execute(Cursor& c)
    {
        const QStringList procedure = c.DottedName();
        if (procedure.size() > 2 || (procedure.size() == 2 && !Ci::Equals(procedure[0], u"sys")))
            Fail(QStringLiteral("EXEC of ") + procedure.join(u'.') + QStringLiteral(" is not a statement the planner writes."));
        const QString name = procedure.back();
        // Every argument must be one constant: a named or positional Unicode literal
        // followed by a comma or the end of the statement, never an expression.
        QList<std::pair<QString, QString>> arguments;
        while (!c.AtEnd() && !c.IsSymbol(u';')) {
            QString parameter;
            const Token* t = c.Peek();
            if (t && t->Kind == TokenKind::Word && t->Text.startsWith(u'@')) {
                parameter = t->Text.mid(1);
                c.Skip();
            }
            if (!parameter.isEmpty())
                c.ExpectSymbol(u'=');
            arguments.append({parameter, c.Literal()});
            if (!c.AtEnd() && !c.IsSymbol(u';') && !c.Symbol(u','))
                Fail(QStringLiteral("An argument of ") + name + QStringLiteral(" is not a constant."));
        }
        if (Ci::Equals(name, u"sp_rename"))
            return Rename(arguments);
        if (Ci::Equals(name, u"sp_addextendedproperty") || Ci::Equals(name, u"sp_updateextendedproperty")
            || Ci::Equals(name, u"sp_dropextendedproperty"))
            return ExtendedProperty(name, arguments);
        Fail(QStringLiteral("EXEC of ") + name + QStringLiteral(" is not a statement the planner writes."));
    }

    void Rename(const QList<std::pair<QString, QString>>& arguments)
    {
        if (arguments.size() < 2 || arguments.size() > 3
            || std::any_of(arguments.begin(), arguments.end(), [](const auto& a) { return !a.first.isEmpty(); }))
            Fail(QStringLiteral("sp_rename takes two or three positional arguments here."));
        Cursor old(arguments[0].second);
        const QStringList parts = old.DottedName();
        if (!old.AtEnd())
            Fail(QStringLiteral("The name given to sp_rename is not a plain dotted name."));
        const QString newName = arguments[1].second;
        const bool column = arguments.size() == 3;
        if (column && !Ci::Equals(arguments[2].second, u"COLUMN"))
            Fail(QStringLiteral("sp_rename renames tables and columns only here."));
        if (parts.size() != (column ? 3 : 2))
            Fail(QStringLiteral("sp_rename is given ") + arguments[0].second + QStringLiteral(", which is not the name it expects."));
        TableInfo& t = Table({parts[0], parts[1]});
        const QString oldFull = t.FullName();
        if (!column)
            RequireNotBound(t.Schema, t.Name, QStringLiteral("rename"));
        if (column) {
            const ColumnInfo* existing = Column(t, parts[2]);
            if (!existing)
                Fail(QStringLiteral("Table ") + oldFull + QStringLiteral(" has no column ") + parts[2] + u'.');
            RequireColumnNotNamed(t, existing->Name);
            const QString oldName = existing->Name;
            if (const ColumnInfo* other = Column(t, newName); other && other != existing)
                Fail(QStringLiteral("Table ") + oldFull + QStringLiteral(" already has a column ") + newName + u'.');
            const auto rename = [&](QString& text) {
                if (Eq(text, oldName))
                    text = newName;
            };
            Edit(t.Columns, [&](QList<ColumnInfo>& l) {
                for (ColumnInfo& x : l)
                    rename(x.Name);
            });
            Edit(t.Indexes, [&](QList<IndexInfo>& l) {
                for (IndexInfo& index : l)
                    Edit(index.Columns, [&](QList<IndexColumn>& cols) {
                        for (IndexColumn& x : cols)
                            rename(x.Name);
                    });
            });
            Edit(t.ForeignKeys, [&](QList<ForeignKeyInfo>& l) {
                for (ForeignKeyInfo& k : l)
                    Edit(k.Columns, [&](QList<QString>& cols) {
                        for (QString& x : cols)
                            rename(x);
                    });
            });
            for (TableInfo& other : Tables)
                Edit(other.ForeignKeys, [&](QList<ForeignKeyInfo>& l) {
                    for (ForeignKeyInfo& k : l)
                        if (EqName(k.ReferencedSchema, k.ReferencedTable, oldFull))
                            Edit(k.ReferencedColumns, [&](QList<QString>& cols) {
                                for (QString& x : cols)
                                    rename(x);
                            });
                });
            for (PermissionInfo& p : Permissions)
                if (p.Target && Eq(*p.Target, oldFull) && p.Column)
                    rename(*p.Column);
            Shapes.insert(QStringLiteral("sp_rename COLUMN"));
            return;
        }
        if (const auto what = ObjectNamed(t.Schema, newName); what && !Eq(newName, t.Name))
            Fail(QStringLiteral("There is already a ") + *what + QStringLiteral(" named ") + newName + u'.');
        const QString schema = t.Schema;
        t.Name = newName;
        const QString newFull = schema + u'.' + newName;
        for (TableInfo& other : Tables)
            Edit(other.ForeignKeys, [&](QList<ForeignKeyInfo>& l) {
                for (ForeignKeyInfo& k : l)
                    if (EqName(k.ReferencedSchema, k.ReferencedTable, oldFull))
                        k.ReferencedTable = newName;
            });
        for (TriggerInfo& trigger : Triggers)
            if (trigger.Parent && Eq(*trigger.Parent, oldFull))
                trigger.Parent = newFull;
        for (PermissionInfo& p : Permissions)
            if (p.Class == u"OBJECT_OR_COLUMN" && p.Target && Eq(*p.Target, oldFull))
                p.Target = newFull;
        for (DependencyInfo& d : Dependencies)
            if (d.ReferencedSchema && EqName(*d.ReferencedSchema, d.ReferencedName, oldFull))
                d.ReferencedName = newName;
        Shapes.insert(QStringLiteral("sp_rename"));
    }

    // Where an extended property lives: the description and the property list to
    // change, or the description alone for the objects that only have one.
    struct PropertyHome {
        OptionalText* Description = nullptr;
        SharedList<Sql::Schema::ExtendedProperty>* Properties = nullptr;
    };

    PropertyHome Home(const QHash<QString, QString>& a)
    {
        const auto arg = [&](const char* key) -> std::optional<QString> {
            const auto it = a.constFind(QString::fromLatin1(key));
            return it == a.cend() ? std::nullopt : std::optional(*it);
        };
        const auto type0 = arg("level0type"), name0 = arg("level0name");
        const auto type1 = arg("level1type"), name1 = arg("level1name");
        const auto type2 = arg("level2type"), name2 = arg("level2name");
        if (!type0 || !name0 || type1.has_value() != name1.has_value() || type2.has_value() != name2.has_value()
            || (type2 && !type1))
            Fail(QStringLiteral("An extended property's levels are incomplete."));
        const auto is = [](const std::optional<QString>& v, QStringView w) { return v && Ci::Equals(*v, w); };
        const auto missing = [&](const QString& what) -> PropertyHome {
            Fail(QStringLiteral("The extended property's ") + what + QStringLiteral(" does not exist."));
        };
        if (is(type0, u"USER")) {
            const int p = PrincipalIndex(*name0);
            if (p < 0 || type1)
                return missing(QStringLiteral("principal"));
            return {&Principals[p].Description, nullptr};
        }
        if (is(type0, u"TRIGGER")) {
            const int t = TriggerIndex(std::nullopt, *name0);
            if (t < 0 || type1)
                return missing(QStringLiteral("database trigger"));
            return {&Triggers[t].Description, nullptr};
        }
        if (!is(type0, u"SCHEMA"))
            return missing(QStringLiteral("level 0 type ") + *type0);
        const int s = SchemaIndex(*name0);
        if (s < 0)
            return missing(QStringLiteral("schema ") + *name0);
        if (!type1)
            return {&Schemas[s].Description, &Schemas[s].ExtendedProperties};
        const QString& schema = *name0;
        const auto columnHome = [&](SharedList<ColumnInfo>& columns) -> PropertyHome {
            // A home inside a shared list: edit a copy and put it back afterwards.
            pendingColumns_ = &columns;
            pendingColumnList_ = columns.List();
            for (ColumnInfo& column : pendingColumnList_)
                if (Eq(column.Name, *name2))
                    return {&column.Description, &column.ExtendedProperties};
            return missing(QStringLiteral("column ") + *name2);
        };
        if (is(type1, u"TABLE")) {
            const int t = IndexOf(Tables, schema, *name1);
            if (t < 0)
                return missing(QStringLiteral("table ") + *name1);
            if (!type2)
                return {&Tables[t].Description, &Tables[t].ExtendedProperties};
            if (is(type2, u"COLUMN"))
                return columnHome(Tables[t].Columns);
            if (is(type2, u"TRIGGER"))
                return TriggerHome(schema, *name1, *name2);
            return missing(QStringLiteral("level 2 type ") + *type2);
        }
        if (is(type1, u"VIEW")) {
            const int v = IndexOf(Views, schema, *name1);
            if (v < 0)
                return missing(QStringLiteral("view ") + *name1);
            if (!type2)
                return {&Views[v].Description, &Views[v].ExtendedProperties};
            if (is(type2, u"COLUMN"))
                return columnHome(Views[v].Columns);
            if (is(type2, u"TRIGGER"))
                return TriggerHome(schema, *name1, *name2);
            return missing(QStringLiteral("level 2 type ") + *type2);
        }
        if (is(type1, u"PROCEDURE") || is(type1, u"FUNCTION")) {
            const int r = IndexOf(Routines, schema, *name1);
            if (r < 0 || Routines[r].IsProcedure() != is(type1, u"PROCEDURE"))
                return missing(type1->toLower() + u' ' + *name1);
            if (!type2)
                return {&Routines[r].Description, &Routines[r].ExtendedProperties};
            if (is(type2, u"COLUMN"))
                return columnHome(Routines[r].Columns);
            if (is(type2, u"PARAMETER")) {
                pendingParameters_ = &Routines[r].Parameters;
                pendingParameterList_ = Routines[r].Parameters.List();
                for (ParameterInfo& parameter : pendingParameterList_)
                    if (Eq(parameter.Name, *name2))
                        return {&parameter.Description, nullptr};
                return missing(QStringLiteral("parameter ") + *name2);
            }
            return missing(QStringLiteral("level 2 type ") + *type2);
        }
        if (type2)
            return missing(QStringLiteral("level 2 type ") + *type2);
        if (is(type1, u"TYPE")) {
            const int t = IndexOf(UserTypes, schema, *name1);
            if (t < 0)
                return missing(QStringLiteral("type ") + *name1);
            return {&UserTypes[t].Description, nullptr};
        }
        if (is(type1, u"SEQUENCE")) {
            const int t = IndexOf(Sequences, schema, *name1);
            if (t < 0)
                return missing(QStringLiteral("sequence ") + *name1);
            return {&Sequences[t].Description, nullptr};
        }
        if (is(type1, u"SYNONYM")) {
            const int t = IndexOf(Synonyms, schema, *name1);
            if (t < 0)
                return missing(QStringLiteral("synonym ") + *name1);
            return {&Synonyms[t].Description, nullptr};
        }
        return missing(QStringLiteral("level 1 type ") + *type1);
    }

    PropertyHome TriggerHome(const QString& schema, const QString& parent, const QString& name)
    {
        const int t = TriggerIndex(schema, name);
        if (t < 0 || !Triggers[t].Parent || !EqName(schema, parent, *Triggers[t].Parent))
            Fail(QStringLiteral("The extended property's trigger ") + name + QStringLiteral(" does not exist."));
        return {&Triggers[t].Description, nullptr};
    }

    SharedList<ColumnInfo>* pendingColumns_ = nullptr;
    QList<ColumnInfo> pendingColumnList_;
    SharedList<ParameterInfo>* pendingParameters_ = nullptr;
    QList<ParameterInfo> pendingParameterList_;

    void ExtendedProperty(const QString& procedure, const QList<std::pair<QString, QString>>& arguments)
    {
        QHash<QString, QString> a;
        for (const auto& [parameter, value] : arguments) {
            if (parameter.isEmpty())
                Fail(QStringLiteral("The extended-property procedures are called with named arguments here."));
            const QString key = parameter.toLower();
            if (a.contains(key))
                Fail(QStringLiteral("Argument @") + parameter + QStringLiteral(" is given twice."));
            a.insert(key, value);
        }
        const bool add = Ci::Equals(procedure, u"sp_addextendedproperty");
        const bool drop = Ci::Equals(procedure, u"sp_dropextendedproperty");
        if (!a.contains(QStringLiteral("name")) || a.contains(QStringLiteral("value")) == drop)
            Fail(procedure + QStringLiteral(" needs @name") + (drop ? QString() : QStringLiteral(" and @value")) + u'.');
        const QString name = a.value(QStringLiteral("name"));
        const QString value = a.value(QStringLiteral("value"));
        pendingColumns_ = nullptr;
        pendingParameters_ = nullptr;
        PropertyHome home = Home(a);

        const bool description = name == u"MS_Description";
        if (!description && !home.Properties)
            Fail(QStringLiteral("The model keeps only a description for this object, not property ") + name + u'.');
        bool exists = false;
        if (description) {
            exists = home.Description->has_value();
        } else {
            exists = std::any_of(home.Properties->begin(), home.Properties->end(),
                                 [&](const Sql::Schema::ExtendedProperty& p) { return p.Name == name; });
        }
        if (add && exists)
            Fail(QStringLiteral("Property ") + name + QStringLiteral(" exists already."));
        if (!add && !exists)
            Fail(QStringLiteral("Property ") + name + QStringLiteral(" does not exist."));
        if (description) {
            if (drop)
                home.Description->reset();
            else
                *home.Description = value;
        } else {
            Edit(*home.Properties, [&](QList<Sql::Schema::ExtendedProperty>& l) {
                l.removeIf([&](const Sql::Schema::ExtendedProperty& p) { return p.Name == name; });
                if (!drop)
                    l.append(Sql::Schema::ExtendedProperty{name, value});
            });
        }
        if (pendingColumns_)
            *pendingColumns_ = SharedList<ColumnInfo>(pendingColumnList_);
        if (pendingParameters_)
            *pendingParameters_ = SharedList<ParameterInfo>(pendingParameterList_);
        Shapes.insert(QStringLiteral("EXEC sys.") + procedure.toLower());
    }

    // ---- session ----
    void Set(Cursor& c)
    {
        bool* option = c.Word(u"ANSI_NULLS") ? &AnsiNulls : c.Word(u"QUOTED_IDENTIFIER") ? &QuotedIdentifier : nullptr;
        if (!option)
            c.Unexpected(QStringLiteral("ANSI_NULLS or QUOTED_IDENTIFIER"));
        if (c.Word(u"ON"))
            *option = true;
        else {
            c.Expect(u"OFF");
            *option = false;
        }
        Shapes.insert(QStringLiteral("SET option"));
    }

    // ---- code ----
    void AddCatalogue(const DatabaseSchema& schema)
    {
        Catalogues.append(schema);
        const DatabaseSchema* from = &Catalogues.last();
        const auto add = [&](CodeEntry entry) {
            const std::optional<QString> key = CodeKey(entry.Definition);
            if (!key)
                return;
            if (!CodeByKey.contains(*key))
                CodeByKey.insert(*key, int(Code.size()));
            Code.append(std::move(entry));
        };
        for (const ViewInfo& v : from->Views)
            if (v.Definition)
                add(CodeEntry{CodeEntry::What::View, from, v, std::nullopt, std::nullopt, *v.Definition});
        for (const RoutineInfo& r : from->Routines)
            if (r.Definition)
                add(CodeEntry{CodeEntry::What::Routine, from, std::nullopt, r, std::nullopt, *r.Definition});
        for (const TriggerInfo& t : from->Triggers)
            if (t.Definition)
                add(CodeEntry{CodeEntry::What::Trigger, from, std::nullopt, std::nullopt, t, *t.Definition});
    }

    void RunModule(const QString& batch, Cursor& c)
    {
        bool create = false;
        bool alter = false;
        if (c.Word(u"CREATE")) {
            create = true;
            if (c.Word(u"OR")) {
                c.Expect(u"ALTER");
                alter = true;
            }
        } else {
            c.Expect(u"ALTER");
            alter = true;
        }
        const QString keyword = c.Word(u"VIEW")        ? QStringLiteral("VIEW")
            : c.Word(u"FUNCTION")                        ? QStringLiteral("FUNCTION")
            : (c.Word(u"PROCEDURE") || c.Word(u"PROC")) ? QStringLiteral("PROCEDURE")
                                                         : (c.Expect(u"TRIGGER"), QStringLiteral("TRIGGER"));
        const QStringList header = c.DottedName();
        const std::optional<QString> key = CodeKey(batch);
        const auto found = key ? CodeByKey.constFind(*key) : CodeByKey.cend();
        if (found == CodeByKey.cend())
            Fail(QStringLiteral("No database has this ") + keyword.toLower()
                 + QStringLiteral(" definition, so what SQL Server would make of it is unknown."));
        const CodeEntry& entry = Code[*found];
        const bool kindMatches = (keyword == u"VIEW" && entry.View)
            || (keyword == u"FUNCTION" && entry.Routine && !entry.Routine->IsProcedure())
            || (keyword == u"PROCEDURE" && entry.Routine && entry.Routine->IsProcedure())
            || (keyword == u"TRIGGER" && entry.Trigger);
        if (!kindMatches)
            Fail(QStringLiteral("The definition is not a ") + keyword.toLower() + u'.');

        const std::optional<QString> schema = entry.View ? std::optional(entry.View->Schema)
            : entry.Routine                              ? std::optional(entry.Routine->Schema)
                                                         : entry.Trigger->Schema;
        const QString name = entry.View ? entry.View->Name : entry.Routine ? entry.Routine->Name : entry.Trigger->Name;
        const bool headerMatches = header.size() == 2 ? schema && Eq(header[0], *schema) && Eq(header[1], name)
                                                      : header.size() == 1 && Eq(header[0], name);
        if (!headerMatches)
            Fail(QStringLiteral("The header names ") + header.join(u'.') + QStringLiteral(", not ") + entry.FullName() + u'.');
        const QString schemaName = schema.value_or(QStringLiteral("dbo"));

        if (entry.Trigger)
            return RunTrigger(entry, create, alter);

        const int existing = entry.View ? IndexOf(Views, schemaName, name) : IndexOf(Routines, schemaName, name);
        const bool exists = existing >= 0;
        if (exists && !alter)
            Fail(QStringLiteral("There is already an object named ") + entry.FullName() + u'.');
        if (!exists && !create)
            Fail(entry.FullName() + QStringLiteral(" does not exist, so it can not be altered."));
        if (!exists) {
            RequireSchema(schemaName);
            RequireFreeName(schemaName, name);
        } else {
            RequireNotBound(schemaName, name, QStringLiteral("alter"));
            if (entry.Routine)
                RequireNotUsedByTables(schemaName, name, false, QStringLiteral("alter"));
            if (entry.Routine && Routines[existing].Kind != entry.Routine->Kind)
                Fail(QStringLiteral("ALTER can not turn ") + entry.FullName() + QStringLiteral(" from ") + Routines[existing].Kind
                     + QStringLiteral(" into ") + entry.Routine->Kind + u'.');
        }

        // What the definition references must be there when SQL Server binds it: always
        // for schema-bound code, and for views, which resolve their names when made.
        const QList<DependencyInfo> uses = entry.From->Uses(entry.FullName());
        const bool bound = entry.View ? entry.View->IsSchemaBound : entry.Routine->IsSchemaBound;
        if (bound || entry.View)
            for (const DependencyInfo& d : uses)
                if (!d.IsExternal() && d.ReferencedSchema && !ObjectExists(*d.ReferencedSchema, d.ReferencedName)
                    && !(Eq(*d.ReferencedSchema, schemaName) && Eq(d.ReferencedName, name)))
                    Fail(entry.FullName() + QStringLiteral(" references ") + *d.ReferencedSchema + u'.' + d.ReferencedName
                         + QStringLiteral(", which does not exist."));

        const auto stripColumns = [&](const SharedList<ColumnInfo>& columns, const SharedList<ColumnInfo>& keep) {
            QList<ColumnInfo> result;
            for (ColumnInfo column : columns) {
                column.Description.reset();
                column.ExtendedProperties = {};
                for (const ColumnInfo& old : keep)
                    if (Eq(old.Name, column.Name)) {
                        column.Description = old.Description;
                        column.ExtendedProperties = old.ExtendedProperties;
                    }
                result.append(column);
            }
            return SharedList<ColumnInfo>(result);
        };
        if (entry.View) {
            ViewInfo view = *entry.View;
            view.Definition = entry.Definition;
            view.UsesAnsiNulls = AnsiNulls;
            view.UsesQuotedIdentifier = QuotedIdentifier;
            view.Description = exists ? Views[existing].Description : std::nullopt;
            view.ExtendedProperties = exists ? Views[existing].ExtendedProperties : SharedList<Sql::Schema::ExtendedProperty>();
            view.Columns = stripColumns(view.Columns, exists ? Views[existing].Columns : SharedList<ColumnInfo>());
            if (exists)
                Views[existing] = view;
            else
                Views.append(view);
        } else {
            RoutineInfo routine = *entry.Routine;
            routine.Definition = entry.Definition;
            routine.UsesAnsiNulls = AnsiNulls;
            routine.UsesQuotedIdentifier = QuotedIdentifier;
            routine.Description = exists ? Routines[existing].Description : std::nullopt;
            routine.ExtendedProperties
                = exists ? Routines[existing].ExtendedProperties : SharedList<Sql::Schema::ExtendedProperty>();
            routine.Columns = stripColumns(routine.Columns, exists ? Routines[existing].Columns : SharedList<ColumnInfo>());
            QList<ParameterInfo> parameters;
            for (ParameterInfo parameter : routine.Parameters) {
                parameter.Description.reset();
                if (exists)
                    for (const ParameterInfo& old : Routines[existing].Parameters)
                        if (Eq(old.Name, parameter.Name))
                            parameter.Description = old.Description;
                parameters.append(parameter);
            }
            routine.Parameters = SharedList<ParameterInfo>(parameters);
            for (const ParameterInfo& parameter : routine.Parameters)
                if (parameter.Type.contains(u'.')) {
                    ColumnInfo probe;
                    probe.Type = parameter.Type;
                    ResolveType(probe, true);
                }
            if (exists)
                Routines[existing] = routine;
            else
                Routines.append(routine);
        }
        const QString fullName = schemaName + u'.' + name;
        RemoveDependenciesOf(fullName);
        for (DependencyInfo d : uses) {
            d.Referencing = fullName;
            Dependencies.append(d);
        }
        Shapes.insert((exists ? QStringLiteral("ALTER ") : QStringLiteral("CREATE ")) + keyword);
    }

    void RunTrigger(const CodeEntry& entry, bool create, bool alter)
    {
        const TriggerInfo& source = *entry.Trigger;
        const int existing = TriggerIndex(source.Schema, source.Name);
        const bool exists = existing >= 0;
        if (exists && !alter)
            Fail(QStringLiteral("Trigger ") + source.FullName() + QStringLiteral(" exists already."));
        if (!exists && !create)
            Fail(QStringLiteral("Trigger ") + source.FullName() + QStringLiteral(" does not exist, so it can not be altered."));
        if (source.Parent) {
            const qsizetype dot = source.Parent->indexOf(u'.');
            const QString parentSchema = source.Parent->left(dot);
            const QString parentName = source.Parent->mid(dot + 1);
            const bool onTable = IndexOf(Tables, parentSchema, parentName) >= 0;
            const bool onView = IndexOf(Views, parentSchema, parentName) >= 0;
            if (!onTable && !onView)
                Fail(QStringLiteral("Trigger ") + source.FullName() + QStringLiteral(" is on ") + *source.Parent
                     + QStringLiteral(", which does not exist."));
            if (onView && !source.IsInsteadOf)
                Fail(QStringLiteral("A trigger on a view must be INSTEAD OF."));
            if (exists && !(Triggers[existing].Parent && Eq(*Triggers[existing].Parent, *source.Parent)))
                Fail(QStringLiteral("ALTER can not move trigger ") + source.FullName() + QStringLiteral(" to another table."));
            if (!exists)
                RequireFreeName(*source.Schema, source.Name);
        }
        TriggerInfo trigger = source;
        trigger.Definition = entry.Definition;
        trigger.IsDisabled = exists ? Triggers[existing].IsDisabled : false;
        trigger.Description = exists ? Triggers[existing].Description : std::nullopt;
        if (exists)
            Triggers[existing] = trigger;
        else
            Triggers.append(trigger);
        Shapes.insert((exists ? QStringLiteral("ALTER ") : QStringLiteral("CREATE ")) + QStringLiteral("TRIGGER")
                      + (source.Parent ? QString() : QStringLiteral(" ON DATABASE")));
    }

    DatabaseSchema Result() const
    {
        DatabaseSchema result = Base;
        result.Schemas = SharedList<SchemaInfo>(Schemas);
        result.Tables = SharedList<TableInfo>(Tables);
        result.Views = SharedList<ViewInfo>(Views);
        result.Routines = SharedList<RoutineInfo>(Routines);
        result.Triggers = SharedList<TriggerInfo>(Triggers);
        result.UserTypes = SharedList<UserTypeInfo>(UserTypes);
        result.Sequences = SharedList<SequenceInfo>(Sequences);
        result.Synonyms = SharedList<SynonymInfo>(Synonyms);
        result.Principals = SharedList<PrincipalInfo>(Principals);
        result.Permissions = SharedList<PermissionInfo>(Permissions);
        result.Dependencies = SharedList<DependencyInfo>(Dependencies);
        return result;
    }
};

// ---- the public face ---------------------------------------------------------

ModelExecutor::ModelExecutor(const DatabaseSchema& target, const QList<DatabaseSchema>& codeFrom)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.Base = target;
    s.Schemas = target.Schemas.List();
    s.Tables = target.Tables.List();
    s.Views = target.Views.List();
    s.Routines = target.Routines.List();
    s.Triggers = target.Triggers.List();
    s.UserTypes = target.UserTypes.List();
    s.Sequences = target.Sequences.List();
    s.Synonyms = target.Synonyms.List();
    s.Principals = target.Principals.List();
    s.Permissions = target.Permissions.List();
    s.Dependencies = target.Dependencies.List();
    for (const TableInfo& table : target.Tables)
        for (const ColumnInfo& column : table.Columns)
            if (column.Type.contains(u'.') && column.BaseType == column.Type && !s.AssemblyTypes.contains(column.Type))
                s.AssemblyTypes.append(column.Type);
    const QString collation = target.Properties.Collation;
    s.CaseSensitive = SchemaCompare::NameRules::IsCaseSensitiveCollation(collation);
    // The list never grows after this, so the entries may point into it.
    s.Catalogues.reserve(codeFrom.size() + 1);
    for (const DatabaseSchema& schema : codeFrom)
        s.AddCatalogue(schema);
    s.AddCatalogue(target);
}

ModelExecutor::~ModelExecutor() = default;

void ModelExecutor::Run(const SchemaCompare::DeployPlan& plan)
{
    for (const SchemaCompare::DeployStep& step : plan.Steps) {
        for (qsizetype i = 0; i < step.Batches.size(); ++i) {
            try {
                Run(step.Batches[i]);
            } catch (const ModelExecutionError& error) {
                throw ModelExecutionError(QStringLiteral("Step \"") + step.Comment + QStringLiteral("\", batch ")
                                          + QString::number(i + 1) + QStringLiteral(": ") + error.Message()
                                          + QStringLiteral("\n") + step.Batches[i]);
            }
        }
    }
}

void ModelExecutor::Run(const QString& batch)
{
    state_->RunBatch(batch);
}

DatabaseSchema ModelExecutor::Result() const
{
    return state_->Result();
}

const QSet<QString>& ModelExecutor::Shapes() const
{
    return state_->Shapes;
}

void ModelExecutor::CheckLexically(const QString& batch)
{
    static const QRegularExpression separator(QStringLiteral("^\\s*GO(\\s+\\d+)?\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : batch.split(u'\n'))
        if (separator.match(line).hasMatch())
            Fail(QStringLiteral("A line of the batch reads GO, which a script runner takes for the end of the batch."));
    for (const CodeText::Token& token : CodeText::Read(batch)) {
        const QString& t = token.Text;
        switch (token.Kind) {
        case TokenKind::String: {
            const qsizetype open = t.startsWith(u'\'') ? 0 : 1;
            if (!ClosesAtEnd(t, open, u'\''))
                Fail(QStringLiteral("A string literal is never closed."));
            break;
        }
        case TokenKind::Quoted:
            if (!ClosesAtEnd(t, 0, t.startsWith(u'[') ? QChar(u']') : QChar(u'"')))
                Fail(QStringLiteral("A quoted name is never closed."));
            break;
        case TokenKind::Comment:
            if (t.startsWith(u"/*") && !BlockCommentCloses(t))
                Fail(QStringLiteral("A block comment is never closed."));
            break;
        default:
            break;
        }
    }
}

} // namespace Tarnwick::Testing
