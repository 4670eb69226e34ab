/*
 * Builds requests the way the client library writes them, sends them to the fixture's server over
 * a loopback socket, and picks values out of the SOAP answers. ClientEnvelope escapes parameter
 * text with Escape, ClientRequest wraps the envelope in HTTP headers, and Exchange connects,
 * writes, reads until the server closes and splits the answer into an HttpReply. ResponseValue and
 * ElementText parse a body and search it depth first with FindElement. ServiceFixture owns the
 * storage, cipher, administration, request log file and server for one test; SetUp builds them in
 * dependency order and every call goes to the port the last StartServer returned.
 */
#include "ServerTestSupport.h"

#include "server/XmlInput.h"

#include <libxml/tree.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace server_testing {
namespace {

constexpr const char* kEnvelopeStart =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";

// Keeps printable ASCII, escapes the three markup characters, and turns every other character into
// a hexadecimal character reference by decoding its UTF-8 sequence. For example, the bytes C3 A9
// give lead 0xC3, whose top three bits are 110, so the length is 2 and the code starts at 0x03;
// then (0x03 << 6) | 0x29 = 0xE9 and the output is &#x00E9;. A newline, 0x0A, has length 1 and
// becomes &#x000A;. Quotes are left alone because Escape is only called for element content here.
std::string Escape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '&') {
            out += "&amp;";
            ++i;
        } else if (c == '<') {
            out += "&lt;";
            ++i;
        } else if (c == '>') {
            out += "&gt;";
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // The lead byte fixes the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx
            // three, anything else four; the masks keep only the payload bits of that lead byte.
            std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            unsigned code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
            // Each continuation byte adds six bits; the bound on i + k stops at the end of the
            // text when a sequence is cut short.
            for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
                code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            char reference[16];
            // Code points above 0xFFFF need more than four hex digits, so they are written with
            // six.
            std::snprintf(reference, sizeof reference, code > 0xFFFF ? "&#x%06X;" : "&#x%04X;", code);
            out += reference;
            i += length;
        }
    }
    return out;
}

// Owns one IPv4 stream socket descriptor and closes it on destruction, so every throw in Exchange
// releases it; copying is deleted so the descriptor is closed exactly once. A failed socket()
// leaves -1, which the caller has to check.
class Socket
{
public:
    Socket() : m_Fd(::socket(AF_INET, SOCK_STREAM, 0)) {}
    ~Socket()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return m_Fd; }

private:
    int m_Fd;
};

// Searches depth first, in document order, over `node` and all its following siblings, matching
// local names only, so a prefix or default namespace makes no difference; returns the first match
// or null.
const xmlNode* FindElement(const xmlNode* node, const std::string& name)
{
    for (const xmlNode* child = node; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && server::XmlInput::LocalName(child) == name)
            return child;
        if (const xmlNode* found = FindElement(child->children, name))
            return found;
    }
    return nullptr;
}

} // namespace

std::string ClientEnvelope(const std::string& operation, const std::vector<Parameter>& parameters,
                           const std::string& serviceNamespace)
{
    std::string out = kEnvelopeStart;
    // The operation element declares the service namespace as its default, so the parameter
    // elements written inside it belong to that namespace without prefixes.
    out += "<soap:Body><" + operation + " xmlns=\"" + serviceNamespace + "\">";
    for (const auto& [name, value] : parameters) {
        // A present value, even an empty one, becomes an element with text; only nullopt becomes a
        // self-closed nil element.
        if (value)
            out += "<" + name + ">" + Escape(*value) + "</" + name + ">";
        else
            out += "<" + name + " xsi:nil=\"1\"/>";
    }
    out += "</" + operation + "></soap:Body></soap:Envelope>";
    return out;
}

std::string ClientRequest(const std::string& operation, const std::string& envelope, const std::string& serviceNamespace)
{
    // Content-Length counts the envelope bytes; SOAPAction is the namespace and the operation name
    // joined with nothing between them, so the namespace must carry its own trailing slash.
    return "POST /WEBService/ZizuzuzuZavurir.asmx HTTP/1.1\r\n"
           "Content-Length: " + std::to_string(envelope.size()) + "\r\n"
           "Content-Type:text/xml\r\n"
           "SOAPAction: \"" + serviceNamespace + operation + "\"\r\n"
           "Accept: text/xml\r\n"
           "Host: 127.0.0.1\r\n"
           "User-Agent: Microsoft-ATL-Native/7.00\r\n"
           "\r\n" + envelope;
}

// Starts at the first CRLF to skip the status line, then walks the header lines. A line matches
// when its colon sits exactly at name.size() and the characters before it equal `name` ignoring
// case. Leading spaces of the value are dropped, so "Content-Type:text/xml" and "Content-Type:
// text/xml" both give text/xml; the first matching line wins.
std::string HttpReply::Header(const std::string& name) const
{
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos && start + 2 < head.size()) {
        std::size_t end = head.find("\r\n", start + 2);
        std::string line = head.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos && colon == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < colon; ++i)
                same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            if (same) {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ')
                    value.erase(value.begin());
                return value;
            }
        }
        // When the last line has no CRLF, end is npos and the loop stops after that line.
        start = end;
    }
    return {};
}

HttpReply Exchange(int port, const std::string& bytes)
{
    Socket socket;
    if (socket.Fd() < 0)
        throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the server");

    // MSG_NOSIGNAL keeps a write to a socket the server has already closed from raising SIGPIPE; a
    // failed send only ends the writing, and the answer is still read.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(socket.Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may answer and close before taking everything
        sent += static_cast<std::size_t>(n);
    }

    std::string response;
    char buffer[65536];
    // Reads until the server closes (recv returns 0), an error occurs, or 30 seconds pass with
    // nothing to read; each wait is bounded on its own.
    for (;;) {
        pollfd wait{ socket.Fd(), POLLIN, 0 };
        if (::poll(&wait, 1, 30000) <= 0)
            break;
        ssize_t n = ::recv(socket.Fd(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        response.append(buffer, static_cast<std::size_t>(n));
    }

    HttpReply reply;
    std::size_t split = response.find("\r\n\r\n");
    // Anything that is not an HTTP/1.1 status line with a blank line after the headers leaves the
    // reply at status 0, with an empty head and body.
    if (response.rfind("HTTP/1.1 ", 0) != 0 || split == std::string::npos)
        return reply;
    // The status is the three characters after "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200; head
    // stops before the blank line and body is everything after it.
    reply.status = std::stoi(response.substr(9, 3));
    reply.head = response.substr(0, split);
    reply.body = response.substr(split + 4);
    return reply;
}

std::optional<std::string> ResponseValue(const std::string& body, const std::string& element)
{
    server::XmlInput input(body);
    const xmlNode* node = FindElement(input.Root(), element);
    if (node == nullptr)
        throw std::runtime_error("no element " + element + " in the response");
    // Only the nil values "true" and "1" in the XML Schema instance namespace count as nil; an
    // element without that attribute yields its text, which may be empty.
    std::string nil;
    if (server::XmlInput::Attribute(node, "nil", "http://www.w3.org/2001/XMLSchema-instance", nil) &&
        (nil == "true" || nil == "1"))
        return std::nullopt;
    return server::XmlInput::Text(node);
}

std::string ElementText(const std::string& body, const std::string& element)
{
    server::XmlInput input(body);
    const xmlNode* node = FindElement(input.Root(), element);
    // A missing element and an empty one both give "", so callers cannot tell them apart.
    return node == nullptr ? std::string() : server::XmlInput::Text(node);
}

void ServiceFixture::SetUp()
{
    // Storage and cipher come first because the administration, and in StartServer the service,
    // are built on them; the log is a temporary file opened for reading and writing.
    m_Storage = m_Database.Open();
    m_Cipher = std::make_shared<const server::TokenCipher>(server::TokenCipher::DefaultPassPhrase());
    m_Admin = std::make_unique<server::Administration>(m_Storage, m_Cipher);
    m_LogFile = std::tmpfile();
    StartServer();
}

void ServiceFixture::TearDown()
{
    // The server is stopped and destroyed before the log file is closed, because the request log
    // it holds was given that FILE.
    if (m_Server)
        m_Server->Stop();
    m_Server.reset();
    if (m_LogFile != nullptr)
        std::fclose(m_LogFile);
}

void ServiceFixture::StartServer(server::HttpServer::Options options, server::ZavurirService::Options serviceOptions)
{
    // Any running server is stopped before a new one is built. The new service sits on the same
    // storage and cipher, so users and trees survive a restart and tokens made earlier stay
    // readable.
    if (m_Server)
        m_Server->Stop();
    m_Server.reset();
    options.host = "127.0.0.1";
    // Port 0 lets the system pick a free port; Start returns it, and Send uses it for every later
    // exchange.
    options.port = 0;
    m_Service = std::make_shared<server::ZavurirService>(m_Storage, m_Cipher, serviceOptions);
    m_Server = std::make_unique<server::HttpServer>(m_Service, options, std::make_shared<server::RequestLog>(m_LogFile));
    m_Port = m_Server->Start();
}

std::string ServiceFixture::AddUser(const std::string& name, const std::string& password)
{
    return m_Admin->AddUser(name, password);
}

HttpReply ServiceFixture::Call(const std::string& operation, const std::vector<Parameter>& parameters)
{
    return Send(ClientRequest(operation, ClientEnvelope(operation, parameters)));
}

std::string ServiceFixture::Upload(const std::string& token, const std::string& tree)
{
    HttpReply reply = Call("UploadTree", { { "token", token }, { "xmlTree", tree } });
    EXPECT_EQ(reply.status, 200);
    // A nil result reads as "(nil)", so a test can tell it apart from the empty result that marks
    // success.
    return ResponseValue(reply.body, "UploadTreeResult").value_or("(nil)");
}

std::string ServiceFixture::Download(const std::string& token)
{
    // xmlTree is an in-out parameter sent as nil; the tree comes back in it, while the result is
    // expected to be empty.
    HttpReply reply = Call("DownloadTree", { { "token", token }, { "xmlTree", std::nullopt } });
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(ResponseValue(reply.body, "DownloadTreeResult"), std::optional<std::string>(""));
    return ResponseValue(reply.body, "xmlTree").value_or("(nil)");
}

std::string ServiceFixture::LogText() const
{
    std::string text;
    // The same FILE is read here and written by the log. Seeking to the end afterwards puts the
    // stream back in place for appending, and supplies the positioning call the C library requires
    // between reading and writing.
    std::rewind(m_LogFile);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, m_LogFile)) > 0)
        text.append(buffer, n);
    std::fseek(m_LogFile, 0, SEEK_END);
    return text;
}

} // namespace server_testing
