/*
 * Exercises BConfig against a real Config.xml that each test's TempDataFolder provides, rewrites
 * or removes before any BConfig is constructed, because construction loads the file and throws if
 * it cannot. Reading a missing LastSetting creates the empty element and saves at once. A missing
 * Options key, and any setter on a missing key, throws BException instead. Other setters change
 * only the in-memory document until Save. Copies share one document, while separately constructed
 * objects each hold the content they loaded. The static deployment readers (ServiceUrl, Service,
 * CryptoPassPhrase and the rest) fall back to defaults and never log or write.
 */
#include "foundation/BConfig.h"
#include "foundation/BException.h"
#include "foundation/HRException.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

using testing_support::TempDataFolder;

namespace {

// One value in each section, written on a single line. An exact match against this text proves the
// file was not rewritten, and a Save is shown to add a trailing newline.
constexpr const char* kWithToken =
    "<WrenfoldConfig><LastSettings><CreateIn>1</CreateIn></LastSettings>"
    "<Options><Security><Token>tok-123</Token></Security></Options></WrenfoldConfig>";

// Runs `action`, expects a BException with `message`, and returns it.
BException ExpectBException(const std::function<void()>& action, const std::string& message)
{
    // Returns the caught exception so callers can also check its Description and File.
    try {
        action();
    } catch (const BException& ex) {
        EXPECT_EQ(ex.Message(), message);
        return ex;
    }
    // When nothing is thrown, the failure is recorded and a blank exception is returned so the
    // calling test can keep running.
    ADD_FAILURE() << "no BException \"" << message << "\"";
    return BException("", "", 0, "");
}

} // namespace

// The save serializes empty elements in self-closing form, so the untouched empty Options also
// changes from a start and end tag to <Options/>, and a trailing newline is added.
TEST(BConfig, ReadingAMissingLastSettingCreatesAnEmptyElementAndSavesAtOnce)
{
    TempDataFolder folder;
    folder.Write("Config.xml", "<WrenfoldConfig><LastSettings></LastSettings><Options></Options></WrenfoldConfig>");
    BConfig config;
    EXPECT_EQ(config.LastSetting("CreateIn"), "");
    EXPECT_EQ(folder.Read("Config.xml"),
              "<WrenfoldConfig><LastSettings><CreateIn/></LastSettings><Options/></WrenfoldConfig>\n");
}

TEST(BConfig, ReadingAMissingNestedLastSettingCreatesEveryMissingStep)
{
    TempDataFolder folder;
    folder.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options/></WrenfoldConfig>");
    BConfig config;
    // Both Reminder and LastServerVersion are missing, and the getter creates each step in order,
    // nested inside LastSettings.
    EXPECT_EQ(config.LastSetting("Reminder/LastServerVersion"), "");
    EXPECT_EQ(folder.Read("Config.xml"),
              "<WrenfoldConfig><LastSettings><Reminder><LastServerVersion/></Reminder></LastSettings>"
              "<Options/></WrenfoldConfig>\n");
}

TEST(BConfig, ReadsExistingSettingsOfBothSections)
{
    TempDataFolder folder;
    folder.Write("Config.xml", kWithToken);
    BConfig config;
    EXPECT_EQ(config.LastSetting("CreateIn"), "1");
    EXPECT_EQ(config.Options("Security/Token"), "tok-123");
    EXPECT_EQ(folder.Read("Config.xml"), kWithToken); // reading an existing setting writes nothing
}

TEST(BConfig, ReadingAMissingOptionThrowsAndIsLogged)
{
    TempDataFolder folder;
    // No Write precedes this, so the default Config.xml from TempDataFolder is loaded, and it has
    // no Security/Missing element.
    BConfig config;
    BException ex = ExpectBException([&] { config.Options("Security/Missing"); }, "Unable to get Config section");
    EXPECT_EQ(ex.Description(), "");
    EXPECT_EQ(ex.File(), "BConfig");
    // The throw itself writes the log entry, so the getter's throwing path also logs.
    ASSERT_TRUE(folder.Exists("Error.xml"));
    EXPECT_NE(folder.Read("Error.xml").find("Unable to get Config section"), std::string::npos);
}

TEST(BConfig, WritingAMissingSettingThrowsAndChangesNothing)
{
    TempDataFolder folder;
    folder.Write("Config.xml", kWithToken);
    BConfig config;
    // Unlike the LastSetting getter, neither setter creates missing elements. The later Save
    // writes kWithToken plus only the newline, proving no partial path was left in memory.
    ExpectBException([&] { config.LastSetting("Reminder/LastServerVersion", "2.0.0"); },
                     "Unable to get Config section");
    ExpectBException([&] { config.Options("Security/Missing", "x"); }, "Unable to get Config section");
    config.Save();
    EXPECT_EQ(folder.Read("Config.xml"), std::string(kWithToken) + "\n");
}

TEST(BConfig, ASetterWithoutSaveLeavesTheFileUnchanged)
{
    TempDataFolder folder;
    folder.Write("Config.xml", kWithToken);
    {
        BConfig config;
        config.LastSetting("CreateIn", "0");
        config.Options("Security/Token", "other");
        EXPECT_EQ(config.LastSetting("CreateIn"), "0");
        EXPECT_EQ(config.Options("Security/Token"), "other");
    }
    EXPECT_EQ(folder.Read("Config.xml"), kWithToken);
    EXPECT_EQ(BConfig().LastSetting("CreateIn"), "1");
}

TEST(BConfig, AValueSetAndSavedIsEscapedInTheFileAndReadsBackUnchanged)
{
    TempDataFolder folder;
    folder.Write("Config.xml", kWithToken);
    // The value mixes markup characters, both quote kinds, the CDATA terminator and a two-byte
    // UTF-8 character.
    const std::string value = "a<b>&c \"d\" 'e' ]]> \xC3\xA9";
    {
        BConfig config;
        config.Options("Security/Token", value);
        config.Save();
    }
    // Only <, > and & are escaped, so "]]>" becomes "]]&gt;" through the > rule. Quotes and the
    // UTF-8 bytes are written unchanged.
    EXPECT_EQ(folder.Read("Config.xml"),
              "<WrenfoldConfig><LastSettings><CreateIn>1</CreateIn></LastSettings><Options><Security><Token>"
              "a&lt;b&gt;&amp;c \"d\" 'e' ]]&gt; \xC3\xA9</Token></Security></Options></WrenfoldConfig>\n");
    EXPECT_EQ(BConfig().Options("Security/Token"), value);
    // Save writes through a temporary file. Listing the folder proves the temporary was renamed
    // away, leaving only the two files TempDataFolder starts with.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string> { "BookmarkTree.xsl", "Config.xml" })); // no temporary left behind
}

// Copy construction and assignment both share the source's document, so a change through any copy
// is seen by all, and a Save from any of them writes every change.
TEST(BConfig, CopiesShareOneDocument)
{
    TempDataFolder folder;
    folder.Write("Config.xml", kWithToken);
    BConfig first;
    BConfig copy(first);
    copy.LastSetting("CreateIn", "0");
    EXPECT_EQ(first.LastSetting("CreateIn"), "0");

    BConfig assigned;
    assigned = first;
    first.Options("Security/Token", "shared");
    EXPECT_EQ(assigned.Options("Security/Token"), "shared");
    assigned.Save();
    EXPECT_EQ(BConfig().Options("Security/Token"), "shared");
}

// older loaded "1" before newer saved "0" and keeps that snapshot. Its Save rewrites the whole
// file, so newer's CreateIn change is lost while older's token survives.
TEST(BConfig, ObjectsMadeAtDifferentTimesHoldTheirOwnContentAndTheLastSaveWins)
{
    TempDataFolder folder;
    folder.Write("Config.xml", kWithToken);
    BConfig older;
    BConfig newer;
    newer.LastSetting("CreateIn", "0");
    newer.Save();
    EXPECT_EQ(older.LastSetting("CreateIn"), "1");
    older.Options("Security/Token", "older");
    older.Save();
    BConfig now;
    EXPECT_EQ(now.LastSetting("CreateIn"), "1");
    EXPECT_EQ(now.Options("Security/Token"), "older");
}

// Keys are element paths only: nothing in a key can widen, redirect or break
// the query, and such a key is a missing setting.
TEST(BConfig, AKeyThatIsNotAnElementPathIsAMissingSetting)
{
    TempDataFolder folder;
    const std::string content =
        "<WrenfoldConfig><LastSettings><CreateIn>1</CreateIn></LastSettings>"
        "<Options><Security><Token>tok</Token></Security></Options><Secret>s</Secret></WrenfoldConfig>";
    folder.Write("Config.xml", content);
    // The keys cover empty and slash-only paths, leading, trailing and doubled slashes, wildcards,
    // predicates, unions, parent and self steps, node tests, attributes, prefixes, a leading digit
    // or hyphen, surrounding spaces, a backslash and a non-ASCII letter.
    for (const char* key : { "", "/", "Security/", "/Security/Token", "Security//Token", "*", "Security/*",
                             "Security/Token[1]", "Security/Token | //Secret", "../Secret", "Security/..",
                             ".", "text()", "node()", "@ID", "a:b", "1abc", "-x", "Security/Token ",
                             " Security/Token", "Security\\Token", "Secur\xC3\xA9ty" }) {
        SCOPED_TRACE(std::string("key '") + key + "'");
        EXPECT_FALSE(BConfig::IsValidKey(key));
        BConfig config;
        ExpectBException([&] { config.Options(key); }, "Unable to get Config section");
        ExpectBException([&] { config.Options(key, "x"); }, "Unable to get Config section");
        ExpectBException([&] { config.LastSetting(key); }, "Unable to get Config section");
        ExpectBException([&] { config.LastSetting(key, "x"); }, "Unable to get Config section");
        // The file stays byte-identical after every key, so even the LastSetting getter, which
        // normally creates elements, writes nothing for an invalid key.
        EXPECT_EQ(folder.Read("Config.xml"), content);
    }
    // Valid keys are slash-separated names of ASCII letters, digits, underscore, dot and hyphen,
    // starting with a letter or underscore.
    for (const char* key : { "Security/Token", "A", "_a.b-c/d9", "Reminder/LastServerVersion" })
        EXPECT_TRUE(BConfig::IsValidKey(key)) << key;
}

TEST(BConfig, AMissingOrDamagedFileFailsToLoadWithTheParsersReason)
{
    TempDataFolder folder;
    std::filesystem::remove(folder.File("Config.xml"));
    // For a missing file, Message names the full path and Description carries the operating
    // system's text.
    BException missing = ExpectBException([] { BConfig config; }, "Failed to load " + folder.File("Config.xml"));
    EXPECT_EQ(missing.Description(), "No such file or directory");

    // The Options element is never closed, so the parser fails, and Description holds its
    // non-empty reason.
    folder.Write("Config.xml", "<WrenfoldConfig><Options></WrenfoldConfig>");
    BException damaged = ExpectBException([] { BConfig config; }, "Failed to load " + folder.File("Config.xml"));
    EXPECT_FALSE(damaged.Description().empty());
}

TEST(BConfig, AFailedSaveThrowsHRExceptionAndKeepsWhatIsThere)
{
    TempDataFolder folder;
    // The config is loaded from the default file before the file is swapped for a non-empty
    // folder.
    BConfig config;
    // A folder in the file's place makes the final rename fail.
    std::filesystem::remove(folder.File("Config.xml"));
    std::filesystem::create_directory(folder.File("Config.xml"));
    std::filesystem::create_directory(folder.File("Config.xml/keep"));
    try {
        config.Save();
        FAIL() << "saving over a folder succeeded";
    } catch (const HRException& ex) {
        EXPECT_EQ(ex.Message(), "Unable to save config file");
        // The result code is a failing (negative) HRESULT, and Description is that code formatted
        // by GetError.
        EXPECT_LT(ex.HResult(), 0);
        EXPECT_EQ(ex.Description(), BException::GetError(ex.HResult()));
    }
    // The folder and its child survive, so a failed save does not remove what was at the target
    // path.
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("Config.xml/keep")));
}

TEST(BConfig, DeploymentSettingsFallBackToTheirDefaults)
{
    TempDataFolder folder;
    // Each case pairs a static reader with the section and leaf it reads and the value it returns
    // when the setting is unusable.
    struct Case { std::function<std::string()> read; std::string section; std::string leaf; const char* fallback; };
    const Case cases[] = {
        { BConfig::ServiceUrl, "Service", "Url", "http://localhost/WEBService/ZizuzuzuZavurir.asmx" },
        { BConfig::ServiceNamespace, "Service", "Namespace", "http://tempuri.org/" },
        { BConfig::AccountUserName, "Account", "UserName", "plum7" },
        { BConfig::AccountPassword, "Account", "Password", "plum7" },
    };
    for (const Case& c : cases) {
        const std::string& section = c.section;
        const std::string& leaf = c.leaf;
        SCOPED_TRACE(section + "/" + leaf);
        folder.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options/></WrenfoldConfig>");
        // The readers are static and reload the file on each call, so every Write below is seen by
        // the next read.
        EXPECT_EQ(c.read(), c.fallback);
        folder.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><" + section + "><" + leaf + "></"
                                       + leaf + "></" + section + "></Options></WrenfoldConfig>");
        EXPECT_EQ(c.read(), c.fallback); // empty text
        folder.Write("Config.xml", "<WrenfoldConfig><LastSettings/><Options><" + section + "><" + leaf
                                       + ">set &amp; used</" + leaf + "></" + section + "></Options></WrenfoldConfig>");
        // A set value is returned with its entity decoded, so "&amp;" reads back as "&".
        EXPECT_EQ(c.read(), "set & used");
        // An unclosed document and, below, a removed file both give the fallback rather than an
        // exception.
        folder.Write("Config.xml", "<WrenfoldConfig><Options>");
        EXPECT_EQ(c.read(), c.fallback);
        std::filesystem::remove(folder.File("Config.xml"));
        EXPECT_EQ(c.read(), c.fallback);
    }
    // The file is gone here, so CryptoPassPhrase returns its built-in fallback, which is checked
    // only by its length of 9.
    EXPECT_EQ(BConfig::CryptoPassPhrase().size(), 9u);
    // Reading deployment settings never logs and never writes.
    EXPECT_FALSE(folder.Exists("Error.xml"));
    // The last loop step removed Config.xml, and no reader recreated it.
    EXPECT_FALSE(folder.Exists("Config.xml"));
}

TEST(BConfig, ThePassPhraseComesFromTheSettingWhenPresent)
{
    TempDataFolder folder;
    // Read while the default file from TempDataFolder is still in place, so this is the fallback
    // value.
    const std::string fallback = BConfig::CryptoPassPhrase();
    folder.Write("Config.xml",
                 "<WrenfoldConfig><LastSettings/><Options><Security><PassPhrase>deployment secret</PassPhrase>"
                 "</Security></Options></WrenfoldConfig>");
    EXPECT_EQ(BConfig::CryptoPassPhrase(), "deployment secret");
    EXPECT_NE(fallback, "deployment secret");
}

TEST(BConfig, ServiceOptionsAreReadTogetherAndBadNumbersLeaveTheDefaults)
{
    TempDataFolder folder;
    folder.Write("Config.xml",
                 "<WrenfoldConfig><LastSettings/><Options><Service><Url>https://h/x</Url><Namespace>urn:n/</Namespace>"
                 "<MaxAnswerBytes>1048576</MaxAnswerBytes><CallDeadlineSeconds>45</CallDeadlineSeconds>"
                 "<CaFile>/etc/ca.pem</CaFile></Service></Options></WrenfoldConfig>");
    // One call fills every field of ServiceOptions from the Service section.
    BConfig::ServiceOptions options = BConfig::Service();
    EXPECT_EQ(options.Url, "https://h/x");
    EXPECT_EQ(options.Namespace, "urn:n/");
    EXPECT_EQ(options.MaxAnswerBytes, 1048576u);
    EXPECT_EQ(options.CallDeadlineSeconds, 45);
    EXPECT_EQ(options.CaFile, "/etc/ca.pem");

    // The values tested are empty text, a negative number, trailing letters, a leading space, and
    // a number above the unsigned 64-bit maximum of about 1.8e19. Each leaves both numeric fields
    // at 0.
    for (const char* bad : { "", "-5", "12x", " 7", "99999999999999999999" }) {
        folder.Write("Config.xml", std::string("<WrenfoldConfig><Options><Service><MaxAnswerBytes>") + bad
                                       + "</MaxAnswerBytes><CallDeadlineSeconds>" + bad
                                       + "</CallDeadlineSeconds></Service></Options></WrenfoldConfig>");
        options = BConfig::Service();
        EXPECT_EQ(options.MaxAnswerBytes, 0u) << bad;
        EXPECT_EQ(options.CallDeadlineSeconds, 0) << bad;
        // These files have no Url element, so the default URL is kept beside the rejected numbers.
        EXPECT_EQ(options.Url, "http://localhost/WEBService/ZizuzuzuZavurir.asmx");
    }
    EXPECT_FALSE(folder.Exists("Error.xml"));
}
