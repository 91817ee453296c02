// Points in time to the second, time spans, time units of the day, and the current time.
#pragma once

#include <cstdint>

#include "zepgen/String.h"

namespace ZEP {

// ---------------------------------------------------------------- time spans

class TimeSpanImpInterface {
public:
    virtual ~TimeSpanImpInterface() = default;
    // True when the two lengths differ by no more than the double epsilon.
    virtual bool Equals(TimeSpanImpInterface const& other) const = 0;
    // Each truncated toward zero.
    virtual int32_t TotalHours() const = 0;
    virtual int32_t TotalMinutes() const = 0;
    virtual int32_t TotalSeconds() const = 0;
    // The length in seconds.
    virtual double Seconds() const = 0;
};

class TimeSpanImp : public TimeSpanImpInterface {
public:
    explicit TimeSpanImp(double seconds)
        : seconds(seconds)
    {
    }
    bool Equals(TimeSpanImpInterface const& other) const override;
    int32_t TotalHours() const override;
    int32_t TotalMinutes() const override;
    int32_t TotalSeconds() const override;
    double Seconds() const override { return seconds; }

private:
    double seconds;
};

// A length of time in whole seconds; it may be negative.
class TimeSpan {
public:
    TimeSpan();
    // ((days * 24 + hours) * 60 + minutes) * 60 + seconds, in 32-bit arithmetic.
    TimeSpan(int days, int hours, int minutes, int seconds);
    explicit TimeSpan(TimeSpanImpInterface* imp); // adopts it
    TimeSpan(TimeSpan const& other);
    TimeSpan& operator=(TimeSpan const& other);
    ~TimeSpan();

    int32_t GetTotalHours() const { return imp->TotalHours(); }
    int32_t GetTotalMinutes() const { return imp->TotalMinutes(); }
    int32_t GetTotalSeconds() const { return imp->TotalSeconds(); }

    bool operator>(TimeSpan const& other) const;
    bool operator<(TimeSpan const& other) const;
    bool operator==(TimeSpan const& other) const;

    TimeSpanImpInterface* GetImp() const { return imp; }

private:
    TimeSpanImpInterface* imp;
};

// ---------------------------------------------------------------- points in time

class PortableTimeImpInterface {
public:
    virtual ~PortableTimeImpInterface() = default;
    virtual int Year() const = 0; // e.g. 2026
    virtual int Month() const = 0; // 1-12
    virtual int Day() const = 0; // 1-31
    virtual int Hour() const = 0; // 0-23
    virtual int Minute() const = 0; // 0-59
    virtual int Second() const = 0; // 0-59
    virtual int DayOfWeek() const = 0; // 1-7, 1 = Sunday
    // This minus other, as a 32-bit number of seconds; the caller owns the result.
    virtual TimeSpanImpInterface* Difference(PortableTimeImpInterface const& other) const = 0;
    virtual void Add(TimeSpanImpInterface const& span) = 0;
    virtual void Subtract(TimeSpanImpInterface const& span) = 0;
    virtual String DateText() const = 0; // "%A %b %d %Y" as the POSIX locale writes it
    virtual String TimeText() const = 0; // "%H:%M"
    // Seconds since 1970-01-01 00:00:00 of the fields read as UTC.
    virtual int64_t Value() const = 0;
};

// Holds the fields of a time value read as UTC; whether they mean UTC or the local wall clock
// is up to the class that holds it.
class PortableTimeImp : public PortableTimeImpInterface {
public:
    // Out-of-range fields carry over as in calendar normalisation (month 13 is January of the
    // next year, day 0 the last day of the month before, and so on).
    PortableTimeImp(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
    explicit PortableTimeImp(int64_t value);

    int Year() const override { return tmYear + 1900; }
    int Month() const override { return tmMon + 1; }
    int Day() const override { return tmMday; }
    int Hour() const override { return tmHour; }
    int Minute() const override { return tmMin; }
    int Second() const override { return tmSec; }
    int DayOfWeek() const override { return tmWday + 1; }
    TimeSpanImpInterface* Difference(PortableTimeImpInterface const& other) const override;
    void Add(TimeSpanImpInterface const& span) override;
    void Subtract(TimeSpanImpInterface const& span) override;
    String DateText() const override;
    String TimeText() const override;
    int64_t Value() const override { return value; }

private:
    void SetValue(int64_t v);
    String Format(char const* format) const;

    int64_t value;
    int tmSec, tmMin, tmHour, tmMday, tmMon, tmYear, tmWday, tmYday, tmIsdst;
};

class UTCTime;
class LocalTime;

class PortableTime {
public:
    using Modifier = PortableTime (*)();

    // 2000-01-01 00:00:00.
    PortableTime();
    PortableTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                 unsigned second);
    // Midnight of the day plus unit time units.
    PortableTime(unsigned year, unsigned month, unsigned day, unsigned unit);
    // "YYYY/MM/DD[ HH:MM[:SS]]" or "YYYYMMDD[HHMM[SS]]"; parts not given stay 2000-01-01 00:00:00.
    explicit PortableTime(String const& text);
    // A date "YYYY/MM/DD" (exactly 10 characters; otherwise 2000-01-01) plus unit time units.
    PortableTime(String const& date, unsigned unit);
    explicit PortableTime(PortableTimeImpInterface* imp); // adopts it
    PortableTime(PortableTime const& other);
    PortableTime& operator=(PortableTime const& other);
    ~PortableTime();

    int GetYear() const { return imp->Year(); }
    int GetMonth() const { return imp->Month(); }
    int GetDay() const { return imp->Day(); }
    int GetHour() const { return imp->Hour(); }
    int GetMinute() const { return imp->Minute(); }
    int GetSecond() const { return imp->Second(); }
    int GetDayOfWeek() const { return imp->DayOfWeek(); }

    // YYYY/MM/DD, YYYY/MM/DD HH:MM, YYYY/MM/DD HH:MM:SS; without separators the digits run together.
    String YMD(bool separators) const;
    String YMDHM(bool separators) const;
    String YMDHMS(bool separators) const;
    // "%A %b %d %Y" and "%H:%M" of the fields held.
    String LocalYMD() const { return imp->DateText(); }
    String LocalHM() const { return imp->TimeText(); }

    // 1 "Sunday" to 7 "Saturday"; anything else gives an empty text.
    static String DayToString(int day);
    String GetDayOfWeekName() const { return DayToString(GetDayOfWeek()); }

    // Field by field: year, month, day, hour, minute, second.
    bool operator<(PortableTime const& other) const;
    bool operator>(PortableTime const& other) const;
    bool operator>=(PortableTime const& other) const { return !(*this < other); }
    bool operator==(PortableTime const& other) const;

    // The length of a time unit in minutes (30 unless set; at least 1).
    static void SetTimeUnitMins(unsigned minutes);
    static unsigned TimeUnitMins();
    // The number of the unit of the day in which the time falls.
    unsigned GetTimeUnits() const;
    // YMD(true); stores GetTimeUnits() into *unit when unit is not null.
    String GetDate(unsigned* unit) const;

    // The system clock's UTC time, ignoring the current-time modifiers.
    static PortableTime GetSystemTimeNow();

    // Pushes a function that gives the UTC time to count as the current time; returns the
    // previous top (null when none). When it is already the top, nothing changes and the
    // function beneath it is returned. Nothing is ever removed.
    static Modifier InstallCurrentTimeModifier(Modifier modifier);
    // Take and release the lock of the modifiers, to hold it across several steps.
    static void EnterTimeModifierSection();
    static void LeaveTimeModifierSection();

    // Zone tables of the previous, current and next year, computed from the system's zone.
    static void InitialiseZone();
    static void Terminate();
    static bool IsDST();
    static bool IsDST2();
    static bool IsDSTPast();
    static PortableTime FirstLocalChangeover();
    static PortableTime SecondLocalChangeover();
    static PortableTime FirstLocalChangeover2();
    static PortableTime SecondLocalChangeover2();
    static TimeSpan JanUtcOffset();
    static TimeSpan JunUtcOffset();
    static TimeSpan JanUtcOffset2();
    static TimeSpan JunUtcOffset2();
    static PortableTime FirstLocalChangeover(int year);
    static PortableTime SecondLocalChangeover(int year);
    static TimeSpan JanUtcOffset(int year);
    static TimeSpan JunUtcOffset(int year);

    PortableTimeImpInterface* GetImp() const { return imp; }

protected:
    void MoveMinutes(int64_t minutes);

    PortableTimeImpInterface* imp;
};

// A point in time whose fields are UTC.
class UTCTime : public PortableTime {
public:
    using PortableTime::PortableTime;
    UTCTime() = default;
    UTCTime(UTCTime const&) = default;
    UTCTime& operator=(UTCTime const&) = default;
    // Local to UTC through the zone tables.
    explicit UTCTime(LocalTime const& local);

    // The current time: the top current-time modifier when there is one, else the system clock.
    static UTCTime GetTimeNow();
    static UTCTime GetSystemTimeNow();

    UTCTime NextTimeUnit() const; // the next unit boundary strictly after the time
    UTCTime PrevTimeUnit() const; // the start of the unit before the time's own
    UTCTime GetTimeSlot() const; // the start of the time's own unit
    void RoundDownMinutes(int n);
    void RoundUpMinutes(int n);

    UTCTime operator+(TimeSpan const& span) const;
    UTCTime& operator+=(TimeSpan const& span);
    UTCTime& operator-=(TimeSpan const& span);
    TimeSpan operator-(UTCTime const& other) const;

    bool operator<(UTCTime const& other) const { return PortableTime::operator<(other); }
    bool operator>(UTCTime const& other) const { return PortableTime::operator>(other); }
    bool operator==(UTCTime const& other) const { return PortableTime::operator==(other); }
};

// A point in time whose fields are the local wall clock's.
class LocalTime : public PortableTime {
public:
    using PortableTime::PortableTime;
    LocalTime() = default;
    LocalTime(LocalTime const&) = default;
    LocalTime& operator=(LocalTime const&) = default;
    // UTC to local through the zone tables.
    explicit LocalTime(UTCTime const& utc);

    static LocalTime GetTimeNow();
    // Today's local date at 00:00:00.
    static LocalTime GetTodayStart();

    // As the UTCTime forms, applied to the UTC equivalent.
    LocalTime NextTimeUnit() const;
    LocalTime PrevTimeUnit() const;
    LocalTime GetTimeSlot() const; // takes the minute from the local reading
    void RoundDownMinutes(int n);
    void RoundUpMinutes(int n);

    // The span is added in UTC, so a day across a clock change moves the wall clock 23 or 25 hours.
    LocalTime operator+(TimeSpan const& span) const;
    LocalTime operator-(TimeSpan const& span) const;
    LocalTime& operator+=(TimeSpan const& span);
    LocalTime& operator-=(TimeSpan const& span);
    // The difference of the two wall-clock readings, with no zone correction.
    TimeSpan operator-(LocalTime const& other) const;

    bool operator<(LocalTime const& other) const { return PortableTime::operator<(other); }
    bool operator>(LocalTime const& other) const { return PortableTime::operator>(other); }
    bool operator==(LocalTime const& other) const { return PortableTime::operator==(other); }
};

// "HH:MM" of unit units of the day less minutesBefore minutes.
String TimeUnitToTime(unsigned unit, int minutesBefore);

} // namespace ZEP
