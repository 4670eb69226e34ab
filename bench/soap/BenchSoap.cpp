// Speed of the SOAP writer and reader against libxml2 floors over the same
// bytes, measured in one run so the ratios compare like with like:
//   BM_WriteUploadTree / BM_EscapeFloor   (goal: at most 1.5)
//   BM_ReadDownloadTree / BM_SaxFloor     (goal: at most 1.5)
#include "service/ParameterRecord.h"
#include "service/ServiceContract.h"
#include "service/SoapRequestWriter.h"
#include "service/SoapResponseReader.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libxml/entities.h>
#include <libxml/parser.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// A bookmark tree text of about `size` bytes with markup, line breaks and
// non-ASCII letters, as UploadTree sends it.
std::string TreeText(std::size_t size)
{
    // The XML declaration and root tag count toward `size`, and the loop checks the length only
    // before each folder, so the result overshoots `size` by up to one folder with its four
    // bookmarks.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tree LastUpdate=\"2024-05-01 10:20:30\">\n";
    for (int i = 0; text.size() < size; ++i) {
        // `i` fills the last 12 hex digits of the ID, so each folder's ID differs; the names carry
        // multibyte UTF-8 letters that escaping must pass through unchanged.
        text += fmt::format("  <Folder ID=\"3F2504E0-4F89-11D3-9A0C-{:012X}\" Name=\"Caf\xC3\xA9 \xC3\xBC" "ber Stra\xC3\x9F"
                            "e {}\" Order=\"{}\">\n",
                            i, i, i);
        // Bookmark IDs use i * 4 + j, so folder 2's bookmarks get 8 to 11 and no two bookmarks in
        // the text share an ID.
        for (int j = 0; j < 4; ++j)
            text += fmt::format("    <Bookmark ID=\"6B29FC40-CA47-1067-B31D-{:012X}\" Name=\"\xC3\x86r\xC3\xB8sk\xC3\xB8"
                                "bing &amp; S\xC3\xB8nderborg \xE2\x80\x94 {}\" Link=\"http://example.org/p?a={}&amp;b=2\"/>\n",
                                i * 4 + j, j, j);
        text += "  </Folder>\n";
    }
    text += "</Tree>\n";
    return text;
}

const std::string& UploadTreeText()
{
    // Built once, on the first call: 10 << 20 is 10,485,760 bytes. main calls this before any
    // benchmark runs, so no timed loop pays for building it.
    static const std::string text = TreeText(10u << 20);
    return text;
}

// A DownloadTree response of about 50 MB whose xmlTree holds an escaped tree,
// as a server writes it (markup escaped, UTF-8 letters as they are).
const std::string& DownloadTreeResponse()
{
    static const std::string body = [] {
        const std::string tree = TreeText(41u << 20);
        // With a null document, xmlEncodeSpecialChars escapes markup characters and returns a new
        // buffer, which is freed once it has been copied into `text`.
        xmlChar* escaped = xmlEncodeSpecialChars(nullptr, reinterpret_cast<const xmlChar*>(tree.c_str()));
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>"
                           "<DownloadTreeResponse xmlns=\"http://tempuri.org/\"><xmlTree>";
        text += reinterpret_cast<const char*>(escaped);
        xmlFree(escaped);
        text += "</xmlTree><DownloadTreeResult /></DownloadTreeResponse></soap:Body></soap:Envelope>";
        return text;
    }();
    return body;
}

void BM_WriteUploadTree(benchmark::State& state)
{
    const std::string& tree = UploadTreeText();
    // Slot 0 holds the token and slot 1 the tree. Both are filled once, outside the loop, so the
    // loop times only the writer.
    ParameterRecord record(ZizuzuzuZavurir::kUploadTree);
    record.Text(0) = "bench-token";
    record.Text(1) = tree;
    std::string buffer;
    for (auto _ : state) {
        buffer.clear();
        buffer.shrink_to_fit(); // every call starts from an empty request buffer
        // A nonzero result means failure; SkipWithError marks the run as errored, and
        // RatioReporter then leaves it out of the ratio.
        if (SoapRequestWriter::WriteRequest(ZizuzuzuZavurir::kUploadTree, record, "http://tempuri.org/", buffer) != 0)
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    // Throughput is counted over the input tree, not the larger output buffer, so the write case
    // and its floor report rates over the same bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree.size()));
}

void BM_EscapeFloor(benchmark::State& state)
{
    const std::string& tree = UploadTreeText();
    for (auto _ : state) {
        xmlChar* escaped = xmlEncodeSpecialChars(nullptr, reinterpret_cast<const xmlChar*>(tree.c_str()));
        benchmark::DoNotOptimize(escaped);
        xmlFree(escaped);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree.size()));
}

void BM_ReadDownloadTree(benchmark::State& state)
{
    const std::string& body = DownloadTreeResponse();
    for (auto _ : state) {
        // The record and reader are built inside the loop, so each iteration pays for their setup
        // and teardown, as the SAX floor pays for its own parser context on every call.
        ParameterRecord record(ZizuzuzuZavurir::kDownloadTree);
        SoapResponseReader reader;
        if (reader.Parse(body, ZizuzuzuZavurir::kDownloadTree, record) != 0)
            state.SkipWithError(reader.ErrorText().c_str());
        // Reading the parsed slot 1 keeps the parse from being optimized away.
        benchmark::DoNotOptimize(record.Text(1)->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// Empty callbacks make the floor's cost libxml2's tokenizing alone, with no copying of names or
// text.
void StartElement(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int, const xmlChar**)
{
}
void EndElement(void*, const xmlChar*, const xmlChar*, const xmlChar*)
{
}
void Characters(void*, const xmlChar*, int)
{
}

void BM_SaxFloor(benchmark::State& state)
{
    const std::string& body = DownloadTreeResponse();
    xmlSAXHandler handler;
    // Zeroing leaves every other callback null, so libxml2 skips those events. XML_SAX2_MAGIC
    // makes it call the namespace-aware startElementNs and endElementNs instead of the SAX1
    // element hooks.
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = StartElement;
    handler.endElementNs = EndElement;
    handler.characters = Characters;
    for (auto _ : state) {
        // The int cast is fine here because the response is about 50 MB, far below INT_MAX.
        const int status = xmlSAXUserParseMemory(&handler, nullptr, body.data(), static_cast<int>(body.size()));
        if (status != 0)
            state.SkipWithError("SAX floor refused the document");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

BENCHMARK(BM_WriteUploadTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EscapeFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadDownloadTree)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SaxFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Prints the usual table and keeps each case's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Only plain iteration runs without errors are kept, so aggregate rows such as means are
    // skipped. A later run of the same function overwrites the earlier entry.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_Times[run.run_name.function_name] = { run.GetAdjustedRealTime(), run.GetAdjustedCPUTime() };
    }

    void PrintRatio(const std::string& name, const std::string& floor) const
    {
        const auto value = m_Times.find(name), base = m_Times.find(floor);
        // If either case was filtered out or errored, or the floor's time is not positive, nothing
        // is printed, which also avoids dividing by zero.
        if (value == m_Times.end() || base == m_Times.end() || base->second.first <= 0 || base->second.second <= 0)
            return;
        // CPU time is the steadier figure on a shared machine; both are shown.
        const double cpu = value->second.second / base->second.second;
        const double real = value->second.first / base->second.first;
        // Only the CPU ratio decides the verdict: 30 ms CPU against a 25 ms floor gives 1.20,
        // which is "met", whatever the real-time ratio says.
        std::printf("%-20s / %-15s = %.2f CPU, %.2f real (goal <= 1.50) %s\n", name.c_str(), floor.c_str(), cpu, real,
                    cpu <= 1.5 ? "met" : "MISSED");
    }

private:
    std::map<std::string, std::pair<double, double>> m_Times; // real, CPU
};

} // namespace

int main(int argc, char** argv)
{
    // The parser is initialized before the input builders first call into libxml2.
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Build the inputs before timing starts.
    std::printf("UploadTree text: %.1f MB; DownloadTree response: %.1f MB\n", UploadTreeText().size() / 1048576.0,
                DownloadTreeResponse().size() / 1048576.0);
    RatioReporter reporter;
    // The custom reporter must run the benchmarks so that it collects their times before the
    // ratios are printed.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios come last, after every benchmark has reported.
    reporter.PrintRatio("BM_WriteUploadTree", "BM_EscapeFloor");
    reporter.PrintRatio("BM_ReadDownloadTree", "BM_SaxFloor");
    benchmark::Shutdown();
    return 0;
}
