/*
 * Exercises HttpClient against ScriptedHttpServer, which replays scripted answers, records each
 * request's raw bytes and counts connections. Each test builds settings with PostSettings, calls
 * Navigate once, then reads StatusCode, Body, ErrorText and LastSocketError, which stay readable
 * after a failed call. The tests pin down the exact request bytes, each response framing, which
 * status codes Navigate accepts, how redirects are followed or refused by origin, and the bounds
 * on time and memory that end hostile answers. BuildRequestText is called directly where only the
 * request text matters and no socket is needed.
 */
#include "service/HttpClient.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testing_support::ScriptedHttpServer;

Url UrlOf(const std::string& text)
{
    // A URL that fails to parse marks the test failed but still yields a usable loopback root URL,
    // so the test runs on instead of dereferencing an empty optional.
    auto url = Url::Parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(*Url::Parse("http://127.0.0.1/"));
}

HttpClient::Settings PostSettings(std::string_view body)
{
    HttpClient::Settings settings;
    settings.Method = "POST";
    settings.ContentType = "text/xml";
    // Each extra header already ends in CRLF; the first test's expected request shows them copied
    // in this order between Content-Type and Host.
    settings.ExtraHeaders = "SOAPAction: \"urn:x/Op\"\r\nAccept: text/xml\r\n";
    settings.Body = body;
    return settings;
}

// A port on 127.0.0.1 that nothing listens on.
std::uint16_t ClosedPort()
{
    // Binding with port 0 lets the kernel pick a free loopback port; getsockname reads it back,
    // and closing the socket leaves that port with no listener.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(HttpClient, SendsTheRequestBytesExactly)
{
    ScriptedHttpServer server;
    server.Add(ScriptedHttpServer::Response(200, "<r/>"));
    HttpClient client;
    // The query string stays part of the request target, as the expected request line shows.
    ASSERT_TRUE(client.Navigate(UrlOf(server.Url("/WEBService/ZizuzuzuZavurir.asmx?wsdl")), PostSettings("<e/>")));
    ASSERT_EQ(server.Requests().size(), 1u);
    // Header order is fixed: Content-Length (4, the size of "<e/>"), Content-Type with no space
    // after its colon, the extra headers, then Host without the port and User-Agent.
    EXPECT_EQ(server.Requests()[0], "POST /WEBService/ZizuzuzuZavurir.asmx?wsdl HTTP/1.1\r\n"
                                    "Content-Length: 4\r\n"
                                    "Content-Type:text/xml\r\n"
                                    "SOAPAction: \"urn:x/Op\"\r\n"
                                    "Accept: text/xml\r\n"
                                    "Host: 127.0.0.1\r\n"
                                    "User-Agent: Microsoft-ATL-Native/7.00\r\n"
                                    "\r\n<e/>");
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.Body(), "<r/>");
}

TEST(HttpClient, GetWithoutBodyOrTypeSendsNeitherHeader)
{
    const Url url = UrlOf("http://example.org:8080/p");
    // Default settings give a GET that sends neither Content-Length nor Content-Type, and Host
    // drops the 8080 port.
    EXPECT_EQ(HttpClient::BuildRequestText(url, HttpClient::Settings {}),
              "GET /p HTTP/1.1\r\nHost: example.org\r\nUser-Agent: Microsoft-ATL-Native/7.00\r\n\r\n");
}

TEST(HttpClient, LargeBodyArrivesWhole)
{
    ScriptedHttpServer server;
    server.Add(ScriptedHttpServer::Response(200, "ok"));
    std::string body(1 << 20, 'x');
    // Every seventh byte is set to a letter from its index, for example byte 7 becomes 'h', so a
    // dropped, repeated or reordered block in the 1 MiB send would not compare equal.
    for (std::size_t i = 0; i < body.size(); i += 7)
        body[i] = static_cast<char>('a' + i % 26);
    HttpClient client;
    ASSERT_TRUE(client.Navigate(UrlOf(server.Url()), PostSettings(body)));
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    // Only the tail is compared, since the body is the last part of the captured request.
    EXPECT_EQ(request.substr(request.size() - body.size()), body);
}

TEST(HttpClient, ReadsEveryBodyFraming)
{
    struct Case { const char* name; const char* response; bool close; const char* body; };
    for (const Case& c : {
             // With the connection left open, the client must stop at the length or the last
             // chunk; only the third case relies on the server closing to end the body.
             Case { "lower-case Content-Length, connection kept open",
                    "HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nbody", false, "body" },
             Case { "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n<r>\r\n4\r\n</r>\r\n0\r\n\r\n",
                    false, "<r></r>" },
             Case { "until close, no length", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<until-close/>", true,
                    "<until-close/>" },
         }) {
        ScriptedHttpServer server;
        server.Add(c.response, c.close);
        HttpClient client;
        ASSERT_TRUE(client.Navigate(UrlOf(server.Url()), PostSettings("x"))) << c.name;
        EXPECT_EQ(client.Body(), c.body) << c.name;
    }
}

TEST(HttpClient, TreatsContinueThenOkAsOk)
{
    ScriptedHttpServer server;
    // Both answers arrive in one scripted write; the 100 Continue head is skipped and the final
    // 200 supplies the status and body.
    server.Add("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes");
    HttpClient client;
    ASSERT_TRUE(client.Navigate(UrlOf(server.Url()), PostSettings("x")));
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.Body(), "yes");
}

struct StatusCase
{
    // The status the server answers with, paired with whether Navigate must return true for it.
    int status;
    bool accepted;
};

class HttpClientStatus : public testing::TestWithParam<StatusCase>
{
};

TEST_P(HttpClientStatus, IsAcceptedOrRefused)
{
    ScriptedHttpServer server;
    server.Add(ScriptedHttpServer::Response(GetParam().status, "b"));
    HttpClient client;
    EXPECT_EQ(client.Navigate(UrlOf(server.Url()), PostSettings("x")), GetParam().accepted);
    EXPECT_EQ(client.StatusCode(), GetParam().status);
    EXPECT_EQ(client.Body(), "b") << "the body stays readable either way";
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpClientStatus,
                         testing::Values(StatusCase { 200, true }, StatusCase { 201, true }, StatusCase { 202, true },
                                         StatusCase { 206, true }, StatusCase { 304, true }, StatusCase { 305, true },
                                         StatusCase { 207, false }, StatusCase { 300, false },
                                         StatusCase { 401, false }, StatusCase { 404, false },
                                         StatusCase { 407, false }, StatusCase { 500, false }),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                             // Names each instance after its status, for example Status404, so a
                             // failing code shows in the test name.
                             return "Status" + std::to_string(info.param.status);
                         });

TEST(HttpClient, FollowsARedirectOnTheSameConnectionAndSendsTheBodyAgain)
{
    ScriptedHttpServer server;
    // The false flag keeps the connection open after the redirect, so the client sends its second
    // request on the same socket, as Connections() equal to 1 confirms.
    server.Add("HTTP/1.1 302 Found\r\nLocation: /moved.asmx\r\nContent-Length: 0\r\n\r\n", false);
    server.Add(ScriptedHttpServer::Response(200, "there"));
    HttpClient client;
    ASSERT_TRUE(client.Navigate(UrlOf(server.Url()), PostSettings("<e/>")));
    EXPECT_EQ(client.Body(), "there");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The redirected request repeats method and body: still a POST, still ending with the
    // envelope.
    EXPECT_TRUE(requests[1].starts_with("POST /moved.asmx HTTP/1.1\r\n")) << requests[1];
    EXPECT_TRUE(requests[1].ends_with("\r\n\r\n<e/>")) << requests[1];
    EXPECT_EQ(server.Connections(), 1);
}

TEST(HttpClient, RedirectWithConnectionCloseReconnects)
{
    ScriptedHttpServer server;
    // Connection: close on the redirect makes the client open a second connection for the new
    // target.
    server.Add("HTTP/1.1 301 Moved\r\nLocation: /two\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    server.Add(ScriptedHttpServer::Response(200, "two"));
    HttpClient client;
    ASSERT_TRUE(client.Navigate(UrlOf(server.Url()), PostSettings("x")));
    EXPECT_EQ(client.Body(), "two");
    EXPECT_EQ(server.Connections(), 2);
}

// Regression: a redirect to another host used to receive the whole envelope,
// security token included.
TEST(HttpClient, CrossOriginRedirectDoesNotReceiveTheEnvelope)
{
    ScriptedHttpServer target;
    target.Add(ScriptedHttpServer::Response(200, "target"));
    const std::string port = std::to_string(target.Port());
    // Each location differs from the server's origin: another port, another host name, the https
    // scheme, or a scheme-relative address naming another host; all must be refused.
    for (const std::string& location : { target.Url("/t"), "http://localhost:" + port + "/t",
                                          "https://127.0.0.1:" + port + "/t", "//localhost:" + port + "/t" }) {
        ScriptedHttpServer server;
        server.Add("HTTP/1.1 303 See Other\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
        HttpClient client;
        EXPECT_FALSE(client.Navigate(UrlOf(server.Url()), PostSettings("<token>secret</token>"))) << location;
        // The refused redirect's own status stays visible, and ErrorText names the origin change.
        EXPECT_EQ(client.StatusCode(), 303) << location;
        EXPECT_NE(client.ErrorText().find("another origin"), std::string::npos) << client.ErrorText();
    }
    // The target is never connected to, so the body never leaves the first server.
    EXPECT_EQ(target.Connections(), 0);
    EXPECT_TRUE(target.Requests().empty());
}

TEST(HttpClient, SameOriginRedirectWithTheFullUrlCarriesTheEnvelope)
{
    ScriptedHttpServer server;
    // The scheme is written in capitals, yet with the same host and port the redirect counts as
    // same-origin and the body is sent again.
    server.Add("HTTP/1.1 303 See Other\r\nLocation: HTTP://127.0.0.1:" + std::to_string(server.Port())
               + "/t\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    server.Add(ScriptedHttpServer::Response(200, "moved"));
    HttpClient client;
    ASSERT_TRUE(client.Navigate(UrlOf(server.Url()), PostSettings("<e/>"))) << client.ErrorText();
    EXPECT_EQ(client.Body(), "moved");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(server.Requests()[1].ends_with("\r\n\r\n<e/>"));
}

TEST(HttpClient, FollowsAChainOfRedirects)
{
    ScriptedHttpServer server;
    server.Add("HTTP/1.1 301 Moved\r\nLocation: /one\r\nContent-Length: 0\r\n\r\n", false);
    // "two" is relative and resolves against /one to /two, while the third target is a full URL on
    // the same server; keep-alive is accepted as a Connection value.
    server.Add("HTTP/1.1 302 Found\r\nLocation: two\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n", false);
    server.Add("HTTP/1.1 303 See Other\r\nLocation: " + server.Url("/three") + "\r\nContent-Length: 0\r\n\r\n", false);
    server.Add(ScriptedHttpServer::Response(200, "end"));
    HttpClient client;
    ASSERT_TRUE(client.Navigate(UrlOf(server.Url()), PostSettings("x")));
    EXPECT_EQ(client.Body(), "end");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests[1].starts_with("POST /one HTTP/1.1\r\n"));
    EXPECT_TRUE(requests[2].starts_with("POST /two HTTP/1.1\r\n"));
    EXPECT_TRUE(requests[3].starts_with("POST /three HTTP/1.1\r\n"));
}

// Regression: an endless redirect loop used to keep the caller forever.
TEST(HttpClient, RedirectLoopStopsAfterTheLimit)
{
    ScriptedHttpServer server;
    // The one scripted reply answers every request, so the client keeps being sent to /again; the
    // first request plus kMaxRedirects followed redirects gives the expected request count.
    server.Add("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n", false);
    HttpClient client;
    EXPECT_FALSE(client.Navigate(UrlOf(server.Url()), PostSettings("x")));
    EXPECT_EQ(client.StatusCode(), 302);
    EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(HttpClient::kMaxRedirects + 1));
}

TEST(HttpClient, RedirectWithAnUnknownConnectionValueFails)
{
    ScriptedHttpServer server;
    // An unrecognized Connection value makes the redirect fail before any second request is made.
    server.Add("HTTP/1.1 302 Found\r\nLocation: /x\r\nConnection: upgrade\r\nContent-Length: 0\r\n\r\n", false);
    HttpClient client;
    EXPECT_FALSE(client.Navigate(UrlOf(server.Url()), PostSettings("x")));
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClient, RedirectWithoutLocationFails)
{
    ScriptedHttpServer server;
    server.Add("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n");
    HttpClient client;
    EXPECT_FALSE(client.Navigate(UrlOf(server.Url()), PostSettings("x")));
}

TEST(HttpClient, RedirectIsRefusedWhenNotFollowing)
{
    ScriptedHttpServer server;
    server.Add("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n");
    HttpClient client;
    auto settings = PostSettings("x");
    // With FollowRedirects off, the 302 answer is a failure rather than a result, and no second
    // request is made.
    settings.FollowRedirects = false;
    EXPECT_FALSE(client.Navigate(UrlOf(server.Url()), settings));
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClient, ServerThatNeverAnswersFailsAfterTheTimeout)
{
    ScriptedHttpServer server;
    // This reply leaves the client waiting; the 200 ms TimeoutMs ends the wait before any status
    // line is read, hence StatusCode -1.
    server.Add(ScriptedHttpServer::Reply { {}, true, true });
    HttpClient client;
    auto settings = PostSettings("x");
    settings.TimeoutMs = 200;
    EXPECT_FALSE(client.Navigate(UrlOf(server.Url()), settings));
    EXPECT_EQ(client.StatusCode(), -1);
    EXPECT_EQ(client.LastSocketError(), ETIMEDOUT);
}

TEST(HttpClient, RefusedConnectionFails)
{
    HttpClient client;
    // The port comes from ClosedPort, so connect gets ECONNREFUSED and no status is ever read.
    EXPECT_FALSE(client.Navigate(UrlOf("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"), PostSettings("x")));
    EXPECT_EQ(client.StatusCode(), -1);
    EXPECT_EQ(client.LastSocketError(), ECONNREFUSED);
}

TEST(HttpClient, HostNamesAreLookedUp)
{
    ScriptedHttpServer server;
    server.Add(ScriptedHttpServer::Response(200, "named"));
    HttpClient client;
    ASSERT_TRUE(client.Navigate(UrlOf("http://localhost:" + std::to_string(server.Port()) + "/"), PostSettings("x")));
    EXPECT_EQ(client.Body(), "named");
    // The Host header keeps the name as written in the URL, not the address it resolved to.
    EXPECT_NE(server.Requests()[0].find("\r\nHost: localhost\r\n"), std::string::npos);
}

// A hostile answer: what the server sends first, then what it repeats.
struct EndlessCase
{
    // Printed in failure output to tell the cases apart.
    const char* name;
    std::string head;
    std::string repeat;
    // A phrase ErrorText must contain, naming the bound that stopped the read.
    const char* reason;
    // Enough for the client to meet its bound long before the server gives up.
    std::size_t cap = std::size_t { 64 } << 20;
};

// Regression: endless answers used to be read without bound (many GB resident).
TEST(HttpClient, EndlessAnswersStopAtTheirBoundsWithBoundedMemory)
{
    // 256 KiB is the body bound given to the client; the final check allows that plus 16 MiB of
    // socket buffering on the server's side.
    constexpr std::size_t kMaxBody = 256 * 1024;
    // One chunk of 0x400 = 1024 bytes with its hex size line and closing CRLF, so repeating it
    // never reaches a last chunk.
    const std::string kChunk = "400\r\n" + std::string(0x400, 'c') + "\r\n";
    for (const EndlessCase& c : {
             EndlessCase { "one endless header line", "HTTP/1.1 200 OK\r\nX-Long: ", std::string(4096, 'h'),
                           "bytes of headers" },
             EndlessCase { "endless header lines", "HTTP/1.1 200 OK\r\n", "X-More: yes\r\n", "header lines" },
             EndlessCase { "endless body until close", "HTTP/1.1 200 OK\r\n\r\n", std::string(4096, 'b'),
                           "larger than the limit" },
             EndlessCase { "endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", kChunk,
                           "larger than the limit" },
             EndlessCase { "endless chunk extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;x=",
                           std::string(4096, 'e'), "bytes of headers" },
             EndlessCase { "endless trailers",
                           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X\r\n\r\n1\r\nz\r\n0\r\n",
                           "X: t\r\n", "header lines" },
             EndlessCase { "endless interim answers", "", "HTTP/1.1 100 Continue\r\n\r\n", "deadline",
                           std::size_t { 1 } << 30 },
             EndlessCase { "a huge announced length", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n",
                           std::string(4096, 'l'), "larger than the limit" },
         }) {
        ScriptedHttpServer server;
        server.Add(ScriptedHttpServer::Endless { c.head, c.repeat, 0, c.cap });
        HttpClient client;
        auto settings = PostSettings("x");
        settings.Limits.MaxBodyBytes = kMaxBody;
        settings.DeadlineMs = 1000;
        EXPECT_FALSE(client.Navigate(UrlOf(server.Url()), settings)) << c.name;
        EXPECT_NE(client.ErrorText().find(c.reason), std::string::npos) << c.name << ": " << client.ErrorText();
        // A call stopped at a bound leaves Body empty.
        EXPECT_TRUE(client.Body().empty()) << c.name;
        client.Close();
        // The server filled the socket buffers at most; the client stopped at its bound.
        if (std::string_view(c.reason) != "deadline") {
            EXPECT_LT(server.BytesSent(), kMaxBody + (std::size_t { 16 } << 20)) << c.name;
        }
    }
}

// Regression: a server that drips a byte at a time used to hold a call for ever.
TEST(HttpClient, DrippingAnswerEndsAtTheCallDeadline)
{
    // The first head stalls inside the headers and the second inside a 100000-byte body, so the
    // deadline must cover both stages.
    for (const char* head : { "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" }) {
        ScriptedHttpServer server;
        // About six seconds of dripping, then the server gives up.
        server.Add(ScriptedHttpServer::Endless { head, "X", 20, 300 });
        HttpClient client;
        auto settings = PostSettings("x");
        // A byte every 20 ms means no single wait is long, so only a limit on the whole call ends
        // it; 300 ms is far below the 300 × 20 ms = 6 s the server would drip.
        settings.DeadlineMs = 300;
        EXPECT_FALSE(client.Navigate(UrlOf(server.Url()), settings)) << head;
        EXPECT_NE(client.ErrorText().find("took longer than its deadline of 300 ms"), std::string::npos)
            << client.ErrorText();
        // A deadline stop reports ETIMEDOUT as its socket error, like a plain timeout.
        EXPECT_EQ(client.LastSocketError(), ETIMEDOUT);
    }
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken)
{
    HttpClient client;
    EXPECT_FALSE(client.Navigate(UrlOf("ftp://127.0.0.1/"), PostSettings("x")));
    // The error text quotes the unsupported scheme exactly.
    EXPECT_EQ(client.ErrorText(), "the scheme \"ftp\" is not supported");
}

} // namespace
