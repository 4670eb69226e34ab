/*
 * Tests the exception family and its error log. Throw and SaveLog append an AppException entry to
 * Error.xml in the data folder, with children in a fixed order, a Code only for HRException, and
 * an InnerException holding parsed inner XML. A damaged log is kept aside, a log past
 * detail::kErrorLogRotateBytes is rotated whole, and concurrent SaveLog calls all land.
 * ReportError sends formatted text through the message box handler, which ShownMessages replaces
 * for the test. GetError, GetSOAPError and OneLine turn codes and fields into text.
 */
#include "foundation/BConfigException.h"
#include "foundation/BException.h"
#include "foundation/ErrorLog.h"
#include "foundation/ExException.h"
#include "foundation/HRException.h"
#include "platform/MessageBox.h"
#include "support/TempDataFolder.h"
#include "xml/Document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

using testing_support::TempDataFolder;

namespace {

// Captures what would be shown in a message box for the test's lifetime.
class ShownMessages
{
public:
    // Records each shown text and icon in order, and keeps the previous handler for the destructor
    // to restore so later tests get it back.
    ShownMessages()
    {
        m_Previous = platform::SetMessageBoxHandler([this](const std::string& text, platform::MessageIcon icon) {
            texts.push_back(text);
            icons.push_back(icon);
        });
    }
    ~ShownMessages() { platform::SetMessageBoxHandler(m_Previous); }

    std::vector<std::string> texts;
    std::vector<platform::MessageIcon> icons;

private:
    platform::MessageBoxHandler m_Previous;
};

// The log with every Time attribute blanked, so entries compare as text.
std::string LogWithoutTimes(const TempDataFolder& folder)
{
    // Time changes on every run, so each value is blanked before comparing whole entries.
    return std::regex_replace(folder.Read("Error.xml"), std::regex("Time=\"[^\"]*\""), "Time=\"\"");
}

} // namespace

TEST(ErrorLog, TheFirstThrownExceptionCreatesTheLogWithOneEntry)
{
    TempDataFolder folder;
    try {
        // Throw writes the log entry before throwing, so the log exists once the catch runs.
        BException("Something failed", "BTree", 42, "more detail").Throw();
        FAIL() << "Throw returned";
    } catch (const BException& caught) {
        EXPECT_EQ(caught.Message(), "Something failed");
    }
    // A plain BException entry has no Code element.
    EXPECT_EQ(LogWithoutTimes(folder),
              "<Log><AppException Time=\"\"><Message>Something failed</Message><Description>more detail</Description>"
              "<Location><File>BTree</File><Line>42</Line></Location></AppException></Log>\n");
}

TEST(ErrorLog, HRExceptionLogsItsCodeAndIsThrownAsItself)
{
    TempDataFolder folder;
    // Throw rethrows the dynamic type, and Code is written as 0x plus 8 uppercase hex digits.
    EXPECT_THROW(HRException("Unable to save x", "BTree", 7, "desc", hresult::E_Fail).Throw(), HRException);
    EXPECT_EQ(LogWithoutTimes(folder),
              "<Log><AppException Time=\"\"><Message>Unable to save x</Message><Description>desc</Description>"
              "<Code>0x80004005</Code><Location><File>BTree</File><Line>7</Line></Location></AppException></Log>\n");
}

TEST(ErrorLog, EntriesAreAppendedOldestFirstAndEmptyValuesLeaveEmptyElements)
{
    TempDataFolder folder;
    // SaveLog writes an entry without throwing.
    BException("first", "A", 1, "").SaveLog();
    BException("second", "B", 2, "").SaveLog();
    xml::Document log;
    ASSERT_TRUE(log.Load(folder.File("Error.xml")));
    auto messages = log.SelectNodes("/Log/AppException/Message");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Text(), "first");
    EXPECT_EQ(messages[1].Text(), "second");
    // An empty description still writes its element, in self-closing form.
    EXPECT_EQ(log.SelectSingleNode("/Log/AppException/Description").Xml(), "<Description/>");
}

TEST(ErrorLog, TheTimeStampIsMonthDayYearAndClock)
{
    TempDataFolder folder;
    BException ex("m", "f", 1, "");
    // The format is two-digit month and day, four-digit year, then 24-hour clock with seconds.
    EXPECT_TRUE(std::regex_match(ex.Time(), std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d)"))) << ex.Time();
}

TEST(ErrorLog, InnerXmlIsLoggedAsTheChildOfInnerException)
{
    TempDataFolder folder;
    HRException ex("Unable to download tree", "BTree", 3, "", hresult::E_Abort);
    // The inner XML is parsed and stored as an element, so its entity reads back as "bad & worse".
    ex.InnerXml("<soap:Fault xmlns:soap=\"urn:x\"><faultstring>bad &amp; worse</faultstring></soap:Fault>");
    EXPECT_THROW(ex.Throw(), HRException);
    xml::Document log;
    ASSERT_TRUE(log.Load(folder.File("Error.xml")));
    EXPECT_EQ(log.SelectSingleNode("/Log/AppException/InnerException/*/faultstring").Text(), "bad & worse");
    // Children of the entry in their fixed order.
    std::vector<std::string> names;
    for (auto& child : log.SelectSingleNode("/Log/AppException").ChildElements())
        names.push_back(child.Name());
    EXPECT_EQ(names, (std::vector<std::string> { "Message", "Description", "Code", "Location", "InnerException" }));
}

TEST(ErrorLog, MalformedInnerXmlRaisesTheLoggersExceptionAndLogsNothing)
{
    TempDataFolder folder;
    HRException ex("Unable to send", "BTree", 3, "", hresult::E_Abort);
    ex.InnerXml("plain text, not XML");
    // Inner XML that does not parse makes the logger raise ExException instead of the HRException,
    // and nothing is written to the log.
    try {
        ex.Throw();
        FAIL() << "Throw returned";
    } catch (const ExException& loggerFailure) {
        EXPECT_EQ(loggerFailure.Message(), "Failed to load inner XML into DOM");
    }
    EXPECT_FALSE(folder.Exists("Error.xml"));
}

// The files of the data folder whose names start with `prefix`, sorted.
static std::vector<std::string> FilesStartingWith(const TempDataFolder& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.path().filename().string().starts_with(prefix))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Regression: a log that cannot be read used to be replaced, losing its
// entries, and a second damage overwrote the first kept copy.
TEST(ErrorLog, EveryDamagedLogIsKeptAsideAndANewLogStarted)
{
    // Each damaged log is kept under its own "Error.xml.damaged-" name. The contents are compared
    // as a set because the sorted names need not follow write order.
    TempDataFolder folder;
    folder.Write("Error.xml", "<Log><AppException>cut off");
    BException("after damage", "A", 1, "").SaveLog();
    folder.Write("Error.xml", "<Log><AppException>cut off again");
    BException("after the second damage", "A", 2, "").SaveLog();

    const auto kept = FilesStartingWith(folder, "Error.xml.damaged-");
    ASSERT_EQ(kept.size(), 2u);
    std::set<std::string> contents { folder.Read(kept[0]), folder.Read(kept[1]) };
    EXPECT_EQ(contents, (std::set<std::string> { "<Log><AppException>cut off", "<Log><AppException>cut off again" }));
    EXPECT_NE(folder.Read("Error.xml").find("after the second damage"), std::string::npos);
}

// Regression: a 23 MB log made every logged error take most of a second and
// hundreds of MB; a full log now goes aside whole and nothing is dropped.
TEST(ErrorLog, AFullLogIsRotatedToANumberedFileWithEveryEntryKept)
{
    TempDataFolder folder;
    // The log is grown with whole entries until it reaches at least the rotation size.
    std::string full = "<Log>";
    while (full.size() < detail::kErrorLogRotateBytes)
        full += "<AppException><Message>old entry</Message></AppException>";
    full += "</Log>";
    // Two rounds need two distinct rotated names, and each rotated file is byte-identical to the
    // full log.
    for (int round = 0; round < 2; ++round) {
        folder.Write("Error.xml", full);
        BException("fresh " + std::to_string(round), "A", 1, "").SaveLog();
        xml::Document log;
        ASSERT_TRUE(log.Load(folder.File("Error.xml")));
        EXPECT_EQ(log.SelectNodes("/Log/AppException").size(), 1u) << "a fresh log holds the new entry";
    }
    const auto rotated = FilesStartingWith(folder, "Error.xml.rotated-");
    ASSERT_EQ(rotated.size(), 2u);
    for (const auto& name : rotated)
        EXPECT_EQ(folder.Read(name), full) << name;
}

// Regression: two exceptions alive at once used to overwrite each other's entry.
TEST(ErrorLog, ExceptionsLoggedFromManyThreadsAllLand)
{
    // All 8 exceptions exist before any thread logs, and all 8 entries must land, so concurrent
    // appends are serialized.
    TempDataFolder folder;
    std::vector<BException> pending;
    for (int i = 0; i < 8; ++i)
        pending.emplace_back("entry " + std::to_string(i), "T", i, "");
    std::vector<std::thread> threads;
    for (auto& ex : pending)
        threads.emplace_back([&ex] { ex.SaveLog(); });
    for (auto& t : threads)
        t.join();
    xml::Document log;
    ASSERT_TRUE(log.Load(folder.File("Error.xml")));
    EXPECT_EQ(log.SelectNodes("/Log/AppException").size(), 8u);
}

TEST(ErrorLog, EveryExceptionCanBeCaughtThroughTheCommonBase)
{
    TempDataFolder folder;
    // Every case ends in a throw, so no case falls through to the next.
    auto raise = [](int which) {
        switch (which) {
        case 0: BException("b", "f", 1, "").Throw();
        case 1: HRException("h", "f", 1, "", hresult::E_Fail).Throw();
        case 2: throw ExException("e");
        default: throw BConfigException();
        }
    };
    for (int which = 0; which < 4; ++which)
        EXPECT_THROW(raise(which), BExceptionBase) << which;
}

TEST(ShowError, ShowsMessageDescriptionAndLocation)
{
    ShownMessages shown;
    BException("Failed to load x", "BTree", 12, "").ReportError();
    HRException("h", "BUser", 5, "0x80004005: Unspecified error.", hresult::E_Fail).ReportError();
    ExException("logger broke").ReportError();
    BConfigException().ReportError();
    ASSERT_EQ(shown.texts.size(), 4u);
    // The layout is message, blank line, description, blank line, then location, so an empty
    // description leaves four newlines in a row.
    EXPECT_EQ(shown.texts[0], "Failed to load x\n\n\n\nLocation: BTree, Line 12");
    EXPECT_EQ(shown.texts[1], "h\n\n0x80004005: Unspecified error.\n\nLocation: BUser, Line 5");
    // ExException has no location and is shown with a "BException: " prefix. BConfigException has
    // a fixed default text.
    EXPECT_EQ(shown.texts[2], "BException: logger broke");
    EXPECT_EQ(shown.texts[3], "No error message is available.");
    for (auto icon : shown.icons)
        EXPECT_EQ(icon, platform::MessageIcon::Error);
}

TEST(GetError, FormatsResultCodes)
{
    struct Case { std::uint32_t code; const char* text; };
    for (const Case& c : {
             // Codes 0x80040201 to 0x8004FFFF are numbered from 0x80040200, so 0x8004FFFF gives
             // 0xFDFF, which is 65023. 0x80040200 itself is unknown.
             Case { 0x800401F0u, "0x800401F0: CoInitialize has not been called" },
             Case { 0x80004005u, "0x80004005: Unspecified error." },
             Case { 0x80004004u, "0x80004004: Operation aborted." },
             Case { 0x80040201u, "0x80040201: IDispatch error #1" },
             Case { 0x8004FFFFu, "0x8004FFFF: IDispatch error #65023" },
             Case { 0x80040200u, "0x80040200: Unknown error 0x80040200" },
             Case { 0x81234567u, "0x81234567: Unknown error 0x81234567" },
             Case { 0x80070002u, "0x80070002: No such file or directory." },
         })
        EXPECT_EQ(BException::GetError(static_cast<HRESULT>(c.code)), c.text);
}

TEST(GetSOAPError, NamesEveryClientErrorCode)
{
    const char* names[] = { "SOAPCLIENT_SUCCESS", "SOAPCLIENT_INITIALIZE_ERROR", "SOAPCLIENT_OUTOFMEMORY",
                            "SOAPCLIENT_GENERATE_ERROR", "SOAPCLIENT_CONNECT_ERROR", "SOAPCLIENT_SEND_ERROR",
                            "SOAPCLIENT_SERVER_ERROR", "SOAPCLIENT_SOAPFAULT", "SOAPCLIENT_PARSEFAULT_ERROR",
                            "SOAPCLIENT_READ_ERROR", "SOAPCLIENT_PARSE_ERROR" };
    // Codes 0 to 10 index the names in order. Anything else, negatives included, gets "Unspecified
    // error: " with the number.
    for (int code = 0; code <= 10; ++code)
        EXPECT_EQ(BException::GetSOAPError(code), names[code]);
    EXPECT_EQ(BException::GetSOAPError(11), "Unspecified error: 11");
    EXPECT_EQ(BException::GetSOAPError(-1), "Unspecified error: -1");
}

TEST(BException, OneLineJoinsMessageAndDescriptionWithoutLineBreaks)
{
    const struct
    {
        const char* description;
        const char* line;
    } cases[] = {
        { "", "Unable to send: no detail" },
        { "refused", "Unable to send: no detail: refused" },
        { "first\nsecond\n", "Unable to send: no detail: first second " },
    };
    // The description is joined with ": " only when it is non-empty, and each newline becomes a
    // space, so a trailing newline leaves a trailing space.
    for (const auto& c : cases)
        EXPECT_EQ(BException("Unable to send: no detail", "BTree", 1, c.description).OneLine(), c.line) << c.description;
}
