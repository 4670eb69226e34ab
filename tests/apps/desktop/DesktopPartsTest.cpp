// The desktop host's parts without a window: the search index, the status
// line, the delays between attempts and the command line.

#include "DesktopOptions.h"
#include "SearchIndex.h"
#include "SyncStatus.h"

#include "foundation/BItem.h"
#include "support/TempDataFolder.h"
#include "tree/BTree.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using desktop::Backoff;
using desktop::DesktopOptions;
using desktop::SearchIndex;
using desktop::SyncStatus;
using namespace std::chrono_literals;

// Each query is applied to `index` straight after the previous query, and to `fresh` after it is
// reset with "". The two results must match, so filtering step by step can never lose or keep
// items a new search would not.
TEST(SearchIndex, NarrowingAQueryFindsWhatAFreshSearchFinds)
{
    testing_support::TempDataFolder folder;
    auto tree = testing_support::LoadedTree(
        folder, testing_support::TreeXml(R"(<Folder ID="F" Name="Reading List"/>)",
                                         R"(<Bookmark ID="A" Name="Alpha" Link="https://alpha.example/" Description="First LETTER"/>)"
                                         R"(<Bookmark ID="B" Name="Beta" Link="https://beta.example/" ParentID="F"/>)"
                                         R"(<Bookmark ID="C" Name="Gamma &amp; Delta" Link="https://gamma.example/x?q=read"/>)"));
    SearchIndex index;
    index.Build(*tree);
    // Four entries: one folder and three bookmarks.
    ASSERT_EQ(index.Size(), 4u);
    // Filter returns positions in the index; At turns each position back into its item's name.
    auto names = [&](const std::vector<std::uint32_t>& matches) {
        std::vector<std::string> out;
        for (std::uint32_t at : matches)
            out.push_back(index.At(at).item->Name());
        return out;
    };
    struct Case
    {
        const char* query;
        std::vector<std::string> names;
    };
    // The queries do not only grow: going from "exa letter" to "READ" widens the search again.
    // Words are matched case-insensitively and every word must match. "LETTER" matches Alpha
    // through its description, "READ" matches Gamma through its link's "q=read", "ex" drops
    // Reading List, which has no link, and "&" matches the name after unescaping.
    const Case cases[] = {
        { "", { "Reading List", "Alpha", "Beta", "Gamma & Delta" } },
        { "e", { "Reading List", "Alpha", "Beta", "Gamma & Delta" } },
        { "ex", { "Alpha", "Beta", "Gamma & Delta" } },
        { "exa", { "Alpha", "Beta", "Gamma & Delta" } },
        { "exa letter", { "Alpha" } },
        { "READ", { "Reading List", "Gamma & Delta" } },
        { "read list", { "Reading List" } },
        { "&", { "Gamma & Delta" } },
        { "zzz", {} },
    };
    SearchIndex fresh;
    fresh.Build(*tree);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.query);
        EXPECT_EQ(names(index.Filter(test.query)), test.names) << "typed after the previous query";
        // Resetting with "" makes `fresh` filter from the whole index every time.
        fresh.Filter("");
        EXPECT_EQ(names(fresh.Filter(test.query)), test.names) << "typed afresh";
    }
}

TEST(SyncStatus, SaysWhereTheHostStands)
{
    struct Case
    {
        SyncStatus status;
        const char* text;
    };
    // An Offline state with nothing waiting ignores its message, "refused". The count is singular
    // for 1 and plural otherwise. Sending ignores the count. Error adds the count in parentheses
    // only when changes are waiting.
    const Case cases[] = {
        { { SyncStatus::State::InSync, 0, "", "" }, "In sync" },
        { { SyncStatus::State::Sending, 2, "", "" }, "Sending..." },
        { { SyncStatus::State::Offline, 0, "refused", "" }, "Offline: nothing waiting" },
        { { SyncStatus::State::Offline, 1, "", "" }, "Offline: 1 change waiting" },
        { { SyncStatus::State::Offline, 12, "", "" }, "Offline: 12 changes waiting" },
        { { SyncStatus::State::Error, 0, "The service refused the receipt", "" }, "Error: The service refused the receipt" },
        { { SyncStatus::State::Error, 3, "bad token", "" }, "Error: bad token (3 changes waiting)" },
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.status.Text(), test.text);
}

TEST(Backoff, DoublesUpToTheLongestAndStartsOverAfterASuccess)
{
    // Traced: 100, then 200, then 400, then 800 capped to 700, and it stays at 700.
    Backoff backoff(100ms, 700ms);
    std::vector<std::chrono::milliseconds> delays;
    for (int i = 0; i < 5; ++i)
        delays.push_back(backoff.Next());
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds> { 100ms, 200ms, 400ms, 700ms, 700ms }));
    // After Reset the next delay is back to the first one.
    backoff.Reset();
    EXPECT_EQ(backoff.Next(), 100ms);
}

TEST(DesktopOptions, ReadsTheCommandLineAndRefusesWhatItDoesNotKnow)
{
    // Parse takes the arguments without the program name.
    const DesktopOptions options = DesktopOptions::Parse(
        { "--data", "/tmp/d", "--page", "https://a/", "--title", "A", "--retry-ms", "250", "--screenshots", "/tmp/s" });
    EXPECT_EQ(options.data, "/tmp/d");
    EXPECT_EQ(options.pageLink, "https://a/");
    EXPECT_EQ(options.pageTitle, "A");
    EXPECT_EQ(options.retryMs, 250);
    EXPECT_EQ(options.shots, "/tmp/s");
    // The rejected inputs: an option with no value, a zero retry delay, a retry delay that is not
    // a number, an unknown option, and a bare word.
    for (std::vector<std::string> bad : { std::vector<std::string> { "--data" }, { "--retry-ms", "0" }, { "--retry-ms", "5x" },
                                          { "--colour", "red" }, { "stray" } })
        EXPECT_THROW(DesktopOptions::Parse(bad), std::invalid_argument) << bad.front();
}
