#include "core/Clipboard/ClipboardWriter.h"
#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Tarnwick::Core::InvalidOperationException;
using Tarnwick::Core::Clipboard::ClipboardTool;
using Tarnwick::Core::Clipboard::ClipboardWriter;

namespace {

// Fake clipboard tools in a temporary folder that is the whole PATH for the test.
class ClipboardWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin_.path()));
    }
    void TearDown() override { qputenv("PATH", savedPath_); }

    // A tool that stores its arguments and its input beside itself, then exits with `code`.
    void AddTool(const QString& name, int code)
    {
        const QString path = bin_.filePath(name);
        AddScript(name, QStringLiteral("printf '%s|' \"$@\" > '") + path + QStringLiteral(".args'\n/bin/cat > '") + path
                + QStringLiteral(".in'\nexit ") + QString::number(code));
    }
    // A tool made of the given shell lines.
    void AddScript(const QString& name, const QString& body)
    {
        QFile file(bin_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\n%1\n").arg(body).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QByteArray Input(const QString& name) const
    {
        QFile file(bin_.filePath(name + QStringLiteral(".in")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not run>");
    }
    QByteArray Args(const QString& name) const
    {
        QFile file(bin_.filePath(name + QStringLiteral(".args")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not run>");
    }
    QString Failure(const QString& text)
    {
        try {
            ClipboardWriter::SetText(text);
        } catch (const InvalidOperationException& e) {
            return e.Message();
        }
        return QStringLiteral("<no failure>");
    }

    QTemporaryDir bin_;
    QByteArray savedPath_;
};

} // namespace

TEST_F(ClipboardWriterTest, FallsBackPastAFailingToolAndPassesArgumentsAndUtf8)
{
    AddTool(QStringLiteral("wl-copy"), 1);
    AddTool(QStringLiteral("xclip"), 0);
    AddTool(QStringLiteral("xsel"), 0);
    const QString text = QStringLiteral("SELECT N'ü€' -- ; rm -rf $HOME");
    ClipboardWriter::SetText(text);
    EXPECT_EQ(Input(QStringLiteral("xclip")), text.toUtf8()); // no byte-order mark, nothing changed
    EXPECT_EQ(Args(QStringLiteral("xclip")), QByteArray("-selection|clipboard|"));
    EXPECT_EQ(Input(QStringLiteral("xsel")), QByteArray("<not run>"));
}

TEST_F(ClipboardWriterTest, EndTexts)
{
    EXPECT_EQ(Failure(QStringLiteral("x")), QStringLiteral("No clipboard tool found. Install wl-clipboard (Wayland) or xclip (X11)."));
    AddTool(QStringLiteral("wl-copy"), 1);
    EXPECT_EQ(Failure(QStringLiteral("x")), QStringLiteral("No clipboard tool worked. The last said: wl-copy failed with exit code 1."));
    AddTool(QStringLiteral("xsel"), 3);
    EXPECT_EQ(Failure(QStringLiteral("x")), QStringLiteral("No clipboard tool worked. The last said: xsel failed with exit code 3."));
}

TEST_F(ClipboardWriterTest, EmptyTextStillRunsTheFirstToolAndAFileThatCannotRunIsSkipped)
{
    // Present but not executable: skipped like a missing tool.
    QFile broken(bin_.filePath(QStringLiteral("wl-copy")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.close();
    AddTool(QStringLiteral("xclip"), 0);
    ClipboardWriter::SetText(QString());
    EXPECT_EQ(Input(QStringLiteral("xclip")), QByteArray());
}

TEST_F(ClipboardWriterTest, AWholeDeployScriptOfSeveralMegabytesReachesTheTool)
{
    AddTool(QStringLiteral("wl-copy"), 0);
    QString script;
    for (int i = 0; script.size() < 3 * 1024 * 1024; ++i)
        script += QStringLiteral("ALTER TABLE [dbo].[Orders] ADD [Note%1] nvarchar(200) NULL;\nGO\n").arg(i);
    ClipboardWriter::SetText(script);
    EXPECT_EQ(Input(QStringLiteral("wl-copy")), script.toUtf8());
}

TEST_F(ClipboardWriterTest, SaysHowEachToolEnded)
{
    QString big(1024 * 1024, u'x');
    const struct {
        const char* name;
        QString body; // the shell lines of wl-copy, the only tool
        QString text;
        QString message;
    } cases[] = {
        {"killed by a signal", QStringLiteral("kill -9 $$"), QStringLiteral("x"), QStringLiteral("No clipboard tool worked. The last said: wl-copy was ended by signal 9.")},
        {"input closed early", QStringLiteral("exec 0<&-\nsleep 0.2\nexit 0"), big,
            QStringLiteral("No clipboard tool worked. The last said: The input of wl-copy closed before the whole text was written.")},
        {"input closed early and failed", QStringLiteral("exit 4"), big, QStringLiteral("No clipboard tool worked. The last said: wl-copy failed with exit code 4.")},
    };
    for (const auto& c : cases) {
        AddScript(QStringLiteral("wl-copy"), c.body);
        EXPECT_EQ(Failure(c.text), c.message) << c.name;
    }
}

TEST_F(ClipboardWriterTest, AFileTheSystemCannotRunIsSkippedAndQtHasNothingToSay)
{
    // Executable, but not a program: the operating system refuses it.
    QFile junk(bin_.filePath(QStringLiteral("wl-copy")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("\x7f" "ELF not really");
    junk.close();
    junk.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    AddTool(QStringLiteral("xclip"), 0);

    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) { messages << message; });
    ClipboardWriter::SetText(QStringLiteral("SELECT 1"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(Input(QStringLiteral("xclip")), QByteArray("SELECT 1"));
    EXPECT_EQ(messages, QStringList());
}
