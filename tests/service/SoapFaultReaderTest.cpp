#include "service/SoapFaultReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Fault(const std::string& inner, const std::string& prefix = "soap")
{
    return "<" + prefix + ":Envelope xmlns:" + prefix + "=\"http://schemas.xmlsoap.org/soap/envelope/\"><" + prefix
        + ":Body><" + prefix + ":Fault>" + inner + "</" + prefix + ":Fault></" + prefix + ":Body></" + prefix
        + ":Envelope>";
}

TEST(SoapFaultReader, ReadsAServerFault)
{
    SoapFault fault;
    SoapFaultReader reader;
    ASSERT_EQ(reader.Parse(Fault("<faultcode>soap:Server</faultcode><faultstring>Boom &amp; more</faultstring>"
                                 "<faultactor>urn:a</faultactor><detail>d<x:e xmlns:x=\"urn:x\"><f>skipped</f></x:e>"
                                 "</detail>"),
                           fault),
              hresult::S_Ok)
        << reader.ErrorText();
    EXPECT_EQ(fault.FaultCode, 400);
    EXPECT_EQ(fault.CodeText, "soap:Server");
    EXPECT_EQ(fault.String, "Boom & more");
    EXPECT_EQ(fault.Actor, "urn:a");
    EXPECT_EQ(fault.Detail, "d");
    EXPECT_EQ(SoapFault::Message(fault.FaultCode), "SOAP Server Application Faulted");
}

struct CodeCase
{
    const char* text;
    int code;
};

class SoapFaultCode : public testing::TestWithParam<CodeCase>
{
};

TEST_P(SoapFaultCode, MatchesTheLocalPart)
{
    SoapFault fault;
    SoapFaultReader reader;
    ASSERT_EQ(reader.Parse(Fault(std::string("<faultstring>s</faultstring><faultcode> s:") + GetParam().text
                                     + " </faultcode>",
                                 "s"),
                           fault),
              hresult::S_Ok)
        << reader.ErrorText();
    EXPECT_EQ(fault.FaultCode, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Codes, SoapFaultCode,
                         testing::Values(CodeCase { "VersionMismatch", 100 }, CodeCase { "MustUnderstand", 200 },
                                         CodeCase { "Client", 300 }, CodeCase { "Server", 400 },
                                         CodeCase { "Server.Database", 0 }));

struct FaultRejectCase
{
    const char* name;
    std::string body;
};

class SoapFaultRejection : public testing::TestWithParam<FaultRejectCase>
{
};

TEST_P(SoapFaultRejection, FailsTheParse)
{
    SoapFault fault;
    SoapFaultReader reader;
    EXPECT_EQ(reader.Parse(GetParam().body, fault), hresult::E_Fail);
    EXPECT_FALSE(reader.ErrorText().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SoapFaultRejection,
    testing::Values(
        FaultRejectCase { "UndeclaredPrefix", Fault("<faultcode>soapx:Server</faultcode>") },
        FaultRejectCase { "PrefixOfAnotherNamespace",
                          Fault("<faultcode xmlns:q=\"urn:q\">q:Server</faultcode>") },
        FaultRejectCase { "NoPrefix", Fault("<faultcode>Server</faultcode>") },
        FaultRejectCase { "SecondFaultCode",
                          Fault("<faultcode>soap:Server</faultcode><faultcode>soap:Client</faultcode>") },
        FaultRejectCase { "SecondFaultString", Fault("<faultstring>a</faultstring><faultstring>b</faultstring>") },
        FaultRejectCase { "UnknownElementInFault", Fault("<surprise/>") },
        FaultRejectCase { "FaultOutsideTheEnvelopeNamespace",
                          "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><Fault/>"
                          "</soap:Body></soap:Envelope>" },
        FaultRejectCase { "BodyFirst", "<soap:Body xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Envelope/>"
                                       "</soap:Body>" },
        FaultRejectCase { "NotXml", "<html><p>Internal Server Error</html>" },
        FaultRejectCase { "Empty", "" }),
    [](const testing::TestParamInfo<FaultRejectCase>& info) { return std::string(info.param.name); });

TEST(SoapFaultReader, EnvelopeWithoutFaultReadsAsAnEmptyFault)
{
    SoapFault fault;
    SoapFaultReader reader;
    ASSERT_EQ(reader.Parse("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                           "<soap:Body/></soap:Envelope>",
                           fault),
              hresult::S_Ok);
    EXPECT_EQ(fault.FaultCode, 0);
}

} // namespace
