#pragma once

#include <optional>
#include <string>

// A date and time as an OLE automation date (days since 1899-12-30, the time
// as the fraction of a day) with a status. Dates in the tree are local time.
class OleDateTime
{
public:
    enum class Status { Valid, Invalid, Null };

    // A valid date of 0.0 (1899-12-30 00:00:00).
    OleDateTime() = default;
    OleDateTime(int year, int month, int day, int hour, int minute, int second);

    static OleDateTime FromValue(double days);
    static OleDateTime Invalid();
    static OleDateTime Null();
    // The current local time.
    static OleDateTime Now();

    // Parses "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM", "YYYY-MM-DD" or
    // "MM/DD/YYYY[ HH:MM[:SS]]", surrounding blanks allowed. Anything else gives
    // nullopt.
    static std::optional<OleDateTime> Parse(const std::string& text);

    Status GetStatus() const { return m_Status; }
    bool IsValid() const { return m_Status == Status::Valid; }
    double Value() const { return m_Value; }

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;

    // strftime-style conversions %Y %m %d %H %M %S %%; "" unless valid.
    std::string Format(const std::string& pattern) const;

    // Equal when both have the same status and, if valid, the same value.
    bool operator==(const OleDateTime& other) const;
    // Orders valid dates by value.
    bool operator<(const OleDateTime& other) const { return m_Value < other.m_Value; }
    bool operator>(const OleDateTime& other) const { return m_Value > other.m_Value; }

private:
    struct Parts { int year, month, day, hour, minute, second; };
    Parts Split() const;

    Status m_Status = Status::Valid;
    double m_Value = 0.0;
};
