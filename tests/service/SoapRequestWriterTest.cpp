#include "service/ParameterRecord.h"
#include "service/ServiceContract.h"
#include "service/SoapRequestWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr std::string_view kNs = "http://tempuri.org/";

std::string Escaped(std::string_view text, bool attribute = false)
{
    std::string out;
    SoapRequestWriter::AppendEscaped(out, text, attribute);
    EXPECT_EQ(out.size(), SoapRequestWriter::EscapedLength(text, attribute)) << "counting pass disagrees";
    return out;
}

std::string Envelope(std::string_view inner)
{
    return std::string(SoapRequestWriter::kEnvelopeStart) + "<soap:Body>" + std::string(inner)
        + "</soap:Body></soap:Envelope>";
}

TEST(SoapRequestWriter, EnvelopeStartTagIsTheFixed227Bytes)
{
    EXPECT_EQ(SoapRequestWriter::kEnvelopeStart.size(), 227u);
    EXPECT_EQ(SoapRequestWriter::kEnvelopeStart,
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">");
}

struct EscapeCase
{
    const char* name;
    std::string input;
    std::string expected;
};

class SoapEscaping : public testing::TestWithParam<EscapeCase>
{
};

TEST_P(SoapEscaping, WritesOnlyAsciiWithReferences)
{
    EXPECT_EQ(Escaped(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoapEscaping,
    testing::Values(EscapeCase { "Markup", "a&b<c>d", "a&amp;b&lt;c&gt;d" },
                    EscapeCase { "QuotesInContentStay", "say \"hi\" it's", "say \"hi\" it's" },
                    EscapeCase { "TabCrLf", "a\tb\rc\nd", "a&#x0009;b&#x000D;c&#x000A;d" },
                    EscapeCase { "Latin", "caf\xC3\xA9", "caf&#x00E9;" },
                    EscapeCase { "Euro", "\xE2\x82\xAC", "&#x20AC;" },
                    EscapeCase { "AboveBmpGetsSixDigits", "\xF0\x9F\x98\x80", "&#x01F600;" },
                    EscapeCase { "LastPlane", "\xF4\x8F\xBF\xBF", "&#x10FFFF;" },
                    EscapeCase { "DeleteAndNul", std::string("\x7F\0x", 3), "&#x007F;&#x0000;x" },
                    EscapeCase { "Empty", "", "" },
                    EscapeCase { "InvalidByteBecomesReplacement", "a\xFFz", "a&#xFFFD;z" },
                    EscapeCase { "TruncatedSequenceKeepsNextCharacter", "\xE2\x82" "A", "&#xFFFD;A" },
                    EscapeCase { "TruncatedAtEnd", "x\xF0\x9F\x98", "x&#xFFFD;" },
                    EscapeCase { "EncodedSurrogateIsNotText", "\xED\xA0\xBD", "&#xFFFD;&#xFFFD;&#xFFFD;" },
                    EscapeCase { "OverlongSlash", "\xC0\xAF", "&#xFFFD;&#xFFFD;" },
                    EscapeCase { "LoneContinuationByte", "\x80", "&#xFFFD;" },
                    EscapeCase { "AboveUnicodeRange", "\xF4\x90\x80\x80", "&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;" }),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(SoapRequestWriter, LongTextEscapesAsItsPiecesDo)
{
    // Long texts are escaped in blocks; no block edge may split a character,
    // so the result equals escaping the text in pieces cut before ASCII bytes.
    const std::string pieces[] = { "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x82", "&<>\n", "plain text " };
    std::string text;
    for (std::size_t i = 0; text.size() < 100000; ++i)
        text += pieces[(i * 7 + i / 3) % std::size(pieces)];
    for (std::size_t shift = 0; shift < 5; ++shift) {
        const std::string shifted = std::string(shift, 'a') + text;
        std::string whole;
        SoapRequestWriter::AppendEscaped(whole, shifted);
        EXPECT_EQ(whole.size(), SoapRequestWriter::EscapedLength(shifted));
        std::string byPieces;
        std::size_t start = 0;
        while (start < shifted.size()) {
            std::size_t end = std::min(start + 300, shifted.size());
            while (end < shifted.size() && static_cast<unsigned char>(shifted[end]) >= 0x80)
                ++end;
            SoapRequestWriter::AppendEscaped(byPieces, std::string_view(shifted).substr(start, end - start));
            start = end;
        }
        EXPECT_EQ(whole, byPieces) << "shift " << shift;
    }
}

TEST(SoapRequestWriter, CutSequenceAtABlockEdgeStaysOneReplacement)
{
    const std::string text = std::string(16383, 'a') + "\xE2\x82" "A" + std::string(20000, 'b') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(Escaped(text), std::string(16383, 'a') + "&#xFFFD;A" + std::string(20000, 'b') + "&#x01F600;");
}

TEST(SoapRequestWriter, AttributeEscapingAlsoQuotesQuotes)
{
    EXPECT_EQ(Escaped("a\"b'c&", true), "a&quot;b&apos;c&amp;");
}

TEST(SoapRequestWriter, GetLastUpdateDataWithNullDateSendsNil)
{
    ParameterRecord record(ZizuzuzuZavurir::kGetLastUpdateData);
    record.Text(0) = "T&<";
    std::string buffer;
    ASSERT_EQ(SoapRequestWriter::WriteRequest(ZizuzuzuZavurir::kGetLastUpdateData, record, kNs, buffer), hresult::S_Ok);
    EXPECT_EQ(buffer, Envelope("<GetLastUpdateData xmlns=\"http://tempuri.org/\"><token>T&amp;&lt;</token>"
                               "<lastDate xsi:nil=\"1\"/></GetLastUpdateData>"));
}

TEST(SoapRequestWriter, EmptyTokenIsAnEmptyElementNotNil)
{
    ParameterRecord record(ZizuzuzuZavurir::kGetUser);
    record.Text(0) = "";
    std::string buffer;
    ASSERT_EQ(SoapRequestWriter::WriteRequest(ZizuzuzuZavurir::kGetUser, record, kNs, buffer), hresult::S_Ok);
    EXPECT_EQ(buffer, Envelope("<GetUser xmlns=\"http://tempuri.org/\"><token></token></GetUser>"));
}

TEST(SoapRequestWriter, NullTokenIsNil)
{
    ParameterRecord record(ZizuzuzuZavurir::kGetUser);
    std::string buffer;
    ASSERT_EQ(SoapRequestWriter::WriteRequest(ZizuzuzuZavurir::kGetUser, record, kNs, buffer), hresult::S_Ok);
    EXPECT_EQ(buffer, Envelope("<GetUser xmlns=\"http://tempuri.org/\"><token xsi:nil=\"1\"/></GetUser>"));
}

TEST(SoapRequestWriter, UploadTreeEscapesTheTreeAndSkipsTheResult)
{
    ParameterRecord record(ZizuzuzuZavurir::kUploadTree);
    record.Text(0) = "tok";
    record.Text(1) = "<Tree a=\"1\">\n<F N=\"Caf\xC3\xA9 &amp;\"/></Tree>";
    record.Text(2) = "ignored: out only";
    std::string buffer;
    ASSERT_EQ(SoapRequestWriter::WriteRequest(ZizuzuzuZavurir::kUploadTree, record, kNs, buffer), hresult::S_Ok);
    EXPECT_EQ(buffer, Envelope("<UploadTree xmlns=\"http://tempuri.org/\"><token>tok</token>"
                               "<xmlTree>&lt;Tree a=\"1\"&gt;&#x000A;&lt;F N=\"Caf&#x00E9; &amp;amp;\"/&gt;&lt;/Tree&gt;"
                               "</xmlTree></UploadTree>"));
}

TEST(SoapRequestWriter, IntParametersAreSignedDecimal)
{
    ParameterRecord record(ZizuzuzuZavurir::kGetUserInfo);
    record.Text(0) = "t";
    record.Text(1) = "N";
    record.Int(3) = -2147483647 - 1;
    std::string buffer;
    ASSERT_EQ(SoapRequestWriter::WriteRequest(ZizuzuzuZavurir::kGetUserInfo, record, kNs, buffer), hresult::S_Ok);
    EXPECT_EQ(buffer, Envelope("<GetUserInfo xmlns=\"http://tempuri.org/\"><token>t</token><name>N</name>"
                               "<eMail xsi:nil=\"1\"/><inUSA>-2147483648</inUSA></GetUserInfo>"));
}

TEST(SoapRequestWriter, NamespaceIsEscapedAsAnAttributeValue)
{
    ParameterRecord record(ZizuzuzuZavurir::kCreateUser);
    record.Text(0) = "t";
    std::string buffer;
    ASSERT_EQ(SoapRequestWriter::WriteRequest(ZizuzuzuZavurir::kCreateUser, record, "urn:a\"b", buffer), hresult::S_Ok);
    EXPECT_EQ(buffer, Envelope("<CreateUser xmlns=\"urn:a&quot;b\"><token>t</token></CreateUser>"));
}

TEST(SoapRequestWriter, SlotOfTheWrongKindFailsWithInvalidArg)
{
    ParameterRecord record(ZizuzuzuZavurir::kLogin);
    record[1] = std::optional<std::string>("1");
    std::string buffer;
    EXPECT_EQ(SoapRequestWriter::WriteRequest(ZizuzuzuZavurir::kLogin, record, kNs, buffer), hresult::E_InvalidArg);
}

TEST(SoapRequestWriter, ErrorAndUserTypeCodesFail)
{
    for (XsdType type : { XsdType::Error, XsdType::Unknown, XsdType::UserBase }) {
        const ParameterDescription parameters[] = { { "v", NameHash("v"), type, parameter_flags::In, 0 } };
        const OperationDescription operation { "Op", "OpResponse", NameHash("Op"), parameters,
                                               operation_flags::Document | operation_flags::Literal
                                                   | operation_flags::Wrapped };
        ParameterRecord record(operation);
        std::string buffer;
        EXPECT_EQ(SoapRequestWriter::WriteRequest(operation, record, kNs, buffer), hresult::E_Fail);
    }
}

struct ValueCase
{
    const char* name;
    XsdType type;
    SoapValue value;
    std::string expected;
};

class SoapValueEncoding : public testing::TestWithParam<ValueCase>
{
};

TEST_P(SoapValueEncoding, WritesTheTypesText)
{
    const ParameterDescription parameters[] = { { "v", NameHash("v"), GetParam().type, parameter_flags::In, 0 } };
    const OperationDescription operation { "Op", "OpResponse", NameHash("Op"), parameters,
                                           operation_flags::Document | operation_flags::Literal
                                               | operation_flags::Wrapped };
    ParameterRecord record(operation);
    record[0] = GetParam().value;
    std::string buffer;
    ASSERT_EQ(SoapRequestWriter::WriteRequest(operation, record, kNs, buffer), hresult::S_Ok);
    EXPECT_EQ(buffer, Envelope("<Op xmlns=\"http://tempuri.org/\">" + GetParam().expected + "</Op>"));
}

std::string Zeros(std::size_t n)
{
    return std::string(n, '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoapValueEncoding,
    testing::Values(
        ValueCase { "BooleanTrue", XsdType::Boolean, true, "<v>true</v>" },
        ValueCase { "BooleanFalse", XsdType::Boolean, false, "<v>false</v>" },
        ValueCase { "DoubleWhole", XsdType::Double, 5.0, "<v>5</v>" },
        ValueCase { "DoubleHalf", XsdType::Double, -0.5, "<v>-0.5</v>" },
        ValueCase { "DoubleNegativeZero", XsdType::Double, -0.0, "<v>-0</v>" },
        ValueCase { "DoubleNaN", XsdType::Double, std::numeric_limits<double>::quiet_NaN(), "<v>NaN</v>" },
        ValueCase { "DoubleInfinity", XsdType::Double, std::numeric_limits<double>::infinity(), "<v>INF</v>" },
        ValueCase { "DoubleMinusInfinity", XsdType::Double, -std::numeric_limits<double>::infinity(), "<v>-INF</v>" },
        ValueCase { "FloatExactValue", XsdType::Float, 0.25, "<v>0.25</v>" },
        ValueCase { "Short", XsdType::Short, std::int32_t { -7 }, "<v>-7</v>" },
        ValueCase { "UnsignedByteStaysUnsigned", XsdType::UnsignedByte, std::uint64_t { 200 }, "<v>200</v>" },
        ValueCase { "Long", XsdType::Long, std::int64_t { -9000000000 }, "<v>-9000000000</v>" },
        ValueCase { "UnsignedLong", XsdType::UnsignedLong, std::uint64_t { 18446744073709551615u },
                    "<v>18446744073709551615</v>" },
        ValueCase { "HexBinary", XsdType::HexBinary, std::optional<std::string>("\x01\xAB\xFF"), "<v>01ABFF</v>" },
        ValueCase { "NullBinaryIsNil", XsdType::Base64Binary, std::optional<std::string>(), "<v xsi:nil=\"1\"/>" },
        ValueCase { "Base64Empty", XsdType::Base64Binary, std::optional<std::string>(""), "<v></v>" },
        ValueCase { "Base64OneByte", XsdType::Base64Binary, std::optional<std::string>("M"), "<v>TQ==</v>" },
        ValueCase { "Base64TwoBytes", XsdType::Base64Binary, std::optional<std::string>("Ma"), "<v>TWE=</v>" },
        ValueCase { "Base64TwoGroupsNoLineBreak", XsdType::Base64Binary, std::optional<std::string>("Man Ma"),
                    "<v>TWFuIE1h</v>" },
        ValueCase { "Base64FiftySevenBytesIsOneFullLine", XsdType::Base64Binary, std::optional<std::string>(Zeros(57)),
                    "<v>" + std::string(76, 'A') + "\r\n</v>" },
        ValueCase { "Base64FiftyEightBytesAddsAPaddedGroup", XsdType::Base64Binary,
                    std::optional<std::string>(Zeros(58)), "<v>" + std::string(76, 'A') + "\r\nAA==</v>" },
        ValueCase { "Base64SixtyBytesLastLineHasNoBreak", XsdType::Base64Binary,
                    std::optional<std::string>(Zeros(60)), "<v>" + std::string(76, 'A') + "\r\nAAAA</v>" },
        ValueCase { "Base64TwoFullLines", XsdType::Base64Binary, std::optional<std::string>(Zeros(114)),
                    "<v>" + std::string(76, 'A') + "\r\n" + std::string(76, 'A') + "\r\n</v>" },
        ValueCase { "DateIsWrittenAsText", XsdType::DateTime, std::optional<std::string>("2024-01-02 <x>"),
                    "<v>2024-01-02 &lt;x&gt;</v>" }),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(ServiceContract, HasTheFourteenOperationsWithHashedNames)
{
    ASSERT_EQ(ZizuzuzuZavurir::Operations().size(), 14u);
    for (const OperationDescription* operation : ZizuzuzuZavurir::Operations()) {
        EXPECT_EQ(operation->Hash, NameHash(operation->Name));
        EXPECT_EQ(operation->ResponseName, std::string(operation->Name) + "Response");
        EXPECT_EQ(operation->Parameters.front().Name, "token");
        EXPECT_EQ(operation->Parameters.back().Name, std::string(operation->Name) + "Result");
        EXPECT_EQ(ZizuzuzuZavurir::FindOperation(operation->Name), operation);
        for (const ParameterDescription& parameter : operation->Parameters) {
            EXPECT_EQ(parameter.Hash, NameHash(parameter.Name));
            EXPECT_EQ(parameter.IsNullable(), parameter.Type == XsdType::String) << parameter.Name;
        }
    }
    EXPECT_EQ(ZizuzuzuZavurir::kGetUserInfo.OutputCount(), 4u);
    EXPECT_EQ(ZizuzuzuZavurir::kUploadTree.OutputCount(), 1u);
    EXPECT_EQ(ZizuzuzuZavurir::FindOperation("Nope"), nullptr);
}

} // namespace
