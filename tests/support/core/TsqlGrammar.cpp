#include "support/core/TsqlGrammar.h"

#include "core/Json.h"
#include "support/main/TestMain.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace Tarnwick::Testing {

TsqlParsed ParseWithTsqlGrammar(const QList<TsqlText>& texts)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    EXPECT_FALSE(node.isEmpty()) << "node is not installed; run scripts/install-deps.sh (make test does)";
    const QString folder = SourceDir() + QStringLiteral("/tests/conformance/tsql-grammar");
    EXPECT_TRUE(QDir(folder + QStringLiteral("/node_modules/antlr4ts-sql")).exists())
        << "the T-SQL grammar is not installed in " << folder.toStdString()
        << "; run scripts/install-deps.sh (make test does), which runs npm ci there";
    Core::Json input = Core::Json::array();
    for (const auto& text : texts)
        input.push_back({{"name", text.Name.toStdString()}, {"text", text.Sql.toStdString()}});
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(node, {folder + QStringLiteral("/parse.js")});
    process.write(Core::JsonText::DumpCompact(input));
    process.closeWriteChannel();
    if (!process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

} // namespace Tarnwick::Testing
