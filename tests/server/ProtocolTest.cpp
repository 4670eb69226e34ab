// What the service does with requests that are not calls of its contract:
// a SOAP fault with HTTP 500, and the process keeps serving.

#include "ServerTestSupport.h"

#include "server/XmlInput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace server_testing {
namespace {

using ::testing::HasSubstr;
using Protocol = ServiceFixture;

const std::string kEnvelopeStart =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

std::string Post(const std::string& body, const std::string& extraHeaders = "")
{
    return "POST /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type:text/xml\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string FaultCode(const HttpReply& reply)
{
    return ElementText(reply.body, "faultcode");
}

// The server must still answer a sound call after whatever came before.
void ExpectStillServing(int port, const std::string& token)
{
    HttpReply reply = Exchange(port, ClientRequest("Login", ClientEnvelope("Login", { { "token", token }, { "succeed", "0" } })));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(ResponseValue(reply.body, "succeed"), "1");
}

struct Malformed
{
    const char* what;
    std::string request;
    const char* faultcode;
};

TEST_F(Protocol, MalformedRequestsGetAFaultWithStatus500AndServingGoesOn)
{
    const std::string token = AddUser("alice");
    const std::string tokenElement = "<token>" + token + "</token>";
    const std::vector<Malformed> cases = {
        { "an empty body", Post(""), "soap:Client" },
        { "text that is not XML", Post("hello"), "soap:Client" },
        { "XML cut off", Post(kEnvelopeStart + "<soap:Body><Login xmlns=\"http://tempuri.org/\">"), "soap:Client" },
        { "another root element", Post("<Other/>"), "soap:Client" },
        { "an envelope in no namespace", Post("<Envelope><Body/></Envelope>"), "soap:VersionMismatch" },
        { "a SOAP 1.2 envelope",
          Post("<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body/></env:Envelope>"),
          "soap:VersionMismatch" },
        { "no Body", Post(kEnvelopeStart + "</soap:Envelope>"), "soap:Client" },
        { "two operations in the Body",
          Post(kEnvelopeStart + "<soap:Body><Login xmlns=\"http://tempuri.org/\"/><Login xmlns=\"http://tempuri.org/\"/></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "an unknown operation",
          Post(kEnvelopeStart + "<soap:Body><DropTables xmlns=\"http://tempuri.org/\">" + tokenElement + "</DropTables></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "an operation in another namespace",
          Post(kEnvelopeStart + "<soap:Body><Login xmlns=\"urn:other\">" + tokenElement + "</Login></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "an unknown parameter",
          Post(kEnvelopeStart + "<soap:Body><Login xmlns=\"http://tempuri.org/\">" + tokenElement + "<admin>1</admin></Login></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "a parameter given twice",
          Post(kEnvelopeStart + "<soap:Body><Login xmlns=\"http://tempuri.org/\">" + tokenElement + tokenElement + "</Login></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "an out-only parameter sent in",
          Post(kEnvelopeStart + "<soap:Body><Login xmlns=\"http://tempuri.org/\">" + tokenElement + "<LoginResult/></Login></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "an int that is no number",
          Post(kEnvelopeStart + "<soap:Body><Login xmlns=\"http://tempuri.org/\">" + tokenElement + "<succeed>1x</succeed></Login></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "a nil int",
          Post(kEnvelopeStart + "<soap:Body><Login xmlns=\"http://tempuri.org/\">" + tokenElement + "<succeed xsi:nil=\"1\"/></Login></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "markup inside a string parameter",
          Post(kEnvelopeStart + "<soap:Body><Login xmlns=\"http://tempuri.org/\"><token><b>x</b></token></Login></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "a header entry that must be understood",
          Post(kEnvelopeStart + "<soap:Header><Session xmlns=\"urn:x\" soap:mustUnderstand=\"1\"/></soap:Header><soap:Body><Login xmlns=\"http://tempuri.org/\">" +
               tokenElement + "</Login></soap:Body></soap:Envelope>"),
          "soap:MustUnderstand" },
        { "entity expansion (billion laughs)",
          Post("<!DOCTYPE lol [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
               "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>" + kEnvelopeStart +
               "<soap:Body><Login xmlns=\"http://tempuri.org/\"><token>&c;</token></Login></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "an external entity",
          Post("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + kEnvelopeStart +
               "<soap:Body><Login xmlns=\"http://tempuri.org/\"><token>&e;</token></Login></soap:Body></soap:Envelope>"),
          "soap:Client" },
        { "a GET of the service without ?WSDL turned into PUT",
          "PUT /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "soap:Client" },
    };
    for (const Malformed& test : cases) {
        SCOPED_TRACE(test.what);
        HttpReply reply = Send(test.request);
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(reply.Header("Content-Type"), "text/xml; charset=utf-8");
        EXPECT_EQ(FaultCode(reply), test.faultcode);
        EXPECT_NE(ElementText(reply.body, "faultstring"), "");
        EXPECT_THAT(reply.body, ::testing::Not(HasSubstr("root:")));
        ExpectStillServing(m_Port, token);
    }
    // What is not HTTP at all the HTTP library refuses itself, before any SOAP.
    HttpReply garbage = Send("GARBAGE\r\n\r\n");
    EXPECT_NE(garbage.status, 200);
    ExpectStillServing(m_Port, token);
}

TEST_F(Protocol, AFaultIsTheEnvelopeTheClientsFaultReaderAccepts)
{
    HttpReply reply = Send(Post("hello"));
    EXPECT_EQ(reply.body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
              "<soap:Body><soap:Fault><faultcode>soap:Client</faultcode><faultstring>The request is not an XML document: "
              "Start tag expected, '&lt;' not found (line 1)</faultstring></soap:Fault></soap:Body></soap:Envelope>");
}

TEST_F(Protocol, AnOversizedBodyGetsAFaultAndServingGoesOn)
{
    server::HttpServer::Options options;
    options.maxRequestBytes = 4096;
    StartServer(options);
    const std::string token = AddUser("alice");
    const std::string big = ClientEnvelope("UploadTree", { { "token", token }, { "xmlTree", std::string(8000, 'x') } });

    HttpReply announced = Send(ClientRequest("UploadTree", big));
    EXPECT_EQ(announced.status, 500);
    EXPECT_EQ(FaultCode(announced), "soap:Client");
    EXPECT_EQ(ElementText(announced.body, "faultstring"), "The request body exceeds 4096 bytes");
    ExpectStillServing(m_Port, token);

    std::string chunked = "POST /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t offset = 0; offset < big.size(); offset += 1000) {
        std::string piece = big.substr(offset, 1000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    HttpReply streamed = Send(chunked);
    EXPECT_EQ(streamed.status, 500);
    EXPECT_EQ(FaultCode(streamed), "soap:Client");
    ExpectStillServing(m_Port, token);
}

// A client that trickles its body keeps its connection only until the body
// deadline, however short each pause between its bytes is; the connection is
// then closed (the library cannot answer in the middle of a body).
TEST_F(Protocol, ABodyThatTricklesInIsCutOffAtTheDeadline)
{
    server::HttpServer::Options options;
    options.bodyDeadline = std::chrono::milliseconds(300);
    StartServer(options);
    const std::string token = AddUser("alice");

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string head = "POST /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::string response;
    bool closed = false;
    // One byte every 50 ms, far below the per-read time-out, until the server answers and closes.
    for (int i = 0; i < 2000 && !closed; ++i) {
        if (response.empty())
            ::send(fd, "x", 1, MSG_NOSIGNAL);
        pollfd wait{ fd, POLLIN, 0 };
        if (::poll(&wait, 1, 50) > 0) {
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                response.append(buffer, static_cast<std::size_t>(n));
            else
                closed = true;
        }
    }
    ::close(fd);
    EXPECT_TRUE(closed);
    ExpectStillServing(m_Port, token);
    m_Server->Stop();
    EXPECT_THAT(LogText(), HasSubstr("closed: the request body took too long to arrive"));
}

TEST_F(Protocol, TheWsdlDescribesEveryOperationAtTheServiceAddress)
{
    HttpReply reply = Send("GET /WEBService/ZizuzuzuZavurir.asmx?WSDL HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_Port) + "\r\n\r\n");
    ASSERT_EQ(reply.status, 200);
    server::XmlInput wsdl(reply.body);
    std::vector<std::string> operations;
    std::vector<std::string> actions;
    std::string location;
    for (xmlNode* part : server::XmlInput::Elements(wsdl.Root())) {
        std::string_view name = server::XmlInput::LocalName(part);
        for (xmlNode* child : server::XmlInput::Elements(part)) {
            if (name == "portType" && server::XmlInput::LocalName(child) == "operation") {
                std::string value;
                server::XmlInput::Attribute(child, "name", nullptr, value);
                operations.push_back(value);
            }
            if (name == "binding" && server::XmlInput::LocalName(child) == "operation")
                for (xmlNode* soap : server::XmlInput::Elements(child))
                    if (server::XmlInput::LocalName(soap) == "operation") {
                        std::string value;
                        server::XmlInput::Attribute(soap, "soapAction", nullptr, value);
                        actions.push_back(value);
                    }
            if (name == "service")
                for (xmlNode* address : server::XmlInput::Elements(child))
                    server::XmlInput::Attribute(address, "location", nullptr, location);
        }
    }
    EXPECT_EQ(operations, (std::vector<std::string>{ "GetAdByCategory", "DownloadTree", "GetAdByFolder", "GetLastUpdateData",
                                                      "UploadSetup", "GetUserInfo", "UploadAd", "Login", "GetUser", "UploadTree",
                                                      "CreateUser", "UnregisterUser", "UpdateUserVersion", "GetAdByLink" }));
    ASSERT_EQ(actions.size(), 14u);
    EXPECT_EQ(actions[1], "http://tempuri.org/DownloadTree");
    EXPECT_EQ(location, "http://127.0.0.1:" + std::to_string(m_Port) + "/WEBService/ZizuzuzuZavurir.asmx");
    EXPECT_THAT(reply.body, HasSubstr("<s:element name=\"UploadTree\"><s:complexType><s:sequence>"
                                      "<s:element minOccurs=\"0\" maxOccurs=\"1\" name=\"token\" nillable=\"true\" type=\"s:string\"/>"
                                      "<s:element minOccurs=\"0\" maxOccurs=\"1\" name=\"xmlTree\" nillable=\"true\" type=\"s:string\"/>"
                                      "</s:sequence></s:complexType></s:element>"));

    HttpReply lower = Send("GET /WEBService/ZizuzuzuZavurir.asmx?wsdl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(lower.status, 200);
    EXPECT_THAT(lower.body, HasSubstr("wsdl:definitions"));
}

TEST_F(Protocol, EachRequestLeavesOneLogLineWithoutItsToken)
{
    const std::string token = AddUser("alice");
    Call("Login", { { "token", token }, { "succeed", "0" } });
    Call("Login", { { "token", "not a token" }, { "succeed", "0" } });
    Send(Post("hello\r\nforged log line"));
    m_Server->Stop();
    const std::string log = LogText();
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    ASSERT_EQ(lines.size(), 3u) << log;
    EXPECT_THAT(lines[0], HasSubstr(" POST /WEBService/ZizuzuzuZavurir.asmx 200 op=Login user=1 "));
    EXPECT_THAT(lines[0], HasSubstr(" ok"));
    EXPECT_THAT(lines[1], HasSubstr(" 200 op=Login user=- "));
    EXPECT_THAT(lines[1], HasSubstr("ServiceException: Unknown or malformed token"));
    EXPECT_THAT(lines[2], HasSubstr(" 500 op=- "));
    EXPECT_THAT(log, ::testing::Not(HasSubstr(token.substr(0, 20))));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("not a token")));
}

// Regression: with the listen backlog httplib sets (5), dozens of clients
// connecting at the same moment had handshakes dropped or reset.
TEST_F(Protocol, SixtyFourClientsConnectingAtOnceAreAllAnswered)
{
    const std::string token = AddUser("alice");
    const std::string request = ClientRequest("Login", ClientEnvelope("Login", { { "token", token }, { "succeed", "0" } }));
    ASSERT_EQ(Send(request).status, 200);
    std::atomic<int> ready{ 0 };
    std::atomic<int> answered{ 0 };
    std::vector<std::thread> clients;
    for (int i = 0; i < 64; ++i) {
        clients.emplace_back([&] {
            ++ready;
            while (ready < 64)
                std::this_thread::yield();
            HttpReply reply = Exchange(m_Port, request);
            if (reply.status == 200 && ResponseValue(reply.body, "succeed") == "1")
                ++answered;
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(answered, 64);
}

TEST_F(Protocol, AnotherPathIsNotFoundAndAGetWithoutWsdlIsAShortNote)
{
    EXPECT_EQ(Send("GET /other HTTP/1.1\r\nHost: x\r\n\r\n").status, 404);
    HttpReply note = Send("GET /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(note.status, 200);
    EXPECT_THAT(note.body, HasSubstr("?WSDL"));
}

} // namespace
} // namespace server_testing
