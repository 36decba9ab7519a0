#include "core/Async.h"
#include "core/Exception.h"
#include "core/Json.h"
#include "core/SharedList.h"
#include "core/Text.h"

#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Tarnwick::Core;

namespace {

class SampleFailure : public Exception {
public:
    using Exception::Exception;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Tests.SampleFailure"); }
};

[[gnu::noinline]] void ThrowNested()
{
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        throw SampleFailure(QStringLiteral("Could not save."), std::current_exception());
    }
}

} // namespace

TEST(Exception, CarriesMessageTypeInnerAndStack)
{
    try {
        ThrowNested();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Could not save."));
        EXPECT_STREQ(e.what(), "Could not save.");
        EXPECT_EQ(e.TypeName(), QStringLiteral("Tarnwick.Tests.SampleFailure"));
        const ExceptionInfo inner = DescribeException(e.Inner());
        EXPECT_EQ(inner.TypeName, QStringLiteral("std.runtime_error"));
        EXPECT_EQ(inner.Message, QStringLiteral("disk full"));
        EXPECT_TRUE(e.StackTrace().contains(QStringLiteral("CarriesMessageTypeInnerAndStack"))) << e.StackTrace().toStdString();
    }
}

TEST(Exception, ArgumentFailureNamesTheArgument)
{
    const ArgumentException e(QStringLiteral("server"), QStringLiteral("The server name is empty."));
    EXPECT_TRUE(e.Message().contains(QStringLiteral("server")));
    EXPECT_EQ(e.ArgumentName(), QStringLiteral("server"));
}

TEST(OrdinalIgnoreCase, EqualityOrderingAndHashAgree)
{
    struct Case {
        QString a, b;
        int order; // sign of Compare(a, b)
    };
    const Case cases[] = {
        {QStringLiteral("Orders"), QStringLiteral("ORDERS"), 0},
        {QStringLiteral("straße"), QStringLiteral("STRAßE"), 0},
        {QStringLiteral("émile"), QStringLiteral("ÉMILE"), 0},
        {QStringLiteral("a_b"), QStringLiteral("aB"), 1}, // upper-cased, "_" (0x5F) sorts after "B" (0x42)
        {QStringLiteral("abc"), QStringLiteral("ab"), 1},
        {QString(), QStringLiteral(""), 0},
    };
    for (const Case& c : cases) {
        const int order = OrdinalIgnoreCase::Compare(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a.toStdString() << " vs " << c.b.toStdString();
        EXPECT_EQ(OrdinalIgnoreCase::Equals(c.a, c.b), c.order == 0);
        if (c.order == 0) {
            EXPECT_EQ(OrdinalIgnoreCase::Hash(c.a), OrdinalIgnoreCase::Hash(c.b));
            EXPECT_EQ(OrdinalIgnoreCase::Key(c.a), OrdinalIgnoreCase::Key(c.b));
        }
    }
}

TEST(OptionalText, NullAndEmptyDifferAndWhiteSpaceHelpers)
{
    const OptionalText none;
    const OptionalText empty = QString();
    EXPECT_NE(none, empty);
    EXPECT_TRUE(IsNullOrEmpty(none));
    EXPECT_TRUE(IsNullOrEmpty(empty));
    EXPECT_TRUE(IsNullOrWhiteSpace(OptionalText(QStringLiteral(" \t"))));
    EXPECT_EQ(TrimToOptional(QStringLiteral("  x ")), OptionalText(QStringLiteral("x")));
    EXPECT_EQ(TrimToOptional(QStringLiteral("   ")), std::nullopt);
}

TEST(RecordText, WritesTypeAndMembers)
{
    EXPECT_EQ(RecordText(u"SqlTarget").Add(u"Server", QStringLiteral("db1")).Add(u"Database", OptionalText()).Add(u"Trust", true).ToString(),
        QStringLiteral("SqlTarget { Server = db1, Database = , Trust = True }"));
    EXPECT_EQ(RecordText(u"Empty").ToString(), QStringLiteral("Empty { }"));
}

TEST(SharedList, CopiesShareAndEqualityIsIdentity)
{
    const SharedList<int> a{1, 2, 3};
    const SharedList<int> copy = a;
    const SharedList<int> same{1, 2, 3};
    EXPECT_EQ(a, copy);
    EXPECT_EQ(&a.List(), &copy.List());
    EXPECT_FALSE(a == same);
    EXPECT_TRUE(a.SequenceEquals(same));
    EXPECT_EQ(SharedList<int>(), SharedList<int>());
    EXPECT_EQ(SharedList<int>(QList<int>{}), SharedList<int>());
}

TEST(Json, KeepsMemberOrderAndTwoSpaceLayout)
{
    Json j = Json::object();
    j["zeta"] = QStringLiteral("ü \"q\"");
    j["alpha"] = Json::array({1, 2});
    j["none"] = OptionalText();
    EXPECT_EQ(JsonText::Dump(j),
        QByteArray("{\n  \"zeta\": \"\xc3\xbc \\\"q\\\"\",\n  \"alpha\": [\n    1,\n    2\n  ],\n  \"none\": null\n}"));
    const Json back = JsonText::Parse(JsonText::Dump(j));
    EXPECT_EQ(JsonText::GetText(back, "zeta"), OptionalText(QStringLiteral("ü \"q\"")));
    EXPECT_EQ(JsonText::GetText(back, "alpha"), std::nullopt);
    EXPECT_FALSE(JsonText::TryParse("{not json").has_value());
    EXPECT_THROW(JsonText::Parse("[1,"), Exception);
}

// A value may begin with U+FEFF (a database or model name can): it is a character of
// the value, never a byte-order mark to drop, whichever way the value is read back.
TEST(Json, TextThatBeginsWithU_FEFFReadsBackWhole)
{
    const QString value = QStringLiteral("\uFEFF\uFEFFdb \U0001F600");
    Json j = Json::object();
    j["name"] = value;
    j["maybe"] = OptionalText(value);
    const Json back = JsonText::Parse(JsonText::Dump(j));
    EXPECT_EQ(JsonText::GetText(back, "name"), OptionalText(value));
    EXPECT_EQ(JsonText::ToQString(back["name"]), value);
    EXPECT_EQ(back["name"].get<QString>(), value);
    EXPECT_EQ(back["maybe"].get<OptionalText>(), OptionalText(value));
}

TEST(RunOnPoolAsync, RunsOffTheCallingThreadAndReturns)
{
    QThread* caller = QThread::currentThread();
    const int result = WaitFor(RunOnPoolAsync([caller](CancellationToken) {
        EXPECT_NE(QThread::currentThread(), caller);
        return 42;
    }));
    EXPECT_EQ(result, 42);
}

TEST(RunOnPoolAsync, RethrowsTheOriginalFailure)
{
    auto task = RunOnPoolAsync([](CancellationToken) -> int { throw SampleFailure(QStringLiteral("Broken.")); });
    try {
        WaitFor(std::move(task));
        FAIL() << "no exception";
    } catch (const SampleFailure& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Broken."));
    }
}

TEST(RunOnPoolAsync, StoppedTokenCancelsWithoutRunning)
{
    CancellationTokenSource source;
    source.request_stop();
    bool ran = false;
    EXPECT_THROW(WaitFor(RunOnPoolAsync([&ran](CancellationToken) { ran = true; }, source.get_token())), OperationCanceled);
    EXPECT_FALSE(ran);
}

TEST(RunOnPoolAsync, WorkSeesTheStopRequest)
{
    CancellationTokenSource source;
    auto task = RunOnPoolAsync([&source](CancellationToken token) {
        source.request_stop();
        ThrowIfCancellationRequested(token);
    }, source.get_token());
    EXPECT_THROW(WaitFor(std::move(task)), OperationCanceled);
}
