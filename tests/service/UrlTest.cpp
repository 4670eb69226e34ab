#include "service/Url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Url, ParsesEveryPart)
{
    const auto url = Url::Parse("HTTP://user:secret@example.org:8080/a/b.asmx?x=1#f");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->Scheme(), "HTTP");
    EXPECT_EQ(url->UserName(), "user");
    EXPECT_EQ(url->Password(), "secret");
    EXPECT_EQ(url->HostName(), "example.org");
    EXPECT_EQ(url->Port(), 8080);
    EXPECT_EQ(url->Path(), "/a/b.asmx");
    EXPECT_EQ(url->ExtraInfo(), "?x=1#f");
}

struct PortCase
{
    const char* text;
    std::uint16_t port;
};

class UrlDefaultPort : public testing::TestWithParam<PortCase>
{
};

TEST_P(UrlDefaultPort, ComesFromTheSchemeTable)
{
    const auto url = Url::Parse(GetParam().text);
    ASSERT_TRUE(url.has_value()) << GetParam().text;
    EXPECT_EQ(url->Port(), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Schemes, UrlDefaultPort,
                         testing::Values(PortCase { "ftp://h/", 21 }, PortCase { "gopher://h/", 70 },
                                         PortCase { "http://h/", 80 }, PortCase { "https://h/", 443 },
                                         PortCase { "file://h/", 0 }, PortCase { "news://h/", 0 },
                                         PortCase { "mailto://h/", 0 }, PortCase { "SOCKS://h/", 1080 }));

TEST(Url, PathDefaultsToRoot)
{
    const auto url = Url::Parse("http://host");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->Path(), "/");
    EXPECT_EQ(url->ExtraInfo(), "");
}

TEST(Url, RefusesWhatDoesNotParse)
{
    for (const std::string& text : std::vector<std::string> { "", "host/path", "gizmo://h/", "http://", "http://h:0/", "http://h:70000/",
                                    "http://h:8x/", "http://h/a b", "http://h/a\r\nX: y",
                                    "http://h/" + std::string(2049, 'a'), "http://" + std::string(256, 'h') + "/" })
        EXPECT_FALSE(Url::Parse(text).has_value()) << text;
}

TEST(Url, ResolvesRedirectLocations)
{
    const auto base = Url::Parse("http://h:81/dir/page.asmx?q");
    ASSERT_TRUE(base.has_value());
    const std::pair<const char*, const char*> cases[] = {
        { "http://other/x", "http://other/x" },
        { "//other:82/y", "http://other:82/y" },
        { "/abs?z", "http://h:81/abs?z" },
        { "rel.asmx", "http://h:81/dir/rel.asmx" },
        { "?only", "http://h:81/dir/page.asmx?only" },
    };
    for (const auto& [location, expected] : cases) {
        const auto resolved = base->Resolve(location);
        ASSERT_TRUE(resolved.has_value()) << location;
        EXPECT_EQ(resolved->ToString(), expected) << location;
    }
}

} // namespace
