/*
 * Keeps a date as OLE automation days since 1899-12-30 in a double, with a status of valid,
 * invalid or null. Calendar fields reach and leave that number through day counts from 1970
 * (DaysFromCivil, CivilFromDays), shifted by kOleEpoch. Bad fields leave the object invalid
 * instead of throwing, and Parse returns nullopt for text it cannot use. Split recovers the
 * fields, rounded to the second, and each accessor and Format call it anew.
 */
#include "foundation/OleDateTime.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March so that the leap day falls last: January and February belong to
    // the year before.
    y -= m <= 2;
    // Rounds toward minus infinity, so negative years land in the right 400-year era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// Days from the 1970 origin to the epoch, a negative count (-25569).
const long long kOleEpoch = DaysFromCivil(1899, 12, 30);

bool IsValidDate(int year, int month, int day, int hour, int minute, int second)
{
    // Years outside 100 to 9999 are rejected; February has 29 days only in leap years, and a
    // century year is a leap year only when it is divisible by 400.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int limit = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= limit && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

} // namespace

OleDateTime::OleDateTime(int year, int month, int day, int hour, int minute, int second)
{
    if (!IsValidDate(year, month, day, hour, minute, second)) {
        m_Status = Status::Invalid;
        return;
    }
    const long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kOleEpoch;
    // Time of day as a share of 86400 seconds: 06:00:00 gives 0.25.
    const double fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before the epoch the fraction still counts forward from midnight.
    m_Value = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

OleDateTime OleDateTime::FromValue(double days)
{
    OleDateTime date;
    date.m_Value = days;
    return date;
}

OleDateTime OleDateTime::Invalid()
{
    OleDateTime date;
    date.m_Status = Status::Invalid;
    return date;
}

OleDateTime OleDateTime::Null()
{
    OleDateTime date;
    date.m_Status = Status::Null;
    return date;
}

OleDateTime OleDateTime::Now()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return OleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<OleDateTime> OleDateTime::Parse(const std::string& text)
{
    std::size_t at = 0;
    auto skipBlanks = [&] { while (at < text.size() && text[at] == ' ') ++at; };
    // Reads one to maxDigits digits into value; false when no digit is there.
    auto number = [&](std::size_t maxDigits, int& value) {
        std::size_t begin = at;
        value = 0;
        while (at < text.size() && at - begin < maxDigits && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + (text[at++] - '0');
        return at > begin;
    };
    auto literal = [&](char c) {
        if (at < text.size() && text[at] == c) { ++at; return true; }
        return false;
    };

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    skipBlanks();
    int first = 0;
    if (!number(4, first))
        return std::nullopt;
    // The separator after the first number chooses the layout: "-" means YYYY-MM-DD and "/" means
    // MM/DD/YYYY. A five-digit first number fails here, since only four digits are read.
    if (literal('-')) {
        year = first;
        if (!number(2, month) || !literal('-') || !number(2, day))
            return std::nullopt;
    } else if (literal('/')) {
        month = first;
        if (!number(2, day) || !literal('/') || !number(4, year))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    skipBlanks();
    // Anything after the date other than spaces must be a time H:M, with one or two digits each
    // and an optional :S; only spaces may follow it, and tabs are not skipped.
    if (at < text.size()) {
        if (!number(2, hour) || !literal(':') || !number(2, minute))
            return std::nullopt;
        if (literal(':') && !number(2, second))
            return std::nullopt;
        skipBlanks();
        if (at < text.size())
            return std::nullopt;
    }
    // Range checks happen in the constructor, so month 13 or minute 60 turns into nullopt here.
    OleDateTime date(year, month, day, hour, minute, second);
    if (!date.IsValid())
        return std::nullopt;
    return date;
}

OleDateTime::Parts OleDateTime::Split() const
{
    // Round to the second so that 0.99999 of a day reads as the next midnight.
    double whole = std::trunc(m_Value);
    // trunc matches the constructor, where a negative value's fraction still counts forward: -1.25
    // gives day -1 and 21600 seconds, that is 06:00.
    long long days = static_cast<long long>(whole);
    long long seconds = std::llround(std::fabs(m_Value - whole) * 86400.0);
    // Rounding can reach a whole day: 0.999999 gives 86400 seconds, which moves to day 1 at
    // 00:00:00; on negative values the carry goes one day further down.
    if (seconds >= 86400) {
        seconds -= 86400;
        days += m_Value >= 0 ? 1 : -1;
    }
    Parts parts {};
    CivilFromDays(days + kOleEpoch, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(seconds / 3600);
    parts.minute = static_cast<int>(seconds / 60 % 60);
    parts.second = static_cast<int>(seconds % 60);
    return parts;
}

// Each accessor runs Split again and does not check the status.
int OleDateTime::Year() const { return Split().year; }
int OleDateTime::Month() const { return Split().month; }
int OleDateTime::Day() const { return Split().day; }
int OleDateTime::Hour() const { return Split().hour; }
int OleDateTime::Minute() const { return Split().minute; }
int OleDateTime::Second() const { return Split().second; }

std::string OleDateTime::Format(const std::string& pattern) const
{
    // Returns "" whenever IsValid is false.
    if (!IsValid())
        return {};
    Parts parts = Split();
    std::string text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A lone % at the end of the pattern is copied as it stands.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            text += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
        case 'Y': text += fmt::format("{:04}", parts.year); break;
        case 'm': text += fmt::format("{:02}", parts.month); break;
        case 'd': text += fmt::format("{:02}", parts.day); break;
        case 'H': text += fmt::format("{:02}", parts.hour); break;
        case 'M': text += fmt::format("{:02}", parts.minute); break;
        case 'S': text += fmt::format("{:02}", parts.second); break;
        case '%': text += '%'; break;
        // Unknown codes stay as written: "%q" gives "%q".
        default: text += '%'; text += pattern[i]; break;
        }
    }
    return text;
}

bool OleDateTime::operator==(const OleDateTime& other) const
{
    if (m_Status != other.m_Status)
        return false;
    // Two invalid dates are equal to each other, and so are two null dates. Valid dates compare
    // their doubles exactly, so values that round to the same second can still differ.
    return m_Status != Status::Valid || m_Value == other.m_Value;
}
