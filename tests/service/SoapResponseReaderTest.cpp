#include "service/ServiceContract.h"
#include "service/SoapResponseReader.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

const std::string kEnvelopeStart = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

std::string Envelope(const std::string& body)
{
    return kEnvelopeStart + "<soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

struct Outcome
{
    HRESULT Result;
    ParameterRecord Record;
    std::string Error;
    int FaultCode;
};

Outcome Read(const OperationDescription& operation, const std::string& body)
{
    ParameterRecord record(operation);
    SoapResponseReader reader;
    const HRESULT hr = reader.Parse(body, operation, record);
    return Outcome { hr, std::move(record), reader.ErrorText(), reader.FaultCode() };
}

TEST(SoapResponseReader, ReadsTheTreeOperationResults)
{
    const auto outcome = Read(ZizuzuzuZavurir::kDownloadTree,
                              Envelope("<DownloadTreeResponse xmlns=\"http://tempuri.org/\"><xmlTree>&lt;Tree/&gt;</xmlTree>"
                                       "<DownloadTreeResult /></DownloadTreeResponse>"));
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    EXPECT_EQ(outcome.Record.Text(1), "<Tree/>");
    EXPECT_EQ(outcome.Record.Text(2), "") << "an empty element is an empty string, not null";
}

TEST(SoapResponseReader, MissingNullableResultStaysNull)
{
    const auto outcome = Read(ZizuzuzuZavurir::kUploadTree, Envelope("<UploadTreeResponse xmlns=\"u\"/>"));
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    EXPECT_FALSE(outcome.Record.Text(2).has_value());
}

TEST(SoapResponseReader, AcceptsAResponseElementOfAnyName)
{
    const auto outcome = Read(ZizuzuzuZavurir::kUploadTree,
                              Envelope("<SomethingElse><UploadTreeResult>ok</UploadTreeResult></SomethingElse>"));
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    EXPECT_EQ(outcome.Record.Text(2), "ok");
}

TEST(SoapResponseReader, ReadsElementsInAnyOrderWithWhiteSpaceBetween)
{
    const auto outcome = Read(ZizuzuzuZavurir::kGetUserInfo,
                              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + kEnvelopeStart
                                  + "\n  <soap:Body>\n    <GetUserInfoResponse xmlns=\"http://tempuri.org/\">\n"
                                    "      <GetUserInfoResult>r</GetUserInfoResult>\n      <inUSA> -5</inUSA>\n"
                                    "      <eMail>a@b.c</eMail>\n      <name>Ren\xC3\xA9</name>\n"
                                    "    </GetUserInfoResponse>\n  </soap:Body>\n</soap:Envelope>\n");
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    EXPECT_EQ(outcome.Record.Text(1), "Ren\xC3\xA9");
    EXPECT_EQ(outcome.Record.Text(2), "a@b.c");
    EXPECT_EQ(outcome.Record.Int(3), -5);
    EXPECT_EQ(outcome.Record.Text(4), "r");
}

TEST(SoapResponseReader, AnyPrefixForTheEnvelopeNamespaceWorks)
{
    const auto outcome = Read(ZizuzuzuZavurir::kUploadTree,
                              "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                              "<r><UploadTreeResult>x</UploadTreeResult></r></s:Body></s:Envelope>");
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    EXPECT_EQ(outcome.Record.Text(2), "x");
}

struct IntCase
{
    const char* text;
    std::int32_t value;
};

class SoapIntValue : public testing::TestWithParam<IntCase>
{
};

TEST_P(SoapIntValue, ReadsLikeAtoi)
{
    const auto outcome = Read(ZizuzuzuZavurir::kLogin,
                              Envelope("<LoginResponse><succeed>"s + GetParam().text + "</succeed></LoginResponse>"));
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    EXPECT_EQ(outcome.Record.Int(1), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, SoapIntValue,
                         testing::Values(IntCase { "12x", 12 }, IntCase { "  +7", 7 }, IntCase { "-2147483648", -2147483647 - 1 },
                                         IntCase { "x", 0 }, IntCase { "4294967297", 1 }, IntCase { "1&#x32;", 12 }));

TEST(SoapResponseReader, EscapedAndNestedDataSetGiveTheSameText)
{
    const auto escaped = Read(ZizuzuzuZavurir::kGetUser,
                              Envelope("<GetUserResponse><GetUserResult>&lt;DataSet&gt;&lt;Users&gt;&lt;ShowBanner&gt;true"
                                       "&lt;/ShowBanner&gt;&lt;/Users&gt;&lt;/DataSet&gt;</GetUserResult></GetUserResponse>"));
    const auto nested = Read(ZizuzuzuZavurir::kGetUser,
                             Envelope("<GetUserResponse><GetUserResult><DataSet><Users><ShowBanner>true</ShowBanner>"
                                      "</Users></DataSet></GetUserResult></GetUserResponse>"));
    ASSERT_EQ(escaped.Result, hresult::S_Ok) << escaped.Error;
    ASSERT_EQ(nested.Result, hresult::S_Ok) << nested.Error;
    EXPECT_EQ(escaped.Record.Text(1), "<DataSet><Users><ShowBanner>true</ShowBanner></Users></DataSet>");
    EXPECT_EQ(nested.Record.Text(1), escaped.Record.Text(1));
}

// Regression: nested markup used to be written back unescaped, so text such
// as "x &amp; y" came out as "x & y" and the result no longer parsed.
TEST(SoapResponseReader, NestedMarkupIsWrittenBackAsWellFormedXml)
{
    const auto outcome = Read(ZizuzuzuZavurir::kGetUser,
                              Envelope("<GetUserResponse><GetUserResult>a &amp; b<DataSet><a t=\"1 &lt; 2 &quot;q&quot; &amp;\">"
                                       "x &amp; y &lt;z&gt;</a><b/></DataSet></GetUserResult></GetUserResponse>"));
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    const std::string text = *outcome.Record.Text(1);
    EXPECT_EQ(text, "a &amp; b<DataSet><a t=\"1 &lt; 2 &quot;q&quot; &amp;\">x &amp; y &lt;z&gt;</a><b></b></DataSet>");
    xml::Document document;
    EXPECT_TRUE(document.LoadXml(text.substr(text.find('<')))) << document.ParseErrorReason();
}

TEST(SoapResponseReader, PlainTextStaysAsDelivered)
{
    const auto outcome = Read(ZizuzuzuZavurir::kGetUser,
                              Envelope("<GetUserResponse><GetUserResult>a &amp; b &lt;c&gt; <![CDATA[<d>]]></GetUserResult>"
                                       "</GetUserResponse>"));
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    EXPECT_EQ(outcome.Record.Text(1), "a & b <c> <d>");
}

TEST(SoapResponseReader, PrefixesBoundOutsideTheValueAreDeclaredInIt)
{
    const auto outcome = Read(ZizuzuzuZavurir::kGetUser,
                              Envelope("<GetUserResponse xmlns:d=\"urn:d\" xmlns=\"urn:default\"><GetUserResult>"
                                       "<d:DataSet d:x=\"1\"><Users xmlns:e=\"urn:e\"><e:U/></Users><d:More/></d:DataSet>"
                                       "</GetUserResult></GetUserResponse>"));
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    EXPECT_EQ(outcome.Record.Text(1), "<d:DataSet xmlns:d=\"urn:d\" d:x=\"1\"><Users xmlns:e=\"urn:e\"><e:U></e:U></Users>"
                                      "<d:More></d:More></d:DataSet>");
}

TEST(SoapResponseReader, NilLeavesANullableValueNull)
{
    const auto outcome = Read(ZizuzuzuZavurir::kGetLastUpdateData,
                              Envelope("<R><lastDate xsi:nil=\"true\"><ignored/>text</lastDate>"
                                       "<GetLastUpdateDataResult xsi:nil=\"false\">r</GetLastUpdateDataResult></R>"));
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    EXPECT_FALSE(outcome.Record.Text(1).has_value());
    EXPECT_EQ(outcome.Record.Text(2), "r");
}

TEST(SoapResponseReader, SkipsHeaderEntriesThatNeedNoUnderstanding)
{
    const auto outcome = Read(ZizuzuzuZavurir::kUploadTree,
                              kEnvelopeStart + "<soap:Header><h:Info xmlns:h=\"urn:h\" soap:mustUnderstand=\"0\"><x/></h:Info>"
                                               "<Other/></soap:Header><soap:Body><R><UploadTreeResult>y</UploadTreeResult>"
                                               "</R></soap:Body></soap:Envelope>");
    ASSERT_EQ(outcome.Result, hresult::S_Ok) << outcome.Error;
    EXPECT_EQ(outcome.Record.Text(2), "y");
}

TEST(SoapResponseReader, HeaderEntryThatMustBeUnderstoodFailsWithCode200)
{
    const auto outcome = Read(ZizuzuzuZavurir::kUploadTree,
                              kEnvelopeStart + "<soap:Header><h:Info xmlns:h=\"urn:h\" soap:mustUnderstand=\"1\"/></soap:Header>"
                                               "<soap:Body><R/></soap:Body></soap:Envelope>");
    EXPECT_EQ(outcome.Result, hresult::E_Fail);
    EXPECT_EQ(outcome.FaultCode, 200);
}

TEST(SoapResponseReader, ValuesReadBeforeAFailureAreReleased)
{
    const auto outcome = Read(ZizuzuzuZavurir::kGetUserInfo,
                              Envelope("<R><name>n</name><eMail>e</eMail><name>again</name></R>"));
    EXPECT_EQ(outcome.Result, hresult::E_Fail);
    EXPECT_FALSE(outcome.Record.Text(1).has_value());
    EXPECT_FALSE(outcome.Record.Text(2).has_value());
}

struct RejectCase
{
    const char* name;
    const OperationDescription* operation;
    std::string body;
};

class SoapResponseRejection : public testing::TestWithParam<RejectCase>
{
};

TEST_P(SoapResponseRejection, FailsTheParse)
{
    const auto outcome = Read(*GetParam().operation, GetParam().body);
    EXPECT_EQ(outcome.Result, hresult::E_Fail);
    EXPECT_FALSE(outcome.Error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SoapResponseRejection,
    testing::Values(
        RejectCase { "FaultInsteadOfResponse", &ZizuzuzuZavurir::kUploadTree,
                     Envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>x</faultstring></soap:Fault>") },
        RejectCase { "MissingInt", &ZizuzuzuZavurir::kLogin, Envelope("<LoginResponse><LoginResult/></LoginResponse>") },
        RejectCase { "EmptyIntElement", &ZizuzuzuZavurir::kLogin, Envelope("<LoginResponse><succeed/></LoginResponse>") },
        RejectCase { "EmptyIntElementWithEndTag", &ZizuzuzuZavurir::kLogin,
                     Envelope("<LoginResponse><succeed></succeed></LoginResponse>") },
        RejectCase { "NilInt", &ZizuzuzuZavurir::kLogin,
                     Envelope("<LoginResponse><succeed xsi:nil=\"1\"/></LoginResponse>") },
        RejectCase { "NilNotABoolean", &ZizuzuzuZavurir::kUploadTree,
                     Envelope("<R><UploadTreeResult xsi:nil=\"yes\"/></R>") },
        RejectCase { "ElementInsideAnInt", &ZizuzuzuZavurir::kLogin,
                     Envelope("<LoginResponse><succeed>1<x/></succeed></LoginResponse>") },
        RejectCase { "TokenFlowsOnlyIn", &ZizuzuzuZavurir::kUploadTree,
                     Envelope("<R><token>t</token><UploadTreeResult/></R>") },
        RejectCase { "UnknownElement", &ZizuzuzuZavurir::kUploadTree, Envelope("<R><Surprise/></R>") },
        RejectCase { "DuplicateElement", &ZizuzuzuZavurir::kUploadTree,
                     Envelope("<R><UploadTreeResult/><UploadTreeResult/></R>") },
        RejectCase { "SecondElementInBody", &ZizuzuzuZavurir::kUploadTree, Envelope("<R/><R/>") },
        RejectCase { "EmptyBody", &ZizuzuzuZavurir::kUploadTree, Envelope("") },
        RejectCase { "RootNotEnvelope", &ZizuzuzuZavurir::kUploadTree, "<R><UploadTreeResult/></R>" },
        RejectCase { "EnvelopeInWrongNamespace", &ZizuzuzuZavurir::kUploadTree,
                     "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><R/></soap:Body>"
                     "</soap:Envelope>" },
        RejectCase { "ForeignElementInEnvelope", &ZizuzuzuZavurir::kUploadTree,
                     kEnvelopeStart + "<Foreign/><soap:Body><R/></soap:Body></soap:Envelope>" },
        RejectCase { "BodyAsRoot", &ZizuzuzuZavurir::kUploadTree,
                     "<soap:Body xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><R/></soap:Body>" },
        RejectCase { "SecondHeader", &ZizuzuzuZavurir::kUploadTree,
                     kEnvelopeStart + "<soap:Header/><soap:Header/><soap:Body><R/></soap:Body></soap:Envelope>" },
        RejectCase { "HeaderAfterBody", &ZizuzuzuZavurir::kUploadTree,
                     kEnvelopeStart + "<soap:Body><R/></soap:Body><soap:Header/></soap:Envelope>" },
        RejectCase { "EmptyDocument", &ZizuzuzuZavurir::kUploadTree, "" },
        RejectCase { "NotWellFormed", &ZizuzuzuZavurir::kUploadTree, Envelope("<R><UploadTreeResult>x</R>") },
        RejectCase { "Html", &ZizuzuzuZavurir::kUploadTree, "<html><body>Server Error</body></html>" },
        RejectCase { "UndefinedEntity", &ZizuzuzuZavurir::kUploadTree,
                     "<!DOCTYPE e [<!ENTITY x \"boom\">]>" + Envelope("<R><UploadTreeResult>&x;</UploadTreeResult></R>") }),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

} // namespace
