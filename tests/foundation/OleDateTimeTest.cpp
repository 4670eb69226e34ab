/*
 * Tests OleDateTime: its value as days from 1899-12-30 with the time as a fraction of a day, the
 * text formats Parse accepts, the invalid status and how it compares, and a round trip through the
 * value.
 */
#include "foundation/OleDateTime.h"

#include <gtest/gtest.h>

TEST(OleDateTime, KnownDatesHaveTheirAutomationValues)
{
    EXPECT_DOUBLE_EQ(OleDateTime(1899, 12, 30, 0, 0, 0).Value(), 0.0);
    // Noon two days after the epoch is 2 + 0.5 = 2.5. The year 100 lies 657434 whole days before
    // the epoch.
    EXPECT_DOUBLE_EQ(OleDateTime(1900, 1, 1, 12, 0, 0).Value(), 2.5);
    EXPECT_DOUBLE_EQ(OleDateTime(100, 1, 1, 0, 0, 0).Value(), -657434.0);
    // Before the epoch the time counts forward from that day's midnight.
    EXPECT_DOUBLE_EQ(OleDateTime(1899, 12, 29, 6, 0, 0).Value(), -1.25);
}

TEST(OleDateTime, ParsesTheTreeFormatsAndRejectsOthers)
{
    struct Case { const char* text; bool ok; const char* formatted; };
    // Accepted: a date with seconds, without seconds, or alone, and the month/day/year form, with
    // surrounding blanks trimmed. Rejected: a 'T' separator, impossible days or hours, words, and
    // empty text.
    for (const Case& c : {
             Case { "2005-11-03 08:19:35", true, "2005-11-03 08:19:35" },
             Case { "  2005-11-03 08:19  ", true, "2005-11-03 08:19:00" },
             Case { "2005-11-03", true, "2005-11-03 00:00:00" },
             Case { "11/03/2005 08:19:35", true, "2005-11-03 08:19:35" },
             Case { "2005-11-03T08:19:35", false, "" },
             Case { "2005-02-30 00:00:00", false, "" },
             Case { "2005-11-03 25:00:00", false, "" },
             Case { "yesterday", false, "" },
             Case { "", false, "" },
         }) {
        auto parsed = OleDateTime::Parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (parsed) {
            // Missing parts come out as zero, so date-only text formats with 00:00:00.
            EXPECT_EQ(parsed->Format("%Y-%m-%d %H:%M:%S"), c.formatted);
        }
    }
}

TEST(OleDateTime, StatusTakesPartInEquality)
{
    // Invalid dates compare equal to each other but never to a valid date, whatever its value.
    EXPECT_EQ(OleDateTime::Invalid(), OleDateTime::Invalid());
    EXPECT_FALSE(OleDateTime::Invalid() == OleDateTime(100, 1, 1, 0, 0, 0));
    EXPECT_FALSE(OleDateTime(2000, 1, 1, 0, 0, 0).IsValid() == false);
    // Month 13 produces an invalid date, and an invalid date formats to empty text.
    EXPECT_FALSE(OleDateTime(2000, 13, 1, 0, 0, 0).IsValid());
    EXPECT_EQ(OleDateTime::Invalid().Format("%Y"), "");
}

TEST(OleDateTime, RoundTripsThroughItsValue)
{
    OleDateTime date(2026, 12, 12, 23, 59, 59);
    // Rebuilding from the double must keep the time to the second.
    OleDateTime copy = OleDateTime::FromValue(date.Value());
    EXPECT_EQ(copy.Format("%Y-%m-%d %H:%M:%S"), "2026-12-12 23:59:59");
    EXPECT_TRUE(OleDateTime(2026, 1, 1, 0, 0, 0) < date);
}
