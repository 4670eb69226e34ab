// Regression tests named after the attacks they stop: each once took the
// service down, grew it without bound, or leaked what it should not.

#include "ServerTestSupport.h"

#include "platform/Base64.h"
#include "platform/SealedText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace server_testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
using Attack = ServiceFixture;

const std::string kServicePath = "/WEBService/ZizuzuzuZavurir.asmx";

// A connection to the server on 127.0.0.1 from the loopback address `source`,
// so that one test can play several clients. Closed when it goes.
class Peer
{
public:
    Peer(int port, const char* source)
    {
        m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<std::uint16_t>(port));
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout{ 5, 0 };
        ::setsockopt(m_Fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::bind(m_Fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(m_Fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0)
            throw std::runtime_error("cannot connect from " + std::string(source));
    }
    ~Peer() { ::close(m_Fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Sends what the socket takes; false once the server has closed.
    bool Send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(m_Fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until the server closes, at most `wait`; true when it closed. What
    // came is kept in Received().
    bool ClosedWithin(std::chrono::milliseconds wait)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd ready{ m_Fd, POLLIN, 0 };
            if (::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0)
                return false;
            ssize_t n = ::recv(m_Fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
            m_Received.append(buffer, static_cast<std::size_t>(n));
        }
    }

    int Fd() const { return m_Fd; }
    const std::string& Received() const { return m_Received; }

private:
    int m_Fd = -1;
    std::string m_Received;
};

void ExpectServing(int port, const std::string& token)
{
    HttpReply reply = Exchange(port, ClientRequest("Login", ClientEnvelope("Login", { { "token", token }, { "succeed", "0" } })));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(ResponseValue(reply.body, "succeed"), "1");
}

std::string LoginEnvelope(const std::string& inside, const std::string& attributes = "")
{
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<Login xmlns=\"http://tempuri.org/\"" + attributes + ">" + inside + "</Login></soap:Body></soap:Envelope>";
}

std::string Post(const std::string& body)
{
    return "POST " + kServicePath + " HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Regression: 20 connections sending a header byte every 5 s held every
// worker, and nobody else was served.
TEST_F(Attack, SlowlorisConnectionsAreCutAtTheHeaderDeadlineWhileOthersAreServed)
{
    server::HttpServer::Options options;
    options.headerDeadline = 800ms;
    StartServer(options);
    const std::string token = AddUser("alice");

    std::vector<std::unique_ptr<Peer>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<Peer>(m_Port, "127.0.0.2"));
        slow.back()->Send("POST " + kServicePath + " HTTP/1.1\r\nHost: x\r\n");
    }
    std::atomic<bool> stop{ false };
    std::thread trickle([&] {
        while (!stop) {
            for (auto& peer : slow)
                ::send(peer->Fd(), "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(100ms);
        }
    });
    ExpectServing(m_Port, token);
    int cut = 0;
    for (auto& peer : slow)
        cut += peer->ClosedWithin(10s) ? 1 : 0;
    stop = true;
    trickle.join();
    EXPECT_EQ(cut, 40);
    ExpectServing(m_Port, token);
}

// Regression: 160 idle sockets delayed a request by 50 s, each holding a
// worker until its read timed out.
TEST_F(Attack, IdleConnectionFloodsHoldNoWorkerAndAreBoundedPerAddress)
{
    server::HttpServer::Options options;
    options.maxConnectionsPerAddress = 32;
    options.headerDeadline = 60s;
    StartServer(options);
    const std::string token = AddUser("alice");

    std::vector<std::unique_ptr<Peer>> idle;
    for (const char* source : { "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7" })
        for (int i = 0; i < 40; ++i)
            idle.push_back(std::make_unique<Peer>(m_Port, source));
    ExpectServing(m_Port, token);
    // Of the 40 from each address, those beyond its 32 are closed at once.
    std::this_thread::sleep_for(300ms);
    int closed = 0;
    for (auto& peer : idle)
        closed += peer->ClosedWithin(0ms) ? 1 : 0;
    EXPECT_EQ(closed, 5 * 8);
    ExpectServing(m_Port, token);
}

// Regression: 382 MB of header lines grew the server by 718 MB, never given back.
TEST_F(Attack, HeaderFloodsAreRefusedAtTheBoundOfSizeAndCount)
{
    const std::string token = AddUser("alice");
    {
        Peer flood(m_Port, "127.0.0.2");
        const std::string line = "X-Flood: " + std::string(1000, 'f') + "\r\n";
        std::size_t sent = flood.Send("POST " + kServicePath + " HTTP/1.1\r\nHost: x\r\n") ? 0 : 0;
        while (sent < (64u << 20) && flood.Send(line))
            sent += line.size();
        EXPECT_LT(sent, 8u << 20) << "the server kept reading header lines";
        flood.ClosedWithin(5s);
    }
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "X-" + std::to_string(i) + ": 1\r\n";
    HttpReply counted = Send("POST " + kServicePath + " HTTP/1.1\r\nHost: x\r\n" + many + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(counted.status, 500);
    EXPECT_THAT(ElementText(counted.body, "faultstring"), HasSubstr("header lines"));
    ExpectServing(m_Port, token);
}

// Regression: one 2.3 MB envelope with 200,000 attributes cost 331 s of CPU;
// namespace declarations did the same. Both are counted before parsing.
TEST_F(Attack, AttributeNamespaceAndElementFloodsAreRefusedBeforeParsing)
{
    const std::string token = AddUser("alice");
    std::string attributes, declarations, spread, elements;
    for (int i = 0; i < 200000; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    for (int i = 0; i < 100000; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    for (int i = 0; i < 50000; ++i)
        spread += "<x xmlns:q" + std::to_string(i) + "=\"urn:q\"/>";
    for (int i = 0; i < 300000; ++i)
        elements += "<x/>";
    struct Case { const char* what; std::string body; const char* reason; };
    const Case cases[] = {
        { "attributes", LoginEnvelope("", attributes), "attributes" },
        { "namespace declarations on one element", LoginEnvelope("", declarations), "namespaces" },
        { "namespace declarations spread over elements", LoginEnvelope(spread), "namespaces" },
        { "elements", LoginEnvelope(elements), "elements" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        HttpReply reply = Send(Post(test.body));
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(ElementText(reply.body, "faultcode"), "soap:Client");
        EXPECT_THAT(ElementText(reply.body, "faultstring"), HasSubstr(test.reason));
    }
    // The same inside an uploaded tree, which is parsed on its own.
    const std::string tree = "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Insert\" ID=\"B1\"" + attributes +
                             "/></Bookmarks></BookmarkTree>";
    EXPECT_THAT(Upload(token, tree), HasSubstr("attributes"));
    ExpectServing(m_Port, token);
}

// Regression: every junk token cost a full key derivation (46 ms), so 16 a
// second filled both cores.
TEST_F(Attack, JunkTokensAreRefusedWithoutAKeyDerivation)
{
    const std::string token = AddUser("alice");
    ExpectServing(m_Port, token);
    std::string forged = *base64::DecodeStrict(token);
    const char salt = forged[8];
    const std::uint64_t before = platform::SealedText::Stretches();
    for (int i = 0; i < 20; ++i) {
        forged[8] = static_cast<char>(salt ^ (i + 1));
        for (const std::string& junk : { base64::Encode(forged), std::string("junk") + std::to_string(i) }) {
            HttpReply reply = Call("Login", { { "token", junk }, { "succeed", "0" } });
            EXPECT_THAT(ElementText(reply.body, "LoginResult"), HasSubstr("Unknown or malformed token"));
        }
    }
    EXPECT_EQ(platform::SealedText::Stretches(), before);

    // Forgeries of the first layout still cost one each, until their address
    // is shut out after its free failures.
    forged[3] = '\x01';
    for (int i = 0; i < 80; ++i) {
        forged[8] = static_cast<char>(salt ^ (i + 1));
        Call("Login", { { "token", base64::Encode(forged) }, { "succeed", "0" } });
    }
    EXPECT_LE(platform::SealedText::Stretches() - before, 15u);
    ExpectServing(m_Port, token); // a token already checked is never held up
}

// Regression: guesses of a user's password were unlimited.
TEST_F(Attack, RepeatedWrongPasswordsShutTheUserOutForAWhile)
{
    server::ZavurirService::Options serviceOptions;
    serviceOptions.signIn.perUser.freeFailures = 3;
    serviceOptions.signIn.perUser.firstPause = 600ms;
    StartServer({}, serviceOptions);
    AddUser("alice", "right");
    auto login = [&](const std::string& password) {
        HttpReply reply = Call("Login", { { "token", m_Service->Auth().MakeToken("alice", password) }, { "succeed", "0" } });
        return ResponseValue(reply.body, "succeed") == "1";
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(login("guess" + std::to_string(i)));
    EXPECT_FALSE(login("right")) << "the right password is not even checked while shut out";
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(login("right"));
}

// Regression: a user's private advertisement became everyone's once that user unregistered.
TEST_F(Attack, APrivateAdIsDeletedWithItsUser)
{
    const std::string alice = AddUser("alice");
    const std::string bob = AddUser("bob");
    HttpReply uploaded = Call("UploadAd", { { "token", alice }, { "data", base64::Encode("GIF89a-private") },
                                            { "link", "https://a.example/" }, { "description", "mine" }, { "id", "0" } });
    const int id = std::stoi(*ResponseValue(uploaded.body, "id"));
    ASSERT_GT(id, 0);
    EXPECT_EQ(Upload(bob, "<BookmarkTree><Folders/><Bookmarks><Bookmark Action=\"Insert\" ID=\"B1\" Name=\"A\" "
                          "Link=\"https://a.example/\"/></Bookmarks></BookmarkTree>"),
              "");
    auto bobSees = [&] {
        HttpReply reply = Call("GetAdByLink", { { "token", bob }, { "bookmarkID", "B1" }, { "xmlAd", "" } });
        return ResponseValue(reply.body, "xmlAd").value_or("");
    };
    EXPECT_EQ(bobSees(), "");
    Call("UnregisterUser", { { "token", alice } });
    EXPECT_EQ(bobSees(), "");
    EXPECT_FALSE(m_Storage->FindAd(id));
}

// Regression: CreateUser told a taken name from closed registration.
TEST_F(Attack, CreateUserGivesOneAnswerForATakenNameAndClosedRegistration)
{
    AddUser("alice", "right");
    auto create = [&](const std::string& name, const std::string& password) {
        HttpReply reply = Call("CreateUser", { { "token", m_Service->Auth().MakeToken(name, password) } });
        return ElementText(reply.body, "CreateUserResult");
    };
    const std::string closed = create("newcomer", "pw");
    const std::string taken = create("alice", "wrong");
    EXPECT_THAT(closed, HasSubstr(std::string(server::ZavurirService::kCannotCreate)));
    EXPECT_EQ(taken, closed);
    server::ZavurirService::Options open;
    open.openRegistration = true;
    StartServer({}, open);
    EXPECT_EQ(create("alice", "wrong"), closed);
    EXPECT_EQ(create("newcomer", "pw"), "");
}

} // namespace
} // namespace server_testing
