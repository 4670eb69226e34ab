/*
 * Drives the two BException service-error handlers with chosen HRESULTs, proxies and result
 * payloads, and checks what each throws and what it writes to Error.xml. CallHandler turns a throw
 * into a value, so one helper serves both handlers and the tests can inspect the HRException's
 * code, description, message, file and line. Failed calls come from a real proxy, either pointed
 * at a closed port or answered by a ScriptedHttpServer with a SOAP fault, so the description text
 * comes from the proxy's own client error. Each test opens a TempDataFolder first and looks for
 * Error.xml there.
 */
#include "foundation/BException.h"
#include "foundation/ExException.h"
#include "foundation/HRException.h"
#include "service/CZizuzuzuZavurirT.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using testing_support::ScriptedHttpServer;
using testing_support::TempDataFolder;

using Handler = void (*)(HRESULT, const std::string&, const std::string&, int, const std::optional<std::string>&,
                         const CZizuzuzuZavurirT&);

// Runs a handler and returns the HRException it threw, or null.
std::optional<HRException> CallHandler(Handler handler, HRESULT hr, const std::optional<std::string>& fault,
                               const CZizuzuzuZavurirT& proxy)
{
    try {
        // The message, file name and line are fixed here, so tests can compare File() with "BTree"
        // and Line() with 77 whichever handler ran.
        handler(hr, "Unable to upload the tree", "BTree", 77, fault, proxy);
    } catch (const HRException& error) {
        return error;
    }
    return std::nullopt;
}

TEST(HandleServiceError, SuccessWithAnEmptyResultReturns)
{
    TempDataFolder folder;
    CZizuzuzuZavurirT proxy;
    // An empty string and a null result both count as success with nothing to report, and neither
    // leaves an Error.xml behind.
    EXPECT_FALSE(CallHandler(&BException::HandleServiceError, hresult::S_Ok, std::string(), proxy).has_value());
    EXPECT_FALSE(CallHandler(&BException::HandleServiceError, hresult::S_Ok, std::nullopt, proxy).has_value());
    EXPECT_FALSE(folder.Exists("Error.xml"));
}

TEST(HandleServiceError, WellFormedResultTextIsAnAbortWithTheFaultLogged)
{
    TempDataFolder folder;
    CZizuzuzuZavurirT proxy;
    const auto error = CallHandler(&BException::HandleServiceError, hresult::S_Ok,
                           std::string("<ServiceException><Message>db down</Message></ServiceException>"), proxy);
    ASSERT_TRUE(error.has_value());
    // A ServiceException payload under S_Ok becomes the fixed code 0x80004004 with an empty
    // description, while the message passed in is kept.
    EXPECT_EQ(static_cast<std::uint32_t>(error->HResult()), 0x80004004u);
    EXPECT_EQ(error->Description(), "");
    EXPECT_EQ(error->Message(), "Unable to upload the tree");
    const std::string log = folder.Read("Error.xml");
    EXPECT_NE(log.find("<Code>0x80004004</Code>"), std::string::npos) << log;
    // The payload appears in the log unchanged, nested inside an InnerException element.
    EXPECT_NE(log.find("<InnerException><ServiceException><Message>db down</Message></ServiceException></InnerException>"),
              std::string::npos)
        << log;
}

TEST(HandleServiceError, PlainTextResultEndsWithTheLoggersException)
{
    TempDataFolder folder;
    CZizuzuzuZavurirT proxy;
    try {
        // A result that is not XML ends the call with an ExException from loading it into a DOM
        // instead of an HRException, and no Error.xml remains.
        BException::HandleServiceError(hresult::S_Ok, "m", "BTree", 1, std::string("not xml"), proxy);
        FAIL() << "nothing thrown";
    } catch (const ExException& error) {
        EXPECT_EQ(error.Message(), "Failed to load inner XML into DOM");
    }
    EXPECT_FALSE(folder.Exists("Error.xml"));
}

TEST(HandleServiceError, PayloadWithoutServiceExceptionIsNoError)
{
    TempDataFolder folder;
    CZizuzuzuZavurirT proxy;
    // HandleServiceError_ reacts only to a ServiceException element, so an unrelated root element
    // and the bare word in lower case both pass without a throw.
    EXPECT_FALSE(CallHandler(&BException::HandleServiceError_, hresult::S_Ok, std::string("<DataSet/>"), proxy).has_value());
    EXPECT_FALSE(CallHandler(&BException::HandleServiceError_, hresult::S_Ok, std::string("serviceexception"), proxy).has_value());
    const auto error = CallHandler(&BException::HandleServiceError_, hresult::S_Ok,
                           std::string("<ServiceException>x</ServiceException>"), proxy);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(static_cast<std::uint32_t>(error->HResult()), 0x80004004u);
}

TEST(HandleServiceError, FailedCallNamesTheClientError)
{
    TempDataFolder folder;
    // Port 1 on the loopback address has no listener, so UploadTree fails to send and the proxy
    // records SOAPCLIENT_SEND_ERROR.
    CZizuzuzuZavurirT proxy("http://127.0.0.1:1/WEBService/ZizuzuzuZavurir.asmx");
    CZizuzuzuZavurirT::String result;
    const HRESULT hr = proxy.UploadTree("t", "<T/>", result);
    ASSERT_EQ(proxy.ClientError(), SOAPCLIENT_SEND_ERROR);
    // Both handlers build the same three-line description from a failed call: a fixed sentence,
    // the client error's name, then the proxy's socket error text.
    for (Handler handler : { &BException::HandleServiceError, &BException::HandleServiceError_ }) {
        const auto error = CallHandler(handler, hr, result, proxy);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->HResult(), hresult::E_Fail);
        EXPECT_EQ(error->Description(), "Unable to connect to the Server.\nSOAP Error: SOAPCLIENT_SEND_ERROR\n"
                                        "cannot connect to 127.0.0.1:1: Connection refused");
        EXPECT_EQ(error->File(), "BTree");
        EXPECT_EQ(error->Line(), 77);
    }
}

TEST(HandleServiceError, SoapFaultIsNamed)
{
    TempDataFolder folder;
    ScriptedHttpServer server;
    // The scripted reply is a status 500 carrying a SOAP fault with a faultcode but no
    // faultstring, so the described fault ends with nothing after "soap:Client: ".
    server.Add(ScriptedHttpServer::Response(
        500, "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
             "<faultcode>soap:Client</faultcode></soap:Fault></soap:Body></soap:Envelope>"));
    CZizuzuzuZavurirT proxy(server.Url());
    CZizuzuzuZavurirT::String result;
    const HRESULT hr = proxy.GetUser("t", result);
    const auto error = CallHandler(&BException::HandleServiceError_, hr, result, proxy);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Description(), "Unable to connect to the Server.\nSOAP Error: SOAPCLIENT_SOAPFAULT\n"
                                    "SOAP fault: soap:Client: ");
}

TEST(HandleServiceError, OtherFailureCodesAreDescribedWithALineFeed)
{
    TempDataFolder folder;
    CZizuzuzuZavurirT proxy;
    // With a default proxy that made no call, a failing code such as E_OutOfMemory keeps its own
    // value, gets the GetError text plus a line feed as description, and carries the result as
    // InnerXml, which is also logged.
    const auto error = CallHandler(&BException::HandleServiceError, hresult::E_OutOfMemory, std::string("<f/>"), proxy);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->HResult(), hresult::E_OutOfMemory);
    EXPECT_EQ(error->Description(), BException::GetError(hresult::E_OutOfMemory) + "\n");
    EXPECT_EQ(error->InnerXml(), "<f/>");
    EXPECT_NE(folder.Read("Error.xml").find("<InnerException><f/></InnerException>"), std::string::npos);
}

} // namespace
