/*
 * Runs GetUser through the service proxy over TLS, with TlsRelay presenting a certificate in front
 * of a local ReferenceService. Each call writes a Config.xml naming the URL and an optional CA
 * file into the client folder and builds the proxy from BConfig::Service(). One test checks that a
 * trusted certificate for the right name lets the call through. The other checks that each kind of
 * untrusted server is refused, with no handshake counted by any relay and no request reaching the
 * service.
 */
#include "foundation/BConfig.h"
#include "service/CZizuzuzuZavurirT.h"
#include "support/ReferenceService.h"
#include "support/TempDataFolder.h"
#include "support/TlsRelay.h"

#include <gtest/gtest.h>

#include <memory>

using testing_support::ReferenceService;
using testing_support::TempDataFolder;
using testing_support::TlsRelay;

namespace {

class Https : public testing::Test
{
protected:
    TempDataFolder serviceFolder;
    // Members start in declaration order, so serviceFolder exists before the service uses its
    // path, and the service exists before AddUser makes the token.
    ReferenceService service { serviceFolder.Path() };
    std::string token = service.AddUser("alice");
    TempDataFolder client;

    // Points the client at `url`, trusting the authorities in `caPem` (the
    // system's trust store when empty), and calls GetUser.
    HRESULT CallGetUser(const std::string& url, const std::string& caPem, CZizuzuzuZavurirT::String& result,
                        std::unique_ptr<CZizuzuzuZavurirT>& proxy)
    {
        std::string caFile;
        if (!caPem.empty()) {
            client.Write("ca.pem", caPem);
            caFile = client.File("ca.pem");
        }
        client.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><Service><Url>" + url
                                       + "</Url><CaFile>" + caFile + "</CaFile></Service></Options></WrenfoldConfig>");
        // The proxy is handed back through the out parameter so callers can read ErrorText and
        // ClientError after a failed call.
        proxy = std::make_unique<CZizuzuzuZavurirT>(BConfig::Service());
        return proxy->GetUser(token, result);
    }
};

} // namespace

TEST_F(Https, ACallReachesTheServiceOverTlsWithTheCertificateChecked)
{
    // The relay forwards to the service's port and presents a certificate for "localhost", which
    // the URL's host must match.
    TlsRelay relay(static_cast<std::uint16_t>(service.Port()), "localhost");
    CZizuzuzuZavurirT::String result;
    std::unique_ptr<CZizuzuzuZavurirT> proxy;
    ASSERT_EQ(CallGetUser(relay.Url("localhost"), relay.AuthorityPem(), result, proxy), hresult::S_Ok)
        << proxy->ErrorText();
    EXPECT_NE(result.value_or("").find("<DataSet"), std::string::npos) << result.value_or("(null)");
    EXPECT_EQ(relay.Handshakes(), 1);
    EXPECT_EQ(service.RequestCount("GetUser"), 1);
}

// Each failure stops before a byte of the request is sent and says why.
TEST_F(Https, AServerThatCannotProveItsNameGetsNothing)
{
    TlsRelay relay(static_cast<std::uint16_t>(service.Port()), "localhost");
    TlsRelay impostor(static_cast<std::uint16_t>(service.Port()), "other.example");
    // stranger presents the same name under its own authority, so trusting only that authority
    // cannot validate relay's certificate.
    TlsRelay stranger(static_cast<std::uint16_t>(service.Port()), "localhost");
    struct Case { const char* name; std::string url; std::string caPem; const char* reason; };
    // The first four cases fail the certificate check on issuer or name; the last fails earlier,
    // while reading the CA file.
    const Case cases[] = {
        { "certificate from an unknown authority", relay.Url("localhost"), stranger.AuthorityPem(),
          "is not trusted: unable to get local issuer certificate" },
        { "test authority not in the system's trust store", relay.Url("localhost"), "",
          "is not trusted: unable to get local issuer certificate" },
        { "certificate for another host name", impostor.Url("localhost"), impostor.AuthorityPem(),
          "is not trusted: hostname mismatch" },
        { "address the certificate does not name", relay.Url("127.0.0.1"), relay.AuthorityPem(),
          "is not trusted: IP address mismatch" },
        { "CA file that is not PEM", relay.Url("localhost"), "not a certificate", "cannot read the CA file" },
    };
    for (const Case& c : cases) {
        CZizuzuzuZavurirT::String result;
        std::unique_ptr<CZizuzuzuZavurirT> proxy;
        EXPECT_EQ(CallGetUser(c.url, c.caPem, result, proxy), hresult::E_Fail) << c.name;
        EXPECT_EQ(proxy->ClientError(), SOAPCLIENT_SEND_ERROR) << c.name;
        EXPECT_NE(proxy->ErrorText().find(c.reason), std::string::npos) << c.name << ": " << proxy->ErrorText();
    }
    // No relay counts a handshake and the service gets no GetUser, so no request bytes reached the
    // service.
    EXPECT_EQ(relay.Handshakes() + impostor.Handshakes() + stranger.Handshakes(), 0);
    EXPECT_EQ(service.RequestCount("GetUser"), 0);
}
