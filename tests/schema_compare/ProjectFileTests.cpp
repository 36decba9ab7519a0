#include "schema_compare/SchemaCompareProject.h"

#include "core/Async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Tarnwick::SchemaCompare;
using Tarnwick::Core::SharedList;
using Tarnwick::Sql::SqlSignIn;
using Tarnwick::Sql::SqlTarget;

namespace {

const QString FilePath = QStringLiteral("/work/p.schemacompare.json");

SqlTarget Target(const QString& server, const QString& database, SqlSignIn signIn = SqlSignIn::Entra,
                 std::optional<QString> user = std::nullopt, bool trust = false)
{
    SqlTarget target;
    target.Server = server;
    target.Database = database;
    target.SignIn = signIn;
    target.TrustServerCertificate = trust;
    target.UserName = std::move(user);
    return target;
}

// The options as their flags and patterns, so that two option records built apart compare.
QString Flags(const SchemaCompareOptions& options)
{
    QStringList parts;
    for (const SchemaCompareChoice& choice : SchemaCompareOptions::Choices())
        parts << choice.Key + (choice.Get(options) ? QStringLiteral("=on") : QStringLiteral("=off"));
    parts << QStringLiteral("include:") + options.Include.List().join(u'|');
    parts << QStringLiteral("exclude:") + options.Exclude.List().join(u'|');
    return parts.join(u' ');
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString MessageOf(const QString& text)
{
    try {
        SchemaCompareProject::Parse(text, FilePath);
    } catch (const SchemaCompareProjectException& failure) {
        return failure.Message();
    }
    return QStringLiteral("(loaded)");
}

} // namespace

TEST(ProjectFile, WritesTheGoldenTextAndReadsItBack)
{
    SchemaCompareOptions options;
    options.IgnoreComments = true;
    options.IgnoreWhiteSpace = false;
    options.IgnoreMasking = true;
    options.Include = SharedList<QString>{QStringLiteral("dbo.*")};
    options.Exclude = SharedList<QString>{QString::fromUtf8("Stra\xC3\x9F" "e.<x>&'y'"), QStringLiteral("a\"b\\c")};
    const SqlTarget source = Target(QString::fromUtf8("s\xC3\xBC" "d,1433"), QStringLiteral("Sales"), SqlSignIn::Windows);
    const SqlTarget target = Target(QStringLiteral("tcp:x.database.windows.net"), QStringLiteral("Sales"),
                                    SqlSignIn::SqlLogin, QStringLiteral("deployer"), true);

    const QString golden = QString::fromUtf8(R"({
  "source": {
    "server": "süd,1433",
    "database": "Sales",
    "signIn": "windows",
    "trustServerCertificate": false
  },
  "target": {
    "server": "tcp:x.database.windows.net",
    "database": "Sales",
    "signIn": "sql",
    "user": "deployer",
    "trustServerCertificate": true
  },
  "ignore": [
    "comments",
    "masking"
  ],
  "count": [
    "whitespace"
  ],
  "include": [
    "dbo.*"
  ],
  "exclude": [
    "Straße.<x>&'y'",
    "a\"b\\c"
  ]
}
)");
    EXPECT_EQ(SchemaCompareProject::ToJson(source, target, options), golden);

    // The file keeps what it was given; a cloud SQL host reads back with its certificate checked.
    SqlTarget checkedTarget = target;
    checkedTarget.TrustServerCertificate = false;
    const SchemaCompareProject project = SchemaCompareProject::Parse(golden, FilePath);
    EXPECT_EQ(project.Path, FilePath);
    EXPECT_EQ(project.Source, source);
    EXPECT_EQ(project.Target, checkedTarget);
    EXPECT_EQ(Flags(project.Options), Flags(options));
}

// A file handed to the user cannot switch the certificate check off where a token or a
// cloud server's password would go to whoever answers.
TEST(ProjectFile, TrustIsReadOnlyWhereTheCertificateMayGoUnchecked)
{
    const struct {
        const char* side;
        bool trusted;
    } cases[] = {
        {R"({"server": "sql01", "database": "A", "signIn": "windows", "trustServerCertificate": true})", true},
        {R"({"server": "sql01", "database": "A", "signIn": "sql", "user": "u", "trustServerCertificate": true})", true},
        {R"({"server": "sql01", "database": "A", "signIn": "entra", "trustServerCertificate": true})", false},
        {R"({"server": "sql01", "database": "A", "trustServerCertificate": true})", false},
        {R"({"server": "tcp:Sales.Database.Windows.Net,1433", "database": "A", "signIn": "sql", "user": "u",
             "trustServerCertificate": true})",
         false},
        {R"({"server": "x.database.chinacloudapi.cn", "database": "A", "signIn": "windows", "trustServerCertificate": true})",
         false},
    };
    for (const auto& c : cases) {
        const QString text = QStringLiteral(R"({"source": %1, "target": {"server": "b", "database": "B"}})")
                                 .arg(QString::fromUtf8(c.side));
        EXPECT_EQ(SchemaCompareProject::Parse(text, FilePath).Source.TrustServerCertificate, c.trusted) << c.side;
    }
}

TEST(ProjectFile, RoundTripsEverySignInAndOptionChoice)
{
    struct Case {
        const char* name;
        SqlTarget source;
        SqlTarget target;
        bool (*change)(SchemaCompareOptions&);
    };
    const Case cases[] = {
        {"defaults, windows and entra", Target("a", "A", SqlSignIn::Windows), Target("b", "B"),
         [](SchemaCompareOptions&) { return true; }},
        {"sql login both sides", Target("a", "A", SqlSignIn::SqlLogin, QStringLiteral("u1")),
         Target("a", "B", SqlSignIn::SqlLogin, QStringLiteral("u2"), true),
         [](SchemaCompareOptions& o) { return o.IgnoreCase = o.IgnoreBrackets = true; }},
        {"every default turned round", Target("a", "A"), Target("b", "A"),
         [](SchemaCompareOptions& o) {
             for (const SchemaCompareChoice& choice : SchemaCompareOptions::Choices())
                 o = choice.Set(o, !choice.Default);
             return true;
         }},
        {"a database name that begins with U+FEFF", Target("a", QChar(0xFEFF) + QStringLiteral("Sales")),
         Target(QChar(0xFEFF) + QStringLiteral("b"), QStringLiteral("B")), [](SchemaCompareOptions&) { return true; }},
        {"non-ASCII names and patterns", Target(QString::fromUtf8("\xE6\x9D\xB1\xE4\xBA\xAC"), QStringLiteral("D")),
         Target("b", QString::fromUtf8("\xF0\x9F\x98\x80")),
         [](SchemaCompareOptions& o) {
             o.Include = SharedList<QString>{QString::fromUtf8("\xC3\xA9t\xC3\xA9.*"), QStringLiteral("x?")};
             return true;
         }},
    };
    for (const Case& c : cases) {
        SchemaCompareOptions options;
        c.change(options);
        const SchemaCompareProject project =
            SchemaCompareProject::Parse(SchemaCompareProject::ToJson(c.source, c.target, options), FilePath);
        EXPECT_EQ(project.Source, c.source) << c.name;
        EXPECT_EQ(project.Target, c.target) << c.name;
        EXPECT_EQ(Flags(project.Options), Flags(options)) << c.name;
    }
    const QString defaults = SchemaCompareProject::ToJson(Target("a", "A"), Target("b", "B"), {});
    EXPECT_FALSE(defaults.contains(QStringLiteral("\"ignore\"")) || defaults.contains(QStringLiteral("\"user\"")))
        << defaults.toStdString();
}

TEST(ProjectFile, ReadsHandEditedFilesLeniently)
{
    struct Case {
        const char* name;
        const char* text;
        const char* flags; // the options' keys that must be on
        const char* include;
    };
    const Case cases[] = {
        {"comments, trailing commas and capitals",
         "// kept by hand\n{ /* the source */ \"Source\": {\"SERVER\": \" a \", \"Database\": \"A\",},\n"
         "\"TARGET\": {\"server\": \"b\", \"database\": \"A\", \"SignIn\": \" SQL \", \"user\": \" me \",},\n"
         "\"Ignore\": [\"Comments\",],}",
         "comments", ""},
        {"the last of a member given twice counts",
         R"({"source": {"server": "x", "database": "A"}, "source": {"server": "a", "database": "A"},
            "target": {"server": "b", "database": "A"}, "ignore": ["case"], "ignore": ["brackets"]})",
         "brackets", ""},
        {"unknown members and a password are ignored, null is absent",
         R"({"source": {"server": "a", "database": "A", "password": "secret", "extra": [1, {"x": null}, -2.5e3]},
            "target": {"server": "b", "database": "A", "signIn": null, "user": null, "trustServerCertificate": null},
            "version": 3, "include": null, "count": null})",
         "", ""},
        {"a byte-order mark is skipped", "\xEF\xBB\xBF{\"source\": {\"server\": \"a\", \"database\": \"A\"}, "
                                         "\"target\": {\"server\": \"b\", \"database\": \"A\"}}",
         "", ""},
        {"blank patterns dropped, others trimmed",
         R"({"source": {"server": "a", "database": "A"}, "target": {"server": "b", "database": "A"},
            "include": ["  ", " dbo.* ", null, ""]})",
         "", "dbo.*"},
        {"a key under ignore and count ends up off",
         R"({"source": {"server": "a", "database": "A"}, "target": {"server": "b", "database": "A"},
            "ignore": ["masking", " Case "], "count": ["MASKING"]})",
         "case", ""},
    };
    for (const Case& c : cases) {
        SchemaCompareProject project;
        try {
            project = SchemaCompareProject::Parse(QString::fromUtf8(c.text), FilePath);
        } catch (const SchemaCompareProjectException& failure) {
            ADD_FAILURE() << c.name << ": " << failure.what();
            continue;
        }
        EXPECT_EQ(project.Source.Server, QStringLiteral("a")) << c.name;
        EXPECT_EQ(project.Target.Server, QStringLiteral("b")) << c.name;
        for (const SchemaCompareChoice& choice : SchemaCompareOptions::Choices()) {
            const bool listed = QString::fromUtf8(c.flags).split(u' ').contains(choice.Key);
            EXPECT_EQ(choice.Get(project.Options), listed || choice.Default) << c.name << " " << choice.Key.toStdString();
        }
        EXPECT_EQ(project.Options.Include.List().join(u'|'), QString::fromUtf8(c.include)) << c.name;
    }
    const SchemaCompareProject sql = SchemaCompareProject::Parse(QString::fromUtf8(cases[0].text), FilePath);
    EXPECT_EQ(sql.Target.SignIn, SqlSignIn::SqlLogin);
    EXPECT_EQ(sql.Target.UserName, QStringLiteral("me"));
    EXPECT_EQ(sql.Source.SignIn, SqlSignIn::Entra);
    EXPECT_EQ(sql.Source.UserName, std::nullopt);
}

TEST(ProjectFile, SaysExactlyWhereAndWhatIsWrong)
{
    const QString p = FilePath;
    const QString both = QStringLiteral(R"("target": {"server": "b", "database": "B"})");
    struct Case {
        QString text;
        QString message;
    };
    const Case cases[] = {
        {QString(), p + " line 1, column 1: the file is empty. A project file is JSON that starts with {."},
        {QStringLiteral(" \n\t\r\n"), p + " line 1, column 1: the file is empty. A project file is JSON that starts with {."},
        {QStringLiteral("hello world\n{}"),
         p + " line 1, column 1: a project file is JSON that starts with {, but this one starts with \"hello world\"."},
        {QStringLiteral("\n  [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]"),
         p + " line 1, column 1: a project file is JSON that starts with {, but this one starts with "
             "\"[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, \"."},
        {QStringLiteral("{\n  \"source\": x,\n}"), p + " line 2, column 13: not valid project JSON at $.source."},
        {QString::fromUtf8("{\"source\": {\"server\": \"Z\xC3\xBCrich\", \"database\": \"D\", "
                           "\"trustServerCertificate\": \"yes\"}}"),
         p + " line 1, column 77: not valid project JSON at $.source.trustServerCertificate."},
        {QStringLiteral("{\"source\": {"), p + " line 1, column 13: not valid project JSON at $.source."},
        {QStringLiteral("{\"include\": [\"a\", 5]}"), p + " line 1, column 19: not valid project JSON at $.include[1]."},
        {QStringLiteral("{\"source\": {\"server\": \"a\" \"database\": \"A\"}}"),
         p + " line 1, column 27: not valid project JSON at $.source.server."},
        {QStringLiteral("{} x"), p + " line 1, column 4: not valid project JSON at $."},
        {QStringLiteral("{/* open"), p + " line 1, column 9: not valid project JSON at $."},
        {QStringLiteral("/* open"), p + " line 1, column 8: not valid project JSON at the start of the file."},
        {QStringLiteral("{") + both + "}",
         p + ": give the \"source\": the database whose structure is wanted, with its \"server\" and \"database\"."},
        {QStringLiteral("null"),
         p + ": give the \"source\": the database whose structure is wanted, with its \"server\" and \"database\"."},
        {QStringLiteral(R"({"source": {"server": "a", "database": "A"}})"),
         p + ": give the \"target\": the database to compare with the source, with its \"server\" and \"database\"."},
        {QStringLiteral(R"({"source": {"server": "a", "database": "A"}, "target": {"server": " ", "database": "B"}})"),
         p + ": the target needs a \"server\" and a \"database\"."},
        {QStringLiteral(R"({"source": {"server": "a", "database": "A", "signIn": "azure"}, )") + both + "}",
         p + ": signIn for the source must be entra, windows or sql."},
        {QStringLiteral(R"({"source": {"server": "a", "database": "A", "signIn": "sql", "user": " "}, )") + both + "}",
         p + ": the source signs in with sql, so it needs a \"user\". The password is never kept in a project file."},
        {QStringLiteral(R"({"source": {"server": "Srv", "database": "Db"}, "target": {"server": "SRV", "database": "dB"}})"),
         p + ": the source and target are both Db on Srv. Use two different databases."},
        {QStringLiteral(R"({"source": {"server": "a", "database": "A"}, )") + both + ", \"count\": [\" Nope \"]}",
         p + ": there is no option called  Nope  under \"count\". Use whitespace, comments, case, brackets, "
             "column-order, collations, system-names, identity-seed, filegroups, extended-properties, permissions, "
             "role-members, synonym-database, masking."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf(c.text), c.message) << c.text.toStdString();

    try {
        SchemaCompareProject::Parse(QStringLiteral("{\n\"source\": tru"), p);
        ADD_FAILURE() << "loaded";
    } catch (const SchemaCompareProjectException& failure) {
        EXPECT_EQ(failure.Reason(), QStringLiteral("not valid project JSON at $.source."));
        EXPECT_EQ(failure.Line(), 2);
        EXPECT_EQ(failure.Column(), 11);
        EXPECT_TRUE(failure.Inner());
    }
}

TEST(ProjectFile, LoadReadsWithoutTouchingAndSaveReplacesWholeKeepingTheMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("compare.schemacompare.json");

    try {
        SchemaCompareProject::Load(path);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const Tarnwick::Core::FileNotFoundException& failure) {
        EXPECT_EQ(failure.Message(), QStringLiteral("Project file not found: ") + path);
    }

    const QByteArray damaged("{\"source\": {\"server\": \"a\",, }\n");
    WriteBytes(path, damaged);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_THROW(SchemaCompareProject::Load(path), SchemaCompareProjectException);
    EXPECT_EQ(ReadBytes(path), damaged);

    // A save that would not load again writes nothing.
    EXPECT_THROW(SchemaCompareProject::Save(path, Target("a", "A"), Target("A", "a"), {}), SchemaCompareProjectException);
    EXPECT_EQ(ReadBytes(path), damaged);

    const QString saved = Tarnwick::Core::WaitFor(
        SchemaCompareProject::SaveAsync(path, Target("a", "A", SqlSignIn::SqlLogin, QStringLiteral("me")), Target("b", "B"), {}));
    EXPECT_EQ(saved, path);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("compare.schemacompare.json")});

    const SchemaCompareProject loaded = Tarnwick::Core::WaitFor(SchemaCompareProject::LoadAsync(path));
    EXPECT_EQ(loaded.Path, path);
    EXPECT_EQ(loaded.Source.UserName, QStringLiteral("me"));
    EXPECT_FALSE(ReadBytes(path).contains("password"));

    // A relative path is taken from the current folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString relative = SchemaCompareProject::Save(QStringLiteral("other.json"), Target("a", "A"), Target("b", "B"), {});
    QDir::setCurrent(before);
    EXPECT_EQ(relative, QFileInfo(dir.filePath("other.json")).absoluteFilePath());
}

TEST(ProjectFile, WithSuffix)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("compare"), QStringLiteral("compare.schemacompare.json")},
        {QStringLiteral("compare.JSON"), QStringLiteral("compare.schemacompare.json")},
        {QStringLiteral("compare.SchemaCompare.json"), QStringLiteral("compare.SchemaCompare.json")},
        {QStringLiteral("/a/b.sql"), QStringLiteral("/a/b.sql.schemacompare.json")},
        {QStringLiteral(".json"), QStringLiteral(".schemacompare.json")},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(SchemaCompareProject::WithSuffix(path), expected) << path.toStdString();
}
