#include "core/Async.h"
#include "core/RequestFailedException.h"
#include "core/Resources/ResourceGraphService.h"

#include "support/core/LogCapture.h"
#include "support/core/LoopbackHttpsServer.h"
#include "support/core/TestHttpClient.h"

#include <QRegularExpression>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

using Tarnwick::Core::Exception;
using Tarnwick::Core::Json;
using Tarnwick::Core::OperationCanceled;
using Tarnwick::Core::RequestFailedException;
using Tarnwick::Core::WaitFor;
using Tarnwick::Core::Identity::AccessToken;
using Tarnwick::Core::Identity::TokenCredential;
using Tarnwick::Core::Identity::TokenRequestContext;
using Tarnwick::Core::Resources::ResourceGraphService;
using Tarnwick::Testing::LogCapture;
using Tarnwick::Testing::LoopbackHttpsServer;
using Tarnwick::Testing::RecordedHttpRequest;
using Tarnwick::Testing::HttpScriptedResponse;
using Tarnwick::Testing::TestHttpClient;

namespace {

const QString Canary = QStringLiteral("canary-graph-token-5521");
const QByteArray Path = "/providers/Microsoft.ResourceGraph/resources";

// A credential that hands out the canary token, or fails, and remembers what it was asked.
class CanaryCredential : public TokenCredential {
public:
    AccessToken GetToken(const TokenRequestContext& request, Tarnwick::Core::CancellationToken) override
    {
        ++calls;
        asked = request;
        if (fail)
            throw Exception(QStringLiteral("Sign in to Tarnwick first."));
        return {Canary, QDateTime::currentDateTimeUtc().addSecs(3600)};
    }
    std::atomic<int> calls = 0;
    std::optional<TokenRequestContext> asked;
    bool fail = false;
};

struct Fixture {
    LogCapture log;
    LoopbackHttpsServer server;
    std::shared_ptr<CanaryCredential> credential = std::make_shared<CanaryCredential>();
    ResourceGraphService service{credential, server.Url(QString()).toString(), &TestHttpClient()};

    std::vector<Json> Query(std::stop_token token = {})
    {
        return WaitFor(service.QueryAsync(QStringLiteral("resources | project name"), QStringLiteral("tenant-1"), token));
    }
    // The message the query fails with; a query that ends fails the test.
    QString Failure()
    {
        try {
            Query();
        } catch (const Exception& failure) {
            return failure.Message();
        }
        ADD_FAILURE() << "the query ended";
        return {};
    }
    // The canary appears in no log line (the request's own header is the only place it goes).
    void ExpectNoCanaryInLog() const { EXPECT_FALSE(log.Text().contains(Canary)); }
};

QByteArray Page(int first, int count, const char* skip)
{
    Json data = Json::array();
    for (int i = 0; i < count; ++i)
        data.push_back(Json{{"name", "db" + std::to_string(first + i)}});
    Json root{{"totalRecords", 9}, {"data", data}};
    if (skip)
        root["$skipToken"] = skip;
    return QByteArray::fromStdString(root.dump());
}

} // namespace

TEST(ResourceGraphService, OnePageIsOneExactRequestWithOneToken)
{
    Fixture f;
    f.server.On("POST", Path, HttpScriptedResponse::Json(200, "OK", Page(0, 2, nullptr)));
    const auto rows = f.Query();

    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["name"], "db1");
    ASSERT_EQ(f.server.Requests().size(), 1);
    const RecordedHttpRequest sent = f.server.Requests()[0];
    EXPECT_EQ(sent.Target, Path + "?api-version=2022-10-01");
    EXPECT_EQ(sent.Body, R"({"query":"resources | project name","options":{"$top":1000,"resultFormat":"objectArray"}})");
    EXPECT_EQ(sent.Header("Authorization"), "Bearer " + Canary.toUtf8());
    EXPECT_EQ(sent.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(f.credential->calls, 1);
    EXPECT_EQ(f.credential->asked->Scopes.at(0), f.server.Url(QString()).toString() + QStringLiteral("/.default"));
    EXPECT_EQ(f.credential->asked->TenantId, QStringLiteral("tenant-1"));
    EXPECT_EQ(f.log.Entries(QStringLiteral("Azure")).size(), 1);
    f.ExpectNoCanaryInLog();
}

TEST(ResourceGraphService, FollowsSkipTokensToAnEmptyOne)
{
    Fixture f;
    f.server.On("POST", Path, [](const RecordedHttpRequest& request) {
        const Json options = Json::parse(request.Body.toStdString())["options"];
        const std::string skip = options.value("$skipToken", "");
        if (skip.empty())
            return HttpScriptedResponse::Json(200, "OK", Page(0, 3, "page-2"));
        if (skip == "page-2")
            return HttpScriptedResponse::Json(200, "OK", Page(3, 3, "page-3"));
        return HttpScriptedResponse::Json(200, "OK", Page(6, 1, ""));
    });
    const auto rows = f.Query();

    ASSERT_EQ(rows.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(rows[i]["name"], "db" + std::to_string(i));
    const auto requests = f.server.Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[1].Body,
        R"({"query":"resources | project name","options":{"$skipToken":"page-2","$top":1000,"resultFormat":"objectArray"}})");
    EXPECT_EQ(requests[2].Body,
        R"({"query":"resources | project name","options":{"$skipToken":"page-3","$top":1000,"resultFormat":"objectArray"}})");
    EXPECT_EQ(f.credential->calls, 1);
}

TEST(ResourceGraphService, PagingThatNeverEndsStopsWithASentence)
{
    struct Case {
        const char* what;
        std::function<std::string(int)> next; // the skip token sent with the given page (1 is the first)
        QString message;
        int requests;
    };
    const Case cases[] = {
        {"a token sent before comes again", [](int page) { return page % 2 ? "page-a" : "page-b"; },
            QStringLiteral("Resource Graph sent a page it had sent before, so the query stopped."), 3},
        {"a new token every time", [](int page) { return "page-" + std::to_string(page + 1); },
            QStringLiteral("Resource Graph sent more than 1000 pages, so the query stopped."), ResourceGraphService::MaxPages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        std::atomic<int> page = 0;
        f.server.On("POST", Path, [&](const RecordedHttpRequest&) {
            // A client that never stops gets an end after twice the pages it may follow.
            const int number = ++page;
            const std::string next = number > 2 * ResourceGraphService::MaxPages ? std::string() : c.next(number);
            return HttpScriptedResponse::Json(200, "OK", Page(number, 1, next.empty() ? nullptr : next.c_str()));
        });
        EXPECT_EQ(f.Failure(), c.message);
        EXPECT_EQ(f.server.Requests().size(), c.requests);
    }
}

TEST(ResourceGraphService, PagesPastTheQuerysBudgetStopIt)
{
    // Each page is within what one answer may be (16 MB); together they are not.
    const struct {
        const char* what;
        QByteArray (*page)(int number); // the page of that number (1 is the first)
        QString message;
        int requests;
    } cases[] = {
        {"a page of a million and more empty rows, stopped as it is parsed",
            [](int) { return "{\"data\":[" + QByteArray("{},").repeated(1'000'000) + "{}],\"$skipToken\":\"next\"}"; },
            QStringLiteral("Resource Graph sent more than 1,000,000 rows, so the query stopped."), 1},
        {"pages of 16 MB: the fifth passes 64 MB",
            [](int number) {
                const QByteArray row = R"({"name":"db","pad":")" + QByteArray(16 * 1024 - 32, 'p') + "\"},";
                return "{\"data\":[" + row.repeated(1000).chopped(1) + "],\"$skipToken\":\"page-" + QByteArray::number(number) + "\"}";
            },
            QStringLiteral("Resource Graph sent more than 64 MB, so the query stopped."), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        std::atomic<int> page = 0;
        f.server.On("POST", Path, [&](const RecordedHttpRequest&) { return HttpScriptedResponse::Json(200, "OK", c.page(++page)); });
        EXPECT_EQ(f.Failure(), c.message);
        EXPECT_EQ(f.server.Requests().size(), c.requests);
    }
}

TEST(ResourceGraphService, FailedAnswersSayWhatTheServiceSaid)
{
    struct Case {
        const char* what;
        HttpScriptedResponse response;
        QString message;
        std::optional<QString> code;
        int status;
    };
    auto html = [](int status, QByteArray reason) {
        HttpScriptedResponse response;
        response.Status = status;
        response.Reason = std::move(reason);
        response.Headers = {{"Content-Type", "text/html"}};
        response.Body = "<html><body>Bad gateway " + Canary.toUtf8() + "</body></html>";
        return response;
    };
    const Case cases[] = {
        {"service error", HttpScriptedResponse::Json(400, "Bad Request", R"({"error":{"code":"BadRequest","message":"Query is invalid"}})"),
            QStringLiteral("Resource Graph query failed (400): BadRequest: Query is invalid"), QStringLiteral("BadRequest"), 400},
        {"bare error object", HttpScriptedResponse::Json(400, "Bad Request", R"({"error":{}})"),
            QStringLiteral("Resource Graph query failed (400): : "), std::nullopt, 400},
        {"HTML with reason", html(502, "Bad Gateway"), QStringLiteral("Resource Graph query failed (502): Bad Gateway"), std::nullopt, 502},
        {"HTML without reason takes the standard one", html(502, ""),
            QStringLiteral("Resource Graph query failed (502): Bad Gateway"), std::nullopt, 502},
        {"unknown status without reason", html(599, ""), QStringLiteral("Resource Graph query failed (599): Unknown error"), std::nullopt, 599},
        {"an error of megabytes is cut to a few hundred characters",
            HttpScriptedResponse::Json(500, "Internal Server Error",
                R"({"error":{"code":")" + QByteArray(200, 'c') + R"(","message":")" + QByteArray(15 << 20, 'm') + R"("}})"),
            QStringLiteral("Resource Graph query failed (500): ") + QString(100, u'c') + QStringLiteral("...: ") + QString(300, u'm')
                + QStringLiteral("..."),
            QString(100, u'c') + QStringLiteral("..."), 500},
        {"a redirect is a failure", HttpScriptedResponse::Redirect(307, QUrl(QStringLiteral("https://elsewhere.invalid/"))),
            QStringLiteral("Resource Graph query failed (307): Temporary Redirect"), std::nullopt, 307},
        {"null body", HttpScriptedResponse::Json(200, "OK", "null"), QStringLiteral("Resource Graph returned an empty response."), std::nullopt, 0},
        {"empty body", HttpScriptedResponse::Json(200, "OK", ""), QStringLiteral("Resource Graph returned an empty response."), std::nullopt, 0},
        {"data not a list", HttpScriptedResponse::Json(200, "OK", R"({"data":{"name":"x"}})"),
            QStringLiteral("Resource Graph returned an answer that Tarnwick cannot read."), std::nullopt, 0},
        {"not JSON", HttpScriptedResponse::Json(200, "OK", "<html/>"),
            QStringLiteral("Resource Graph returned an answer that Tarnwick cannot read."), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.server.On("POST", Path, c.response);
        try {
            f.Query();
            ADD_FAILURE() << "no failure";
        } catch (const RequestFailedException& failure) {
            EXPECT_EQ(failure.Message().toStdString(), c.message.toStdString());
            EXPECT_FALSE(failure.Message().contains(Canary));
            EXPECT_EQ(failure.Status(), c.status);
            EXPECT_EQ(failure.ErrorCode(), c.code);
        } catch (const Exception& failure) {
            EXPECT_EQ(failure.Message().toStdString(), c.message.toStdString());
            EXPECT_EQ(c.status, 0) << "not a request failure";
        }
        f.ExpectNoCanaryInLog();
    }
}

TEST(ResourceGraphService, TokenFailureSendsNothing)
{
    Fixture f;
    f.credential->fail = true;
    EXPECT_THROW(f.Query(), Exception);
    EXPECT_EQ(f.server.Connections(), 0);
}

TEST(ResourceGraphService, CancelBetweenPagesGivesNoPartialList)
{
    Fixture f;
    std::stop_source cancel;
    f.server.On("POST", Path, [&cancel](const RecordedHttpRequest&) {
        cancel.request_stop();
        return HttpScriptedResponse::Json(200, "OK", Page(0, 3, "page-2"));
    });
    EXPECT_THROW(f.Query(cancel.get_token()), OperationCanceled);
    EXPECT_EQ(f.server.Requests().size(), 1);
    EXPECT_EQ(f.log.Entries(QStringLiteral("Azure")).filter(QStringLiteral("failed")).size(), 0);
}
