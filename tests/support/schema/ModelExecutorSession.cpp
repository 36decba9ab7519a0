// What a session of SQL Server keeps and does around the planner's statements: session
// options (IMPLICIT_TRANSACTIONS among them), transactions, variables, IF ... ELSE with
// the guards' reads of a table's rows and DB_ID, THROW, RAISERROR and PRINT, as SQL
// Server documents them for a session under SET XACT_ABORT.

#include "support/schema/ModelExecutorHandlers.h"

#include <QRegularExpression>
#include <limits>

namespace Tarnwick::Testing::ModelExecution {

namespace {

// The error numbers the session reports in @@ERROR.
constexpr int RaisedError = 50000;

QString VariableKey(const QString& name)
{
    return Ci::Key(name);
}

bool IsTransactionWord(const Cursor& c, qsizetype k)
{
    return c.IsWord(u"TRANSACTION", k) || c.IsWord(u"TRAN", k);
}

void ExpectTransactionWord(Cursor& c)
{
    if (!c.Word(u"TRANSACTION"))
        c.Expect(u"TRAN");
}

// An integer constant, optionally signed, as large as a bigint (a count of rows).
qint64 BigInteger(Cursor& c)
{
    bool ok = false;
    const qint64 value = c.Number().remove(u' ').toLongLong(&ok);
    if (!ok)
        Fail(QStringLiteral("A number is out of range."));
    return value;
}

// An int constant, optionally signed.
int Integer(Cursor& c)
{
    const qint64 value = BigInteger(c);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        Fail(QStringLiteral("A number is out of range."));
    return int(value);
}

// A message as THROW and RAISERROR take it: a string literal, not an expression.
QString Message(Cursor& c)
{
    const Token* t = c.Peek();
    if (t && t->Kind == TokenKind::String && t->Text.startsWith(u'\''))
        return c.PlainString();
    return c.Literal();
}

void Raise(Catalogue& m, const QString& message, int number)
{
    SessionState& s = m.Session;
    if (!s.Active)
        Fail(message);
    s.Errors.append(message);
    s.LastError = number;
}

// ---- conditions ----
// DB_ID() of the session's database. The model holds one database: DB_ID of another
// name is NULL, as for a name the server lacks (another database of the server gives
// another id, which compares unequal the same).
constexpr qint64 DatabaseId = 5;

// The rows of the table a guard reads: "FROM <table> WITH (<hints>)". SQL Server locks
// a disk-based table with TABLOCKX and HOLDLOCK and refuses both on a memory-optimized
// one, which it reads SERIALIZABLE instead. Reading a table begins an implicit
// transaction. Not run, the statement is only read.
qint64 GuardedRows(Catalogue& m, Cursor& c, bool run)
{
    c.Expect(u"FROM");
    const auto name = c.TwoPartName();
    QStringList hints;
    if (c.Word(u"WITH")) {
        c.ExpectSymbol(u'(');
        do
            hints.append(c.Name().toUpper());
        while (c.Symbol(u','));
        c.ExpectSymbol(u')');
    }
    for (const QString& hint : hints)
        if (hint != u"TABLOCKX" && hint != u"HOLDLOCK" && hint != u"SERIALIZABLE")
            c.Unexpected(QStringLiteral("a table hint the planner writes"));
    if (!run)
        return 0;
    const int i = m.IndexOf(m.Tables, name.first, name.second);
    if (i < 0)
        Fail(QStringLiteral("Invalid object name '") + name.first + u'.' + name.second + QStringLiteral("'."));
    // Read through a const reference: the list stays shared with the database it was.
    const TableInfo& table = std::as_const(m.Tables).at(i);
    if (table.IsMemoryOptimized && (hints.contains(u"TABLOCKX") || hints.contains(u"HOLDLOCK")))
        Fail(QStringLiteral("The table option '") + (hints.contains(u"TABLOCKX") ? QStringLiteral("TABLOCKX") : QStringLiteral("HOLDLOCK"))
             + QStringLiteral("' is not supported with memory optimized tables."));
    if (!table.IsMemoryOptimized && !(hints.contains(u"TABLOCKX") && hints.contains(u"HOLDLOCK")))
        c.Unexpected(QStringLiteral("the lock hints of a guard (TABLOCKX, HOLDLOCK)"));
    BeginImplicitly(m);
    m.Shapes.insert(QStringLiteral("guard"));
    return table.Space ? table.Space->Rows : 0;
}

// A value: a number, @@ERROR, @@TRANCOUNT, a variable, DB_ID() or DB_ID(N'name'), or a
// guard's count "(SELECT COUNT_BIG(*) FROM ...)"; null for a variable without one or an
// unknown database.
std::optional<qint64> Value(Catalogue& m, Cursor& c, bool run)
{
    const Token* t = c.Peek();
    if (t && (c.IsSymbol(u'-') || c.IsSymbol(u'+') || (t->Kind == TokenKind::Word && !t->Text.isEmpty() && t->Text.front().isDigit())))
        return BigInteger(c);
    if (c.IsSymbol(u'(')) {
        c.Skip();
        c.Expect(u"SELECT");
        c.Expect(u"COUNT_BIG");
        c.ExpectSymbol(u'(');
        c.ExpectSymbol(u'*');
        c.ExpectSymbol(u')');
        const qint64 rows = GuardedRows(m, c, run);
        c.ExpectSymbol(u')');
        return rows;
    }
    if (c.Word(u"DB_ID")) {
        c.ExpectSymbol(u'(');
        if (c.Symbol(u')'))
            return DatabaseId;
        const QString name = c.Literal();
        c.ExpectSymbol(u')');
        return Ci::Equals(name, m.Base.Database) ? std::optional<qint64>(DatabaseId) : std::nullopt;
    }
    if (!t || t->Kind != TokenKind::Word || !t->Text.startsWith(u'@'))
        c.Unexpected(QStringLiteral("@@ERROR, @@TRANCOUNT, a variable, a number or DB_ID"));
    c.Skip();
    if (Ci::Equals(t->Text, u"@@ERROR"))
        return m.Session.LastError;
    if (Ci::Equals(t->Text, u"@@TRANCOUNT"))
        return m.Session.TranCount;
    const auto it = m.Session.Variables.constFind(VariableKey(t->Text));
    if (it == m.Session.Variables.cend())
        Fail(QStringLiteral("Must declare the scalar variable \"") + t->Text + QStringLiteral("\"."));
    return *it ? std::optional<qint64>(**it) : std::nullopt;
}

bool Predicate(Catalogue& m, Cursor& c, bool run)
{
    if (c.Word(u"SESSION_CONTEXT")) {
        c.ExpectSymbol(u'(');
        const QString key = c.Literal();
        c.ExpectSymbol(u')');
        c.Expect(u"IS");
        const bool negated = c.Word(u"NOT");
        c.Expect(u"NULL");
        return m.Session.Context.contains(key) == negated;
    }
    if (c.Word(u"EXISTS")) {
        c.ExpectSymbol(u'(');
        c.Expect(u"SELECT");
        Integer(c);
        const qint64 rows = GuardedRows(m, c, run);
        c.ExpectSymbol(u')');
        return rows > 0;
    }
    const std::optional<qint64> left = Value(m, c, run);
    if (c.Word(u"IS")) {
        const bool negated = c.Word(u"NOT");
        c.Expect(u"NULL");
        return left.has_value() == negated;
    }
    QString op;
    while (c.IsSymbol(u'<') || c.IsSymbol(u'>') || c.IsSymbol(u'=')) {
        op += c.Peek()->Text;
        c.Skip();
    }
    const std::optional<qint64> right = Value(m, c, run);
    // A comparison with NULL is unknown, which IF takes as false.
    if (!left || !right)
        return false;
    if (op == u"=")
        return *left == *right;
    if (op == u"<>")
        return *left != *right;
    if (op == u">")
        return *left > *right;
    if (op == u"<")
        return *left < *right;
    Fail(QStringLiteral("The comparison ") + op + QStringLiteral(" is not one the model knows."));
}

bool Conjunction(Catalogue& m, Cursor& c, bool run)
{
    bool value = Predicate(m, c, run);
    while (c.Word(u"AND"))
        value = Predicate(m, c, run) && value;
    return value;
}

bool Condition(Catalogue& m, Cursor& c, bool run)
{
    bool value = Conjunction(m, c, run);
    while (c.Word(u"OR"))
        value = Conjunction(m, c, run) || value;
    return value;
}

void Body(Catalogue& m, Cursor& c, bool run);

// A text converted to a type a sql_variant holds, as SQL Server converts it: a type
// longer than its kind can be declared, or a large (max) type, is refused; character
// and binary values are cut to their length, and the fixed-length ones padded to it.
VariantValue Convert(QString text, const QString& type, bool fromHexadecimal)
{
    static const QRegularExpression shape(QStringLiteral(R"(^([a-z0-9]+)(?:\((max|\d+)(?:,\s*\d+)?\))?$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = shape.match(type);
    if (!match.hasMatch())
        Fail(QStringLiteral("Type ") + type + QStringLiteral(" is not one an extended property's value can have."));
    const QString name = match.captured(1).toLower();
    const bool unicode = name == u"nvarchar" || name == u"nchar";
    const bool character = unicode || name == u"varchar" || name == u"char";
    const bool binary = name == u"varbinary" || name == u"binary";
    if (match.captured(2).compare(u"max", Qt::CaseInsensitive) == 0)
        Fail(QStringLiteral("Operand type clash: ") + name + QStringLiteral("(max) is incompatible with sql_variant"));
    if (!Sql::Schema::PropertyValue::IsValueType(type))
        Fail(QStringLiteral("Type ") + type + QStringLiteral(" is not one an extended property's value can have."));
    if (binary != fromHexadecimal)
        Fail(QStringLiteral("Binary is converted from its hexadecimal digits with style 1 only, and nothing else is."));
    if (!character && !binary)
        return VariantValue(std::move(text), type);
    // A length left out is 30 in CAST and CONVERT.
    const qint64 length = match.captured(2).isEmpty() ? 30 : match.captured(2).toLongLong();
    const qint64 most = unicode ? 4'000 : 8'000;
    if (length < 1)
        Fail(QStringLiteral("Length or precision specification ") + QString::number(length) + QStringLiteral(" is invalid."));
    if (length > most)
        Fail(QStringLiteral("The size (") + QString::number(length) + QStringLiteral(") given to the type '") + name
             + QStringLiteral("' exceeds the maximum allowed for any data type (") + QString::number(most) + QStringLiteral(")."));
    const bool fixed = name == u"nchar" || name == u"char" || name == u"binary";
    if (character) {
        text.truncate(length);
        if (fixed && text.size() < length)
            text += QString(length - text.size(), u' ');
    } else {
        static const QRegularExpression hexadecimal(QStringLiteral("^0x(?:[0-9A-Fa-f]{2})*$"));
        if (!hexadecimal.match(text).hasMatch())
            Fail(QStringLiteral("Error converting data type nvarchar to ") + name + u'.');
        QString digits = text.mid(2).toUpper().left(2 * length);
        if (fixed && digits.size() < 2 * length)
            digits += QString(2 * length - digits.size(), u'0');
        text = QStringLiteral("0x") + digits;
    }
    return VariantValue(std::move(text), QStringLiteral("%1(%2)").arg(name).arg(length));
}

// SET @v = CAST(N'...' AS type) or CONVERT(type, N'0x...', 1): a typed value in a
// sql_variant variable, as the planner writes an extended property's value.
void SetVariant(Catalogue& m, Cursor& c, bool run)
{
    const QString name = c.Peek()->Text;
    c.Skip();
    c.ExpectSymbol(u'=');
    VariantValue value;
    if (c.Word(u"CAST")) {
        c.ExpectSymbol(u'(');
        QString text = c.Literal();
        c.Expect(u"AS");
        const QString type = c.TypeText();
        c.ExpectSymbol(u')');
        value = Convert(std::move(text), type, false);
    } else {
        c.Expect(u"CONVERT");
        c.ExpectSymbol(u'(');
        const QString type = c.TypeText();
        c.ExpectSymbol(u',');
        QString text = c.Literal();
        c.ExpectSymbol(u',');
        if (Integer(c) != 1)
            Fail(QStringLiteral("Binary is converted from its hexadecimal digits with style 1 only."));
        c.ExpectSymbol(u')');
        value = Convert(std::move(text), type, true);
    }
    const auto it = m.Session.VariantValues.find(VariableKey(name));
    if (it == m.Session.VariantValues.end())
        Fail(QStringLiteral("Must declare the scalar variable \"") + name + QStringLiteral("\"."));
    if (run)
        *it = value;
    m.Shapes.insert(QStringLiteral("SET sql_variant"));
}

} // namespace

// ---- the statements; each runs only when run is set, and is read either way ----
void SessionStatement(Catalogue& m, Cursor& c, bool run)
{
    SessionState& s = m.Session;
    if (c.Word(u"IF")) {
        const bool holds = Condition(m, c, run);
        Body(m, c, run && holds);
        if (c.Word(u"ELSE"))
            Body(m, c, run && !holds);
        return;
    }
    if (c.Word(u"PRINT")) {
        // A message to the client, not an error.
        const QString message = Message(c);
        if (run && s.Active)
            s.Messages.append(message);
        m.Shapes.insert(QStringLiteral("PRINT"));
        return;
    }
    if (c.IsWord(u"EXEC") || c.IsWord(u"EXECUTE")) {
        c.Skip();
        const QStringList procedure = c.DottedName();
        if (!Ci::Equals(procedure.back(), u"sp_set_session_context")
            || (procedure.size() == 2 && !Ci::Equals(procedure.front(), u"sys")) || procedure.size() > 2)
            c.Unexpected(QStringLiteral("sp_set_session_context, the one procedure IF runs here"));
        return SessionContext(m, c, run);
    }
    if (c.Word(u"SET")) {
        if (const Token* t = c.Peek(); t && t->Kind == TokenKind::Word && t->Text.startsWith(u'@'))
            return SetVariant(m, c, run);
        // SET NOEXEC ON takes effect for the batches after this one.
        QList<bool*> options;
        do {
            const Token* t = c.Peek();
            if (!t || t->Kind != TokenKind::Word)
                c.Unexpected(QStringLiteral("a session option"));
            static const QStringList accepted = {QStringLiteral("NUMERIC_ROUNDABORT"), QStringLiteral("ANSI_PADDING"),
                                                 QStringLiteral("ANSI_WARNINGS"), QStringLiteral("CONCAT_NULL_YIELDS_NULL"),
                                                 QStringLiteral("ARITHABORT"), QStringLiteral("NOCOUNT")};
            bool* option = Ci::Equals(t->Text, u"ANSI_NULLS")          ? &m.AnsiNulls
                : Ci::Equals(t->Text, u"QUOTED_IDENTIFIER")            ? &m.QuotedIdentifier
                : Ci::Equals(t->Text, u"XACT_ABORT")                   ? &s.XactAbort
                : Ci::Equals(t->Text, u"NOEXEC")                       ? &s.NoExec
                : Ci::Equals(t->Text, u"IMPLICIT_TRANSACTIONS")        ? &s.ImplicitTransactions
                                                                       : nullptr;
            const bool known = option
                || std::any_of(accepted.begin(), accepted.end(), [&](const QString& a) { return Ci::Equals(a, t->Text); });
            if (!known)
                c.Unexpected(QStringLiteral("a session option the model knows"));
            options.append(option);
            c.Skip();
        } while (c.Symbol(u','));
        const bool on = c.Word(u"ON");
        if (!on)
            c.Expect(u"OFF");
        if (run)
            for (bool* option : options)
                if (option)
                    *option = on;
        m.Shapes.insert(QStringLiteral("SET option"));
        return;
    }
    if (c.Word(u"BEGIN")) {
        ExpectTransactionWord(c);
        if (!run)
            return;
        // With implicit transactions on, BEGIN TRANSACTION is itself a statement that
        // begins one first: the count goes from 0 to 2, and one COMMIT leaves 1.
        BeginImplicitly(m);
        if (s.TranCount == 0)
            s.BeforeTransaction = m.Objects();
        ++s.TranCount;
        return;
    }
    if (c.Word(u"COMMIT")) {
        ExpectTransactionWord(c);
        if (!run)
            return;
        if (s.TranCount == 0)
            Fail(QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        if (--s.TranCount == 0)
            s.BeforeTransaction.reset();
        return;
    }
    if (c.Word(u"ROLLBACK")) {
        ExpectTransactionWord(c);
        if (!run)
            return;
        if (s.TranCount == 0)
            Fail(QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        RollBack(m);
        return;
    }
    if (c.Word(u"RAISERROR")) {
        c.ExpectSymbol(u'(');
        const QString message = Message(c);
        c.ExpectSymbol(u',');
        const int severity = Integer(c);
        c.ExpectSymbol(u',');
        Integer(c);
        c.ExpectSymbol(u')');
        if (!run)
            return;
        // Up to 10 a message is information; from 20 on SQL Server ends the
        // connection, which the model does not run.
        if (severity > 19)
            Fail(QStringLiteral("RAISERROR with severity ") + QString::number(severity) + QStringLiteral(" ends the connection."));
        // RAISERROR formats its message: "%%" is one percent sign.
        const QString text = QString(message).replace(QStringLiteral("%%"), QStringLiteral("%"));
        if (severity > 10)
            Raise(m, text, RaisedError);
        else if (s.Active)
            s.Messages.append(text);
        return;
    }
    if (c.Word(u"THROW")) {
        const int number = Integer(c);
        c.ExpectSymbol(u',');
        const QString message = Message(c);
        c.ExpectSymbol(u',');
        Integer(c);
        if (number < 50000)
            Fail(QStringLiteral("THROW takes error numbers from 50000 on."));
        if (run)
            throw Thrown(message, number);
        return;
    }
    c.Unexpected(QStringLiteral("a statement that IF can hold here"));
}

namespace {

void Body(Catalogue& m, Cursor& c, bool run)
{
    if (c.IsWord(u"BEGIN") && !IsTransactionWord(c, 1)) {
        c.Skip();
        while (!c.Word(u"END")) {
            if (c.AtEnd())
                Fail(QStringLiteral("BEGIN has no END."));
            SessionStatement(m, c, run);
            c.EndStatement();
        }
        return;
    }
    SessionStatement(m, c, run);
}

} // namespace

void RunSessionStatement(Catalogue& m, Cursor& c)
{
    SessionStatement(m, c, true);
}

void BeginImplicitly(Catalogue& m)
{
    SessionState& s = m.Session;
    if (!s.Active || !s.ImplicitTransactions || s.TranCount > 0)
        return;
    s.BeforeTransaction = m.Objects();
    s.TranCount = 1;
}

void SessionContext(Catalogue& m, Cursor& c, bool run)
{
    const QString key = c.Literal();
    c.ExpectSymbol(u',');
    std::optional<QString> value;
    if (!c.Word(u"NULL")) {
        const Token* t = c.Peek();
        value = t && t->Kind == TokenKind::String ? c.Literal() : c.Number();
    }
    if (!run)
        return;
    if (value)
        m.Session.Context.insert(key, *value);
    else
        m.Session.Context.remove(key);
}

void Declare(Catalogue& m, Cursor& c)
{
    const Token* t = c.Peek();
    if (!t || t->Kind != TokenKind::Word || !t->Text.startsWith(u'@') || t->Text.startsWith(u"@@"))
        c.Unexpected(QStringLiteral("a variable"));
    const QString name = t->Text;
    c.Skip();
    // The return code of a procedure, or the typed value of an extended property.
    const bool variant = c.Word(u"sql_variant");
    if (!variant)
        c.Expect(u"int");
    m.Session.Variables.insert(VariableKey(name), std::nullopt);
    if (variant)
        m.Session.VariantValues.insert(VariableKey(name), VariantValue());
    else
        m.Session.VariantValues.remove(VariableKey(name));
    m.Shapes.insert(QStringLiteral("DECLARE"));
}

VariantValue VariantOf(Catalogue& m, const QString& name)
{
    const auto it = m.Session.VariantValues.constFind(VariableKey(name));
    if (it == m.Session.VariantValues.cend())
        Fail(QStringLiteral("Variable ") + name + QStringLiteral(" is not a sql_variant the batch declared."));
    return *it;
}

void SetVariable(Catalogue& m, const QString& name, int value)
{
    const auto it = m.Session.Variables.find(VariableKey(name));
    if (it == m.Session.Variables.end())
        Fail(QStringLiteral("Must declare the scalar variable \"") + name + QStringLiteral("\"."));
    *it = value;
}

void RollBack(Catalogue& m)
{
    SessionState& s = m.Session;
    if (s.BeforeTransaction)
        m.Restore(*s.BeforeTransaction);
    s.BeforeTransaction.reset();
    s.TranCount = 0;
}

void CheckCompiles(const Cursor& c)
{
    c.CheckLexically();
    if (IsModule(c))
        return;
    // Like a module's CREATE, CREATE SCHEMA is taken only as the first statement of its
    // batch (a module's CREATE later in a batch is no module here, and fails as such).
    for (qsizetype i = 1; c.Peek(i + 1); ++i)
        if (c.IsWord(u"CREATE", i) && c.IsWord(u"SCHEMA", i + 1))
            Fail(QStringLiteral("'CREATE SCHEMA' must be the first statement in a query batch."));
    // Variables are the batch's: each declared once, before it is used. The other
    // words that begin with one @ name a procedure's parameters.
    QSet<QString> declared;
    for (qsizetype i = 0; const Token* t = c.Peek(i); ++i) {
        const Token* before = i > 0 ? c.Peek(i - 1) : nullptr;
        const auto isWord = [](const Token* x, QStringView word) {
            return x && x->Kind == TokenKind::Word && Ci::Equals(x->Text, word);
        };
        if (isWord(t, u"THROW")) {
            // The statement before THROW must end with a semicolon, also when THROW
            // is what an IF runs.
            qsizetype start = i;
            for (qsizetype k = i - 1; k >= 0 && !(c.Peek(k)->Kind == TokenKind::Symbol && c.Peek(k)->Text == u";"); --k)
                if (isWord(c.Peek(k), u"IF") || isWord(c.Peek(k), u"BEGIN"))
                    start = k;
            const Token* previous = start > 0 ? c.Peek(start - 1) : nullptr;
            const bool opens = !previous || (previous->Kind == TokenKind::Symbol && previous->Text == u";")
                || isWord(previous, u"BEGIN");
            if (!opens)
                Fail(QStringLiteral("Incorrect syntax near 'THROW': the statement before it does not end with a semicolon."));
            continue;
        }
        if (t->Kind != TokenKind::Word || !t->Text.startsWith(u'@') || t->Text.startsWith(u"@@"))
            continue;
        const bool parameter = c.IsSymbol(u'=', i + 1) && !isWord(before, u"EXEC") && !isWord(before, u"EXECUTE");
        if (parameter)
            continue;
        if (isWord(before, u"DECLARE")) {
            if (declared.contains(VariableKey(t->Text)))
                Fail(QStringLiteral("The variable name '") + t->Text
                     + QStringLiteral("' has already been declared. Variable names must be unique within a query batch."));
            declared.insert(VariableKey(t->Text));
        } else if (!declared.contains(VariableKey(t->Text))) {
            Fail(QStringLiteral("Must declare the scalar variable \"") + t->Text + QStringLiteral("\"."));
        }
    }
}

} // namespace Tarnwick::Testing::ModelExecution
