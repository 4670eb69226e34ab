/*
 * Checks the SOAP client proxy against a scripted local HTTP server. Each test queues canned
 * replies, calls one operation and then compares the raw request the server recorded, the returned
 * HRESULT, the out parameters, and the proxy's ClientError, ErrorText, Fault and StatusCode state.
 * The table-driven suites cover each operation of the contract once, then a list of bad replies,
 * each mapped to the client error code it must produce. A scripted reply is used up by one call,
 * so tests that call twice queue two replies in the order the calls are made.
 */
#include "service/CZizuzuzuZavurirT.h"
#include "service/SoapRequestWriter.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using testing_support::ScriptedHttpServer;
using String = CZizuzuzuZavurirT::String;

// Default namespace the proxy should report when none is given; compared against NamespaceUri() in
// the defaults test.
constexpr std::string_view kNs = "http://tempuri.org/";

// Wraps a body fragment in a SOAP envelope that declares both the soap and xsi prefixes, so
// replies can carry nil markers as well as faults.
std::string Envelope(const std::string& body)
{
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>"
        + body + "</soap:Body></soap:Envelope>";
}

// Builds a complete status-200 HTTP reply whose body is the enveloped fragment.
std::string Ok(const std::string& body)
{
    return ScriptedHttpServer::Response(200, Envelope(body));
}

// Returns everything after the first blank line, which ends the HTTP headers, so body checks
// ignore the request line and header order.
std::string Body(const std::string& request)
{
    return request.substr(request.find("\r\n\r\n") + 4);
}

TEST(CZizuzuzuZavurirT, UploadTreeSendsTheExactRequest)
{
    ScriptedHttpServer server;
    // The result element is self-closing, so the proxy must read it as an empty string rather than
    // leaving "unchanged" in place.
    server.Add(Ok("<UploadTreeResponse xmlns=\"http://tempuri.org/\"><UploadTreeResult /></UploadTreeResponse>"));
    CZizuzuzuZavurirT proxy(server.Url());
    String result = "unchanged";
    // The ampersand in the token and the markup, newline and non-ASCII bytes in the tree must all
    // be escaped in the outgoing XML.
    ASSERT_EQ(proxy.UploadTree("tok&", "<Tree>\n\xC3\xA9</Tree>", result), hresult::S_Ok) << proxy.ErrorText();
    EXPECT_EQ(proxy.ClientError(), SOAPCLIENT_SUCCESS);
    EXPECT_EQ(result, "");

    // The newline is expected as &#x000A; and the non-ASCII input as one numeric character
    // reference, so the parser on the other end cannot normalise them away.
    const std::string envelope = std::string(SoapRequestWriter::kEnvelopeStart)
        + "<soap:Body><UploadTree xmlns=\"http://tempuri.org/\"><token>tok&amp;</token>"
          "<xmlTree>&lt;Tree&gt;&#x000A;&#x00E9;&lt;/Tree&gt;</xmlTree></UploadTree></soap:Body></soap:Envelope>";
    ASSERT_EQ(server.Requests().size(), 1u);
    // The whole request is compared byte for byte, including header order and a Content-Length
    // taken from the expected envelope's size, so any change to header layout or escaping fails
    // here.
    EXPECT_EQ(server.Requests()[0], "POST /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\n"
                                    "Content-Length: "
                                        + std::to_string(envelope.size())
                                        + "\r\n"
                                          "Content-Type:text/xml\r\n"
                                          "SOAPAction: \"http://tempuri.org/UploadTree\"\r\n"
                                          "Accept: text/xml\r\n"
                                          "Host: 127.0.0.1\r\n"
                                          "User-Agent: Microsoft-ATL-Native/7.00\r\n"
                                          "\r\n"
                                        + envelope);
}

TEST(CZizuzuzuZavurirT, GetLastUpdateDataSendsNilAndReadsTheDate)
{
    ScriptedHttpServer server;
    // The reply carries an empty result element before the date, so both out values must be read
    // whatever their order.
    server.Add(Ok("<GetLastUpdateDataResponse xmlns=\"http://tempuri.org/\"><GetLastUpdateDataResult />"
                  "<lastDate>2024-05-01 10:20:30</lastDate></GetLastUpdateDataResponse>"));
    CZizuzuzuZavurirT proxy(server.Url());
    String lastDate, result;
    ASSERT_EQ(proxy.GetLastUpdateData("t", lastDate, result), hresult::S_Ok) << proxy.ErrorText();
    EXPECT_EQ(lastDate, "2024-05-01 10:20:30");
    EXPECT_EQ(result, "");
    // An unset String in/out parameter goes out as a nil element rather than being omitted or sent
    // empty.
    EXPECT_NE(Body(server.Requests()[0]).find("<token>t</token><lastDate xsi:nil=\"1\"/></GetLastUpdateData>"),
              std::string::npos);
}

TEST(CZizuzuzuZavurirT, DownloadTreeReadsAChunkedTree)
{
    ScriptedHttpServer server;
    // The tree text is escaped twice: after one level of unescaping, "&amp;amp;" must come out as
    // "&amp;", as the expectation below shows.
    const std::string body = Envelope("<DownloadTreeResponse><xmlTree>&lt;Tree&gt;&lt;F N=\"a &amp;amp; b\"/&gt;&lt;/Tree&gt;"
                                      "</xmlTree><DownloadTreeResult/></DownloadTreeResponse>");
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Splits the body into 50-byte chunks, each preceded by its length in hex, to make the client
    // join a chunked transfer before it parses anything.
    for (std::size_t i = 0; i < body.size(); i += 50) {
        const std::string piece = body.substr(i, 50);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        chunked += std::string(size) + "\r\n" + piece + "\r\n";
    }
    // A zero-length chunk ends the chunked body.
    server.Add(chunked + "0\r\n\r\n");
    CZizuzuzuZavurirT proxy(server.Url());
    String tree, result = "x";
    ASSERT_EQ(proxy.DownloadTree("t", tree, result), hresult::S_Ok) << proxy.ErrorText();
    EXPECT_EQ(tree, "<Tree><F N=\"a &amp; b\"/></Tree>");
    EXPECT_EQ(result, "");
}

TEST(CZizuzuzuZavurirT, GetUserReadsANestedDataSet)
{
    ScriptedHttpServer server;
    // The result holds child elements rather than text, and the proxy must return them as the
    // literal inner XML.
    server.Add(Ok("<GetUserResponse><GetUserResult><DataSet><Users><ShowBanner>true</ShowBanner></Users></DataSet>"
                  "</GetUserResult></GetUserResponse>"));
    CZizuzuzuZavurirT proxy(server.Url());
    String result;
    ASSERT_EQ(proxy.GetUser("t", result), hresult::S_Ok) << proxy.ErrorText();
    EXPECT_EQ(result, "<DataSet><Users><ShowBanner>true</ShowBanner></Users></DataSet>");
}

TEST(CZizuzuzuZavurirT, NamespaceIsASetting)
{
    ScriptedHttpServer server;
    server.Add(Ok("<R><CreateUserResult>ok</CreateUserResult></R>"));
    // The second argument replaces the default namespace in both the SOAPAction header and the
    // request element's xmlns.
    CZizuzuzuZavurirT proxy(server.Url(), "urn:larkspur:");
    String result;
    ASSERT_EQ(proxy.CreateUser("t", result), hresult::S_Ok) << proxy.ErrorText();
    const std::string request = server.Requests()[0];
    // The action is the namespace with the operation name appended directly, so any trailing
    // separator must already be part of the namespace.
    EXPECT_NE(request.find("SOAPAction: \"urn:larkspur:CreateUser\"\r\n"), std::string::npos);
    EXPECT_NE(request.find("<CreateUser xmlns=\"urn:larkspur:\">"), std::string::npos);
}

TEST(CZizuzuzuZavurirT, NamespaceThatWouldBreakTheHeaderIsRefused)
{
    // A namespace containing CR LF would let text reach the HTTP headers. The call must fail at
    // request generation, before any connection is tried, so the unreachable port is never used.
    CZizuzuzuZavurirT proxy("http://127.0.0.1:1/x", "urn:x\r\nX-Injected: 1");
    String result = "kept";
    EXPECT_TRUE(hresult::Failed(proxy.CreateUser("t", result)));
    EXPECT_EQ(proxy.ClientError(), SOAPCLIENT_GENERATE_ERROR);
    // On a generation failure the out parameter must keep its prior value.
    EXPECT_EQ(result, "kept");
}

// Every operation of the contract, called once: its request element, its
// SOAPAction and the values it reads back.
struct OperationCase
{
    // Operation name; used for the request element, the SOAPAction suffix and the generated test
    // name.
    const char* name;
    // Fragment placed inside the reply envelope.
    std::string responseBody;
    // Invokes the operation and renders every out value into the string through Show, so one
    // comparison covers all outputs.
    std::function<HRESULT(CZizuzuzuZavurirT&, std::string&)> call;
    // Parameters expected between the operation element's start and end tags, in order.
    std::string expectedRequestBody;
    // Expected rendering of the out values, concatenated in parameter order.
    std::string expectedOut;
};

// Empty fixture; it only binds OperationCase as the parameter type.
class CZizuzuzuZavurirTOperation : public testing::TestWithParam<OperationCase>
{
};

TEST_P(CZizuzuzuZavurirTOperation, SendsAndReadsItsElements)
{
    ScriptedHttpServer server;
    server.Add(Ok(GetParam().responseBody));
    CZizuzuzuZavurirT proxy(server.Url());
    std::string out;
    ASSERT_EQ(GetParam().call(proxy, out), hresult::S_Ok) << proxy.ErrorText();
    EXPECT_EQ(out, GetParam().expectedOut);
    const std::string request = server.Requests()[0];
    EXPECT_NE(request.find("SOAPAction: \"http://tempuri.org/" + std::string(GetParam().name) + "\"\r\n"),
              std::string::npos);
    // The body must equal the envelope start, the operation element in the default namespace, and
    // exactly the expected parameters.
    EXPECT_EQ(Body(request), std::string(SoapRequestWriter::kEnvelopeStart) + "<soap:Body><" + GetParam().name
                                 + " xmlns=\"http://tempuri.org/\">" + GetParam().expectedRequestBody + "</"
                                 + GetParam().name + "></soap:Body></soap:Envelope>");
}

// Renders an optional string as quoted text, or as null when it holds no value. This keeps an
// absent element ("null") apart from an empty one ("''"). For example, Show("<Ad/>") + Show("")
// gives "'<Ad/>'''".
std::string Show(const String& text)
{
    return text ? "'" + *text + "'" : "null";
}

// Each case is named after its operation, so names must be unique and valid as test identifiers.
INSTANTIATE_TEST_SUITE_P(
    Contract, CZizuzuzuZavurirTOperation,
    testing::Values(
        OperationCase { "GetAdByCategory", "<R><xmlAd>&lt;Ad/&gt;</xmlAd><GetAdByCategoryResult/></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String ad, result;
                            // The integer category goes out as decimal text, and the unset ad is
                            // sent as nil.
                            const HRESULT hr = p.GetAdByCategory("t", 7, ad, result);
                            out = Show(ad) + Show(result);
                            return hr;
                        },
                        "<token>t</token><categoryID>7</categoryID><xmlAd xsi:nil=\"1\"/>", "'<Ad/>'''" },
        OperationCase { "DownloadTree", "<R><xmlTree>x</xmlTree></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String tree, result;
                            // This reply has no result element at all, so the result stays null,
                            // unlike an empty self-closing element.
                            const HRESULT hr = p.DownloadTree("t", tree, result);
                            out = Show(tree) + Show(result);
                            return hr;
                        },
                        "<token>t</token><xmlTree xsi:nil=\"1\"/>", "'x'null" },
        OperationCase { "GetAdByFolder", "<R><GetAdByFolderResult>&lt;Ad/&gt;</GetAdByFolderResult></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String result;
                            const HRESULT hr = p.GetAdByFolder("t", "F-1", result);
                            out = Show(result);
                            return hr;
                        },
                        "<token>t</token><folderID>F-1</folderID>", "'<Ad/>'" },
        OperationCase { "GetLastUpdateData", "<R><lastDate>d</lastDate><GetLastUpdateDataResult/></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            // An in/out date is sent with its current value and then overwritten
                            // by the reply.
                            String date = "2000-01-01", result;
                            const HRESULT hr = p.GetLastUpdateData("t", date, result);
                            out = Show(date) + Show(result);
                            return hr;
                        },
                        "<token>t</token><lastDate>2000-01-01</lastDate>", "'d'''" },
        OperationCase { "UploadSetup", "<R><UploadSetupResult>ok</UploadSetupResult></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String result;
                            const HRESULT hr = p.UploadSetup("t", "N", "e@x", 1, result);
                            out = Show(result);
                            return hr;
                        },
                        "<token>t</token><name>N</name><eMail>e@x</eMail><inUSA>1</inUSA>", "'ok'" },
        OperationCase { "GetUserInfo", "<R><name>M</name><eMail>m@x</eMail><inUSA>0</inUSA><GetUserInfoResult/></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String name = "N", mail, result;
                            std::int32_t inUsa = 1;
                            // Set values are sent and the unset mail as nil, and every one is then
                            // replaced by the reply, giving "'M''m@x'0''".
                            const HRESULT hr = p.GetUserInfo("t", name, mail, inUsa, result);
                            out = Show(name) + Show(mail) + std::to_string(inUsa) + Show(result);
                            return hr;
                        },
                        "<token>t</token><name>N</name><eMail xsi:nil=\"1\"/><inUSA>1</inUSA>", "'M''m@x'0''" },
        OperationCase { "UploadAd", "<R><id>42</id><UploadAdResult/></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            std::int32_t id = 0;
                            String result;
                            // The id is in/out: 0 is sent and 42 is read back.
                            const HRESULT hr = p.UploadAd("t", "AQID", "http://l", "d", id, result);
                            out = std::to_string(id) + Show(result);
                            return hr;
                        },
                        "<token>t</token><data>AQID</data><link>http://l</link><description>d</description><id>0</id>",
                        "42''" },
        OperationCase { "Login", "<R><succeed>1</succeed><LoginResult/></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            std::int32_t succeed = 0;
                            String result;
                            // The integer in/out succeed works the same way: 0 goes out and 1
                            // comes back.
                            const HRESULT hr = p.Login("t", succeed, result);
                            out = std::to_string(succeed) + Show(result);
                            return hr;
                        },
                        "<token>t</token><succeed>0</succeed>", "1''" },
        OperationCase { "GetUser", "<R><GetUserResult>u</GetUserResult></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String result;
                            const HRESULT hr = p.GetUser("t", result);
                            out = Show(result);
                            return hr;
                        },
                        "<token>t</token>", "'u'" },
        OperationCase { "UploadTree", "<R><UploadTreeResult/></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String result;
                            const HRESULT hr = p.UploadTree("t", "<T/>", result);
                            out = Show(result);
                            return hr;
                        },
                        "<token>t</token><xmlTree>&lt;T/&gt;</xmlTree>", "''" },
        OperationCase { "CreateUser", "<R><CreateUserResult>c</CreateUserResult></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String result;
                            const HRESULT hr = p.CreateUser("t", result);
                            out = Show(result);
                            return hr;
                        },
                        "<token>t</token>", "'c'" },
        OperationCase { "UnregisterUser", "<R><UnregisterUserResult/></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String result;
                            // A null token is sent as a nil element.
                            const HRESULT hr = p.UnregisterUser(std::nullopt, result);
                            out = Show(result);
                            return hr;
                        },
                        "<token xsi:nil=\"1\"/>", "''" },
        OperationCase { "UpdateUserVersion", "<R><UpdateUserVersionResult>2.0.0</UpdateUserVersionResult></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String result;
                            // The version is a plain in parameter, and the result carries the
                            // server's answer.
                            const HRESULT hr = p.UpdateUserVersion("t", "1.0.0", result);
                            out = Show(result);
                            return hr;
                        },
                        "<token>t</token><userVersion>1.0.0</userVersion>", "'2.0.0'" },
        OperationCase { "GetAdByLink", "<R><xmlAd>a</xmlAd><GetAdByLinkResult/></R>",
                        [](CZizuzuzuZavurirT& p, std::string& out) {
                            String ad, result;
                            // The bookmark id goes in, while the ad and the result come back; the
                            // ad is sent as nil because it starts unset.
                            const HRESULT hr = p.GetAdByLink("t", "B-1", ad, result);
                            out = Show(ad) + Show(result);
                            return hr;
                        },
                        "<token>t</token><bookmarkID>B-1</bookmarkID><xmlAd xsi:nil=\"1\"/>", "'a'''" }),
    [](const testing::TestParamInfo<OperationCase>& info) { return std::string(info.param.name); });

// A reply script and the client error code it must produce.
struct FailureCase
{
    const char* name;
    ScriptedHttpServer::Reply reply;
    SOAPCLIENT_ERROR code;
};

// Empty fixture binding FailureCase as the parameter type.
class CZizuzuzuZavurirTFailure : public testing::TestWithParam<FailureCase>
{
};

TEST_P(CZizuzuzuZavurirTFailure, SetsTheClientErrorAndLeavesOutParametersAlone)
{
    ScriptedHttpServer server;
    server.Add(GetParam().reply);
    CZizuzuzuZavurirT proxy(server.Url());
    // A short timeout bounds how long the case whose server never answers waits.
    proxy.Timeout(300);
    String date = "in", result = "before";
    // Every failure must return E_Fail and leave both out parameters untouched, including the
    // in/out date.
    const HRESULT hr = proxy.GetLastUpdateData("t", date, result);
    EXPECT_EQ(proxy.ClientError(), GetParam().code) << proxy.ErrorText();
    EXPECT_EQ(hr, hresult::E_Fail);
    EXPECT_EQ(date, "in");
    EXPECT_EQ(result, "before");
}

// Fault envelope shared by the failure table and the fault tests.
const std::string kFault = Envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Boom</faultstring>"
                                    "</soap:Fault>");

// How each reply shape maps to a code. With status 500, a fault or an empty body gives a SOAP
// fault, and other content gives a fault-parse error. A fault under 200, a 202 with or without a
// body, and a reply missing the expected elements give a parse error. An empty 200 gives a read
// error, and 201 gives a server error. 404, 401, a malformed status line, a truncated body, a
// redirect loop and silence all give a send error.
INSTANTIATE_TEST_SUITE_P(
    Responses, CZizuzuzuZavurirTFailure,
    testing::Values(
        FailureCase { "FaultWithStatus500", { ScriptedHttpServer::Response(500, kFault, "", "Internal Server Error") },
                      SOAPCLIENT_SOAPFAULT },
        FailureCase { "Status500WithoutAFault", { ScriptedHttpServer::Response(500, "<html>oops</html>") },
                      SOAPCLIENT_PARSEFAULT_ERROR },
        FailureCase { "Status500WithEmptyBody", { ScriptedHttpServer::Response(500, "") }, SOAPCLIENT_SOAPFAULT },
        FailureCase { "FaultWithStatus200", { ScriptedHttpServer::Response(200, kFault) }, SOAPCLIENT_PARSE_ERROR },
        FailureCase { "Accepted202", { ScriptedHttpServer::Response(202, "") }, SOAPCLIENT_PARSE_ERROR },
        // Regression: a 202 carrying a body used to be read as the answer.
        FailureCase { "Accepted202WithAnEnvelopeLeavesNothingToRead",
                      { ScriptedHttpServer::Response(202, Envelope("<R><lastDate>d</lastDate><GetLastUpdateDataResult/></R>")) },
                      SOAPCLIENT_PARSE_ERROR },
        FailureCase { "EmptyBody200", { ScriptedHttpServer::Response(200, "") }, SOAPCLIENT_READ_ERROR },
        FailureCase { "Created201", { ScriptedHttpServer::Response(201, Envelope("<R/>")) }, SOAPCLIENT_SERVER_ERROR },
        FailureCase { "NotFound404", { ScriptedHttpServer::Response(404, "no") }, SOAPCLIENT_SEND_ERROR },
        FailureCase { "Unauthorized401", { ScriptedHttpServer::Response(401, "", "WWW-Authenticate: Basic realm=\"x\"\r\n") },
                      SOAPCLIENT_SEND_ERROR },
        FailureCase { "BadStatusLine", { "HTTP/1.1 OK\r\n\r\n" }, SOAPCLIENT_SEND_ERROR },
        FailureCase { "BodyCutShort", { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<soap:Envelope" },
                      SOAPCLIENT_SEND_ERROR },
        FailureCase { "RedirectLoop", { "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n", false },
                      SOAPCLIENT_SEND_ERROR },
        FailureCase { "NeverAnswers", { {}, true, true }, SOAPCLIENT_SEND_ERROR },
        FailureCase { "WrongResponse", { ScriptedHttpServer::Response(200, Envelope("<R><xmlTree/></R>")) },
                      SOAPCLIENT_PARSE_ERROR }),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(CZizuzuzuZavurirT, KeepsTheParsedFault)
{
    ScriptedHttpServer server;
    // The fault's text is kept so callers can read it after the call fails.
    server.Add(ScriptedHttpServer::Response(500, kFault));
    CZizuzuzuZavurirT proxy(server.Url());
    String result;
    EXPECT_EQ(proxy.GetUser("t", result), hresult::E_Fail);
    EXPECT_EQ(proxy.ClientError(), SOAPCLIENT_SOAPFAULT);
    // The test expects FaultCode 400 for a soap:Server faultcode, and the faultstring is kept as
    // given.
    EXPECT_EQ(proxy.Fault().FaultCode, 400);
    EXPECT_EQ(proxy.Fault().String, "Boom");
}

TEST(CZizuzuzuZavurirT, UnreachableServerIsASendError)
{
    // Port 1 on the loopback address is expected to refuse the connection, so no status line is
    // ever read.
    CZizuzuzuZavurirT proxy("http://127.0.0.1:1/WEBService/ZizuzuzuZavurir.asmx");
    String result;
    EXPECT_EQ(proxy.GetUser("t", result), hresult::E_Fail);
    EXPECT_EQ(proxy.ClientError(), SOAPCLIENT_SEND_ERROR);
    // StatusCode stays -1 when no HTTP response was received.
    EXPECT_EQ(proxy.StatusCode(), -1);
}

TEST(CZizuzuzuZavurirT, UrlThatDoesNotParseIsASendError)
{
    // A URL that cannot be parsed is reported as a send error, not a generation error.
    CZizuzuzuZavurirT proxy("not a url");
    String result;
    EXPECT_EQ(proxy.GetUser("t", result), hresult::E_Fail);
    EXPECT_EQ(proxy.ClientError(), SOAPCLIENT_SEND_ERROR);
}

TEST(CZizuzuzuZavurirT, DefaultsToTheServicePathOnPort80)
{
    // The default constructor must target the service path on localhost with the default
    // namespace.
    CZizuzuzuZavurirT proxy;
    EXPECT_EQ(proxy.Url(), "http://localhost/WEBService/ZizuzuzuZavurir.asmx");
    EXPECT_EQ(proxy.NamespaceUri(), kNs);
    // Url::Parse returns an optional, so the test checks for a value before reading the port and
    // path.
    const auto url = Url::Parse(proxy.Url());
    ASSERT_TRUE(url.has_value());
    // No port in the default URL means port 80.
    EXPECT_EQ(url->Port(), 80);
    EXPECT_EQ(url->Path(), CZizuzuzuZavurirT::kServicePath);
}

TEST(CZizuzuzuZavurirT, TransportBoundsComeFromTheDeploymentSettings)
{
    // The options struct sets the URL, the namespace, the answer size limit and the call deadline
    // in seconds.
    BConfig::ServiceOptions options;
    options.Url = "http://127.0.0.1:9/x";
    options.Namespace = "urn:n/";
    options.MaxAnswerBytes = 1000;
    options.CallDeadlineSeconds = 7;
    CZizuzuzuZavurirT proxy(options);
    EXPECT_EQ(proxy.Url(), "http://127.0.0.1:9/x");
    EXPECT_EQ(proxy.NamespaceUri(), "urn:n/");
    EXPECT_EQ(proxy.MaxAnswerBytes(), 1000u);
    // The deadline is kept in milliseconds: 7 seconds becomes 7000.
    EXPECT_EQ(proxy.Deadline(), 7000);

    // Zero for the size limit and zero for the deadline fall back to the library default body
    // limit and the proxy's default deadline.
    CZizuzuzuZavurirT defaults(BConfig::ServiceOptions { "http://h/", "urn:n/", 0, 0, "" });
    EXPECT_EQ(defaults.MaxAnswerBytes(), HttpResponse::kDefaultMaxBodyBytes);
    EXPECT_EQ(defaults.Deadline(), CZizuzuzuZavurirT::kDefaultDeadlineMs);
}

TEST(CZizuzuzuZavurirT, AnswerOverTheBoundIsASendErrorWithItsReason)
{
    ScriptedHttpServer server;
    // A result of 5000 bytes plus its envelope is larger than the 4096-byte limit set below.
    server.Add(Ok("<R><GetUserResult>" + std::string(5000, 'u') + "</GetUserResult></R>"));
    CZizuzuzuZavurirT proxy(server.Url());
    proxy.MaxAnswerBytes(4096);
    String result = "before";
    EXPECT_EQ(proxy.GetUser("t", result), hresult::E_Fail);
    EXPECT_EQ(proxy.ClientError(), SOAPCLIENT_SEND_ERROR);
    // The error text must state the limit that was exceeded, and the result must keep its prior
    // value.
    EXPECT_NE(proxy.ErrorText().find("larger than the limit of 4096 bytes"), std::string::npos) << proxy.ErrorText();
    EXPECT_EQ(result, "before");
}

TEST(CZizuzuzuZavurirT, ASecondCallClearsTheFirstCallsError)
{
    ScriptedHttpServer server;
    // Two replies are queued: a fault for the first call and a success for the second.
    server.Add(ScriptedHttpServer::Response(500, kFault));
    server.Add(Ok("<R><GetUserResult>u</GetUserResult></R>"));
    CZizuzuzuZavurirT proxy(server.Url());
    String result;
    EXPECT_EQ(proxy.GetUser("t", result), hresult::E_Fail);
    // A successful second call must reset ClientError to success and clear the stored fault code.
    ASSERT_EQ(proxy.GetUser("t", result), hresult::S_Ok) << proxy.ErrorText();
    EXPECT_EQ(proxy.ClientError(), SOAPCLIENT_SUCCESS);
    EXPECT_EQ(proxy.Fault().FaultCode, 0);
    EXPECT_EQ(result, "u");
}

} // namespace
