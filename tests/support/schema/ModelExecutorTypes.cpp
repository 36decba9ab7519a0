#include "support/schema/ModelExecutorHandlers.h"

namespace Tarnwick::Testing::ModelExecution {

// ---- types, sequences, synonyms ----
void CreateType(Catalogue& m, Cursor& c)
{
    const auto name = c.TwoPartName();
    m.RequireSchema(name.first);
    if (m.IndexOf(m.UserTypes, name.first, name.second) >= 0)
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
        m.Shapes.insert(QStringLiteral("CREATE TYPE FROM"));
    } else {
        c.Expect(u"AS");
        c.Expect(u"TABLE");
        type.IsTableType = true;
        QList<ColumnInfo> columns;
        c.ExpectSymbol(u'(');
        do
            columns.append(ReadColumn(m, c));
        while (c.Symbol(u','));
        c.ExpectSymbol(u')');
        type.Columns = SharedList<ColumnInfo>(columns);
        m.Shapes.insert(QStringLiteral("CREATE TYPE AS TABLE"));
    }
    m.UserTypes.append(type);
}

namespace {

void ReadCache(Cursor& c, SequenceInfo& s)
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

// INCREMENT BY, MINVALUE, MAXVALUE and [NO] CYCLE, as CREATE and ALTER SEQUENCE write them.
void ReadSteps(Cursor& c, SequenceInfo& s)
{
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
}

} // namespace

void CreateSequence(Catalogue& m, Cursor& c)
{
    const auto name = c.TwoPartName();
    m.RequireSchema(name.first);
    m.RequireFreeName(name.first, name.second);
    SequenceInfo s;
    s.Schema = name.first;
    s.Name = name.second;
    c.Expect(u"AS");
    s.Type = c.TypeText();
    c.Expect(u"START");
    c.Expect(u"WITH");
    s.Start = c.Number();
    ReadSteps(c, s);
    ReadCache(c, s);
    m.Sequences.append(s);
    m.Shapes.insert(QStringLiteral("CREATE SEQUENCE"));
}

void AlterSequence(Catalogue& m, Cursor& c)
{
    const auto name = c.TwoPartName();
    const int i = m.IndexOf(m.Sequences, name.first, name.second);
    if (i < 0)
        Fail(QStringLiteral("Sequence ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
    SequenceInfo& s = m.Sequences[i];
    ReadSteps(c, s);
    s.Cache.reset();
    if (!c.IsWord(u"NO") && !c.IsWord(u"CACHE"))
        c.Unexpected(QStringLiteral("CACHE or NO CACHE"));
    ReadCache(c, s);
    m.Shapes.insert(QStringLiteral("ALTER SEQUENCE"));
}

void CreateSynonym(Catalogue& m, Cursor& c)
{
    const auto name = c.TwoPartName();
    m.RequireSchema(name.first);
    m.RequireFreeName(name.first, name.second);
    c.Expect(u"FOR");
    const qsizetype from = c.Index();
    const QStringList parts = c.DottedName();
    if (parts.size() > 4)
        Fail(QStringLiteral("A synonym points to at most a four-part name."));
    m.Synonyms.append(SynonymInfo{name.first, name.second, c.Slice(from, c.Index()), std::nullopt});
    m.Shapes.insert(QStringLiteral("CREATE SYNONYM"));
}

} // namespace Tarnwick::Testing::ModelExecution
