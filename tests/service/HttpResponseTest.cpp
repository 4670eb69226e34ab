/*
 * Feeds raw response text to HttpResponse::ReadFrom through a MemoryStream and checks the Result,
 * status code, body and parsed headers. The table covers each framing (length, chunked, until end
 * of stream), interim answers and each failure Result. StatusCode is -1 until a status line is
 * parsed and keeps its value when headers or body fail later, while Body is checked only on
 * Success. The single tests cover header lookup, trailers, authentication schemes and what an
 * interim answer leaves behind.
 */
#include "MemoryStream.h"
#include "service/HttpResponse.h"

#include <gtest/gtest.h>

namespace {

using Result = HttpResponse::Result;

struct ResponseCase
{
    const char* name;
    std::string input;
    Result result;
    int status;
    std::string body;
};

class HttpResponseParsing : public testing::TestWithParam<ResponseCase>
{
};

// Each case is read once in one piece and once a byte at a time, so no
// boundary inside the stream changes the outcome.
TEST_P(HttpResponseParsing, GivesTheResultStatusAndBody)
{
    // 1 << 20 exceeds every input here, so that pass hands over the whole text at once.
    for (std::size_t piece : { std::size_t { 1 << 20 }, std::size_t { 1 } }) {
        MemoryStream stream(GetParam().input, piece);
        HttpResponse response;
        EXPECT_EQ(response.ReadFrom(stream), GetParam().result) << "piece " << piece;
        EXPECT_EQ(response.StatusCode(), GetParam().status) << "piece " << piece;
        if (GetParam().result == Result::Success) {
            EXPECT_EQ(response.Body(), GetParam().body) << "piece " << piece;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpResponseParsing,
    testing::Values(
        ResponseCase { "ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", Result::Success, 200,
                       "hello" },
        ResponseCase { "LowerCaseContentLength", "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabcdef",
                       Result::Success, 200, "abc" },
        ResponseCase { "ProtocolWordIsNotChecked", "XYZ 204 No\r\nContent-Length: 0\r\n\r\n", Result::Success, 204, "" },
        ResponseCase { "Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5;x=y\r\npedia\r\n0\r\n\r\n",
                       Result::Success, 200, "Wikipedia" },
        ResponseCase { "ChunkedUpperCaseHex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
                       Result::Success, 200, "0123456789" },
        ResponseCase { "CapitalChunkedIsNotChunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
                       Result::Success, 200, "1\r\nx\r\n0\r\n\r\n" },
        ResponseCase { "UntilClose", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<a/>\r\n", Result::Success, 200, "<a/>\r\n" },
        ResponseCase { "ContinueThenOk", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                       Result::Success, 200, "ok" },
        ResponseCase { "EmptyInput", "", Result::HeadersIncomplete, -1, "" },
        ResponseCase { "HeadersCutShort", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", Result::HeadersIncomplete, -1, "" },
        ResponseCase { "NoStatusNumber", "HTTP/1.1 OK\r\n\r\n", Result::NoStatus, -1, "" },
        ResponseCase { "StatusLineWithoutBlank", "HTTP/1.1\r\n\r\n", Result::NoStatus, -1, "" },
        ResponseCase { "StatusTooLong", "HTTP/1.1 2000 OK\r\n\r\n", Result::NoStatus, -1, "" },
        ResponseCase { "StatusTooSmall", "HTTP/1.1 99 OK\r\n\r\n", Result::NoStatus, -1, "" },
        ResponseCase { "HeaderWithoutColon", "HTTP/1.1 200 OK\r\nBroken header\r\n\r\n", Result::BadHeaders, 200, "" },
        ResponseCase { "HeaderWithoutName", "HTTP/1.1 200 OK\r\n: value\r\n\r\n", Result::BadHeaders, 200, "" },
        ResponseCase { "ContentLengthNotANumber", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\nab", Result::BadHeaders, 200, "" },
        ResponseCase { "BodyCutShort", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", Result::BodyFailed, 200, "" },
        ResponseCase { "ChunkCutShort", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
                       Result::ChunkedBodyFailed, 200, "" },
        ResponseCase { "ChunkWithoutLineEnd", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n",
                       Result::ChunkedBodyFailed, 200, "" },
        ResponseCase { "ChunkSizeNotHex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                       Result::ChunkedBodyFailed, 200, "" },
        ResponseCase { "ChunkSizeTooLarge", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n",
                       Result::ChunkedBodyFailed, 200, "" },
        ResponseCase { "ChunkedWithoutLastChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n",
                       Result::ChunkedBodyFailed, 200, "" }),
    [](const testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

TEST(HttpResponse, RepeatedHeadersAreJoinedWithCommas)
{
    MemoryStream stream("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Other: 1\r\nset-cookie:  b=2 \r\nContent-Length: 0\r\n\r\n");
    HttpResponse response;
    ASSERT_EQ(response.ReadFrom(stream), Result::Success);
    // Lookup ignores case in the name, values are trimmed of spaces, and repeats join with a bare
    // comma in arrival order: "a=1" then " b=2 " gives "a=1,b=2".
    EXPECT_EQ(response.Headers().Find("SET-COOKIE"), "a=1,b=2");
    EXPECT_EQ(response.Headers().Find("x-other"), "1");
    EXPECT_FALSE(response.Headers().Find("Missing").has_value());
}

TEST(HttpResponse, AnnouncedTrailersJoinTheHeaders)
{
    MemoryStream stream("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\n\r\n"
                        "2\r\nab\r\n0\r\nX-Sum: 42\r\n\r\n");
    HttpResponse response;
    ASSERT_EQ(response.ReadFrom(stream), Result::Success);
    EXPECT_EQ(response.Body(), "ab");
    // A trailer named in the Trailer header is added to the headers after the last chunk.
    EXPECT_EQ(response.Headers().Find("x-sum"), "42");
}

TEST(HttpResponse, UnannouncedTrailersAreSkipped)
{
    MemoryStream stream("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nX-Sum: 42\r\n\r\n");
    HttpResponse response;
    ASSERT_EQ(response.ReadFrom(stream), Result::Success);
    EXPECT_EQ(response.Body(), "ab");
    // Without a Trailer header naming it, the same trailer line is read past but not stored.
    EXPECT_FALSE(response.Headers().Find("x-sum").has_value());
}

TEST(HttpResponse, CollectsOfferedAuthenticationSchemes)
{
    MemoryStream stream("HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"x\"\r\nWWW-Authenticate: NTLM\r\n"
                        "Proxy-Authenticate: Digest a=b\r\nContent-Length: 0\r\n\r\n");
    HttpResponse response;
    ASSERT_EQ(response.ReadFrom(stream), Result::Success);
    // The first word of each WWW-Authenticate and Proxy-Authenticate value is collected in arrival
    // order, with its parameters dropped.
    EXPECT_EQ(response.AuthSchemes(), (std::vector<std::string> { "Basic", "NTLM", "Digest" }));
}

TEST(HttpResponse, InterimResponseLeavesNoHeadersBehind)
{
    MemoryStream stream("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    HttpResponse response;
    ASSERT_EQ(response.ReadFrom(stream), Result::Success);
    EXPECT_FALSE(response.Headers().Find("X-Interim").has_value());
    // HeaderBlock holds the raw head of the final answer, blank line included, with the interim
    // head discarded.
    EXPECT_EQ(response.HeaderBlock(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
}

} // namespace
