/*
 * Google Test checks of the ZEP time types: parsing date texts, normalising out-of-range fields,
 * text forms, comparisons, time units within the day, minute rounding, time spans and arithmetic,
 * and functions that replace the current time. The Time fixture sets the process-wide unit to 30
 * minutes before and after each test, since unit results depend on it and one test changes it to
 * 15. Parameterised suites run table rows as separate tests, and the PrintTo overloads let gtest
 * name each row by its input.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "zeputil/Time.h"

using ZEP::LocalTime;
using ZEP::PortableTime;
using ZEP::String;
using ZEP::TimeSpan;
using ZEP::UTCTime;

namespace {

std::string Text(String const& s) { return ZEP::ToStdUTF8(s); }
// Every comparison goes through the slash form with seconds, so a failure shows the whole time.
std::string Stamp(PortableTime const& t) { return Text(t.YMDHMS(true)); }

// Every test starts with the default unit of 30 minutes.
class Time : public testing::Test {
protected:
    void SetUp() override { PortableTime::SetTimeUnitMins(30); }
    void TearDown() override { PortableTime::SetTimeUnitMins(30); }
};

// ---------------------------------------------------------------- reading texts and fields

struct TextCase {
    char16_t const* text;
    char const* expected;
};

void PrintTo(TextCase const& c, std::ostream* os) { *os << Text(String(c.text)); }

class TimeText : public testing::TestWithParam<TextCase> {};

TEST_P(TimeText, ReadsTheFormsItKnows)
{
    EXPECT_EQ(Stamp(UTCTime(String(GetParam().text))), GetParam().expected);
    EXPECT_EQ(Stamp(LocalTime(String(GetParam().text))), GetParam().expected);
}

// Accepted forms are the slash form with or without time or seconds, and the 8, 12 or 14 digit
// compact forms. Other lengths, single-digit fields and empty text give the default 2000/01/01.
// Other separators in the same places are accepted, and month 13 rolls into the next year.
INSTANTIATE_TEST_SUITE_P(Cases, TimeText,
                         testing::Values(TextCase{u"2026/03/05 07:08:09", "2026/03/05 07:08:09"},
                                         TextCase{u"2026/03/05 07:08", "2026/03/05 07:08:00"},
                                         TextCase{u"2026/03/05 07:08:0", "2026/03/05 07:08:00"},
                                         TextCase{u"2026/03/05", "2026/03/05 00:00:00"},
                                         TextCase{u"20260305070809", "2026/03/05 07:08:09"},
                                         TextCase{u"202603050708", "2026/03/05 07:08:00"},
                                         TextCase{u"20260305", "2026/03/05 00:00:00"},
                                         TextCase{u"2026030", "2000/01/01 00:00:00"},
                                         TextCase{u"2026/3/5", "2000/01/01 00:00:00"},
                                         TextCase{u"", "2000/01/01 00:00:00"},
                                         TextCase{u"2026-03/05T07.08.09", "2026/03/05 07:08:09"},
                                         TextCase{u"20261301", "2027/01/01 00:00:00"}));

struct FieldsCase {
    unsigned y, mo, d, h, mi, s;
    char const* expected;
};

void PrintTo(FieldsCase const& c, std::ostream* os) { *os << c.expected; }

class TimeFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(TimeFields, AreNormalisedLikeTheCalendar)
{
    FieldsCase const& c = GetParam();
    UTCTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(Stamp(t), c.expected);
    // A copy is made from the six fields and equals the original.
    PortableTime copy(t);
    EXPECT_EQ(Stamp(copy), c.expected);
    EXPECT_TRUE(copy == t);
}

// Fields carry over as in the calendar: month 13 is January of the next year, month 0 is December
// of the year before, and day 0 is the last day of the previous month. Second 60 and hour 49 roll
// into the following units. 2100 is not a leap year while 2000 and 2024 are, and a 1969 time is
// kept as given.
INSTANTIATE_TEST_SUITE_P(Cases, TimeFields,
                         testing::Values(FieldsCase{2026, 13, 1, 0, 0, 0, "2027/01/01 00:00:00"},
                                         FieldsCase{2026, 3, 0, 0, 0, 0, "2026/02/28 00:00:00"},
                                         FieldsCase{2024, 3, 0, 0, 0, 0, "2024/02/29 00:00:00"},
                                         FieldsCase{2023, 2, 29, 0, 0, 0, "2023/03/01 00:00:00"},
                                         FieldsCase{2100, 2, 29, 0, 0, 0, "2100/03/01 00:00:00"},
                                         FieldsCase{2000, 2, 29, 0, 0, 0, "2000/02/29 00:00:00"},
                                         FieldsCase{2026, 12, 31, 23, 59, 60, "2027/01/01 00:00:00"},
                                         FieldsCase{2026, 1, 1, 10, 60, 0, "2026/01/01 11:00:00"},
                                         FieldsCase{2026, 1, 1, 49, 0, 0, "2026/01/03 01:00:00"},
                                         FieldsCase{2026, 0, 1, 0, 0, 0, "2025/12/01 00:00:00"},
                                         FieldsCase{1969, 12, 31, 23, 59, 59, "1969/12/31 23:59:59"}));

TEST_F(Time, DefaultIsTheStartOf2000)
{
    EXPECT_EQ(Stamp(PortableTime()), "2000/01/01 00:00:00");
    EXPECT_EQ(Stamp(UTCTime()), "2000/01/01 00:00:00");
    EXPECT_EQ(Stamp(LocalTime()), "2000/01/01 00:00:00");
}

TEST_F(Time, DateTextsAndFields)
{
    UTCTime t(2026, 3, 5, 7, 8, 9);
    EXPECT_EQ(t.GetYear(), 2026);
    EXPECT_EQ(t.GetMonth(), 3);
    EXPECT_EQ(t.GetDay(), 5);
    EXPECT_EQ(t.GetHour(), 7);
    EXPECT_EQ(t.GetMinute(), 8);
    EXPECT_EQ(t.GetSecond(), 9);
    // Day numbers start with Sunday as 1, so Thursday is 5.
    EXPECT_EQ(t.GetDayOfWeek(), 5);
    EXPECT_EQ(Text(t.GetDayOfWeekName()), "Thursday");
    EXPECT_EQ(Text(t.YMD(true)), "2026/03/05");
    EXPECT_EQ(Text(t.YMD(false)), "20260305");
    EXPECT_EQ(Text(t.YMDHM(true)), "2026/03/05 07:08");
    EXPECT_EQ(Text(t.YMDHM(false)), "202603050708");
    EXPECT_EQ(Text(t.YMDHMS(true)), "2026/03/05 07:08:09");
    EXPECT_EQ(Text(t.YMDHMS(false)), "20260305070809");
    EXPECT_EQ(Text(t.LocalYMD()), "Thursday Mar 05 2026");
    EXPECT_EQ(Text(t.LocalHM()), "07:08");
    EXPECT_EQ(Text(UTCTime(2026, 12, 13, 23, 5, 0).LocalYMD()), "Sunday Dec 13 2026");
    EXPECT_EQ(Text(UTCTime(2026, 12, 19, 0, 0, 0).LocalYMD()), "Saturday Dec 19 2026");
}

TEST_F(Time, DayNames)
{
    char const* names[] = {"",         "Sunday", "Monday",   "Tuesday", "Wednesday",
                           "Thursday", "Friday", "Saturday", ""};
    // Only 1 to 7 have names; 0, 8 and -1 give empty text.
    for (int day = 0; day <= 8; ++day)
        EXPECT_EQ(Text(PortableTime::DayToString(day)), names[day]) << day;
    EXPECT_EQ(Text(PortableTime::DayToString(-1)), "");
}

TEST_F(Time, ComparisonsAreFieldByField)
{
    UTCTime a(u"2026/03/05 07:08:09");
    UTCTime later[] = {UTCTime(u"2026/03/05 07:08:10"), UTCTime(u"2026/03/05 07:09:00"),
                       UTCTime(u"2026/03/05 08:00:00"), UTCTime(u"2026/03/06 00:00:00"),
                       UTCTime(u"2026/04/01 00:00:00"), UTCTime(u"2027/01/01 00:00:00")};
    // Each later time differs from a in one field only, from the seconds up to the year, so every
    // field takes part in the order.
    for (UTCTime const& b : later) {
        EXPECT_TRUE(a < b) << Stamp(b);
        EXPECT_TRUE(b > a) << Stamp(b);
        EXPECT_FALSE(a == b) << Stamp(b);
        EXPECT_TRUE(b >= a) << Stamp(b);
        EXPECT_FALSE(a >= b) << Stamp(b);
    }
    EXPECT_TRUE(a == UTCTime(u"20260305070809"));
    EXPECT_TRUE(a >= UTCTime(u"20260305070809"));
}

// ---------------------------------------------------------------- units

struct UnitCase {
    char16_t const* time;
    char const* next;
    char const* slot;
    char const* prev;
    unsigned units;
};

void PrintTo(UnitCase const& c, std::ostream* os) { *os << Text(String(c.time)); }

class TimeUnits : public testing::TestWithParam<UnitCase> {};

TEST_P(TimeUnits, MoveToTheBoundaries)
{
    PortableTime::SetTimeUnitMins(30);
    UTCTime t{String(GetParam().time)};
    EXPECT_EQ(Stamp(t.NextTimeUnit()), GetParam().next);
    EXPECT_EQ(Stamp(t.GetTimeSlot()), GetParam().slot);
    EXPECT_EQ(Stamp(t.PrevTimeUnit()), GetParam().prev);
    EXPECT_EQ(t.GetTimeUnits(), GetParam().units);
    unsigned unit = 999;
    // GetDate returns the date part of the stamp and writes the unit through its pointer, which
    // may be null.
    EXPECT_EQ(Text(t.GetDate(&unit)), Stamp(t).substr(0, 10));
    EXPECT_EQ(unit, GetParam().units);
    EXPECT_EQ(Text(t.GetDate(nullptr)), Stamp(t).substr(0, 10));
}

// With 30-minute units, 10:17 is unit 20 and 23:45 is unit 47. The next, slot and previous times
// keep the seconds (10:17:45 gives 10:30:45, 10:00:45 and 09:30:45) and cross midnight either way
// when needed.
INSTANTIATE_TEST_SUITE_P(Cases, TimeUnits,
                         testing::Values(UnitCase{u"2026/03/05 10:17:45", "2026/03/05 10:30:45",
                                                  "2026/03/05 10:00:45", "2026/03/05 09:30:45", 20},
                                         UnitCase{u"2026/03/05 10:30:00", "2026/03/05 11:00:00",
                                                  "2026/03/05 10:30:00", "2026/03/05 10:00:00", 21},
                                         UnitCase{u"2026/03/05 23:45:00", "2026/03/06 00:00:00",
                                                  "2026/03/05 23:30:00", "2026/03/05 23:00:00", 47},
                                         UnitCase{u"2026/03/05 00:10:00", "2026/03/05 00:30:00",
                                                  "2026/03/05 00:00:00", "2026/03/04 23:30:00", 0}));

TEST_F(Time, RoundingInPlace)
{
    struct {
        char16_t const* time;
        bool up;
        int n;
        char const* expected;
    } const cases[] = {
        {u"2026/03/05 10:30:00", true, 15, "2026/03/05 10:30:00"},
        {u"2026/03/05 10:31:00", true, 15, "2026/03/05 10:45:00"},
        {u"2026/03/05 10:44:00", false, 15, "2026/03/05 10:30:00"},
        {u"2026/03/05 23:59:30", true, 15, "2026/03/06 00:00:30"},
        {u"2026/03/05 10:45:00", false, 15, "2026/03/05 10:45:00"},
    };
    // Rounding keeps the seconds, and a time already on a 15-minute mark is left as it is;
    // rounding up from 23:59:30 moves to the next day.
    for (auto const& c : cases) {
        UTCTime t{String(c.time)};
        if (c.up)
            t.RoundUpMinutes(c.n);
        else
            t.RoundDownMinutes(c.n);
        EXPECT_EQ(Stamp(t), c.expected) << Text(String(c.time));
    }
}

TEST_F(Time, UnitConstructorsAndTexts)
{
    // These constructors take a unit in place of a time: unit 48 of 31 January is midnight on 1
    // February, and unit 21 is 10:30. A date text that can't be read leaves the default date but
    // still applies the unit.
    EXPECT_EQ(Stamp(UTCTime(2026u, 1u, 31u, 48u)), "2026/02/01 00:00:00");
    EXPECT_EQ(Stamp(UTCTime(2026u, 3u, 5u, 21u)), "2026/03/05 10:30:00");
    EXPECT_EQ(Stamp(UTCTime(String(u"2026/03/05"), 21)), "2026/03/05 10:30:00");
    EXPECT_EQ(Stamp(LocalTime(String(u"2026/3/5"), 21)), "2000/01/01 10:30:00");
    EXPECT_EQ(Text(ZEP::TimeUnitToTime(21, 0)), "10:30");
    // A second argument of 1 gives the time one minute before the unit starts.
    EXPECT_EQ(Text(ZEP::TimeUnitToTime(21, 1)), "10:29");
    EXPECT_EQ(Text(ZEP::TimeUnitToTime(0, 0)), "00:00");

    PortableTime::SetTimeUnitMins(15);
    EXPECT_EQ(PortableTime::TimeUnitMins(), 15u);
    // With 15-minute units, 10:17 is unit 10*4 + 1 = 41, and NextTimeUnit moves 10:17:45 to
    // 10:30:45, the start of unit 42.
    EXPECT_EQ(UTCTime(u"2026/03/05 10:17").GetTimeUnits(), 41u);
    EXPECT_EQ(Stamp(UTCTime(u"2026/03/05 10:17:45").NextTimeUnit()), "2026/03/05 10:30:45");
    EXPECT_EQ(Stamp(UTCTime(2026u, 3u, 5u, 41u)), "2026/03/05 10:15:00");
    EXPECT_EQ(Text(ZEP::TimeUnitToTime(41, 0)), "10:15");
}

// ---------------------------------------------------------------- spans and arithmetic

TEST_F(Time, SpansTruncateTowardZero)
{
    // TimeSpan takes days, hours, minutes and seconds, and its totals truncate toward zero. So -90
    // seconds is -1 minute and 0 hours, and -2 hours plus 1 second, which is -7199 seconds, is
    // -119 minutes and -1 hour.
    struct {
        TimeSpan span;
        int hours, minutes, seconds;
    } const cases[] = {
        {TimeSpan(0, 1, 2, 3), 1, 62, 3723},
        {TimeSpan(0, 0, -1, -30), 0, -1, -90},
        {TimeSpan(1, 0, 0, 0), 24, 1440, 86400},
        {TimeSpan(0, -2, 0, 1), -1, -119, -7199},
        {TimeSpan(), 0, 0, 0},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.span.GetTotalHours(), c.hours);
        EXPECT_EQ(c.span.GetTotalMinutes(), c.minutes);
        EXPECT_EQ(c.span.GetTotalSeconds(), c.seconds);
        TimeSpan copy(c.span);
        EXPECT_TRUE(copy == c.span);
        EXPECT_TRUE(copy.GetImp()->Equals(*c.span.GetImp()));
    }
}

TEST_F(Time, SpanOrder)
{
    TimeSpan small(0, 0, 0, 59), minute(0, 0, 1, 0), hour(0, 1, 0, 0), negative(0, 0, -1, 0);
    EXPECT_TRUE(small < minute);
    EXPECT_TRUE(minute < hour);
    EXPECT_TRUE(negative < small);
    EXPECT_TRUE(hour > small);
    EXPECT_FALSE(small > small);
    EXPECT_FALSE(small < small);
    // Assigning a span to itself through a reference must leave it unchanged.
    TimeSpan assigned;
    assigned = hour;
    auto const& same = assigned;
    assigned = same;
    EXPECT_TRUE(assigned == hour);
    EXPECT_FALSE(assigned == minute);
}

TEST_F(Time, UtcArithmetic)
{
    UTCTime t(u"2026/02/28 12:00:00");
    // 2026 is not a leap year, so one day after 28 February is 1 March.
    EXPECT_EQ(Stamp(t + TimeSpan(1, 0, 0, 0)), "2026/03/01 12:00:00");
    EXPECT_EQ(Stamp(t), "2026/02/28 12:00:00") << "operator+ leaves the original";
    t += TimeSpan(0, 12, 0, 1);
    EXPECT_EQ(Stamp(t), "2026/03/01 00:00:01");
    t -= TimeSpan(0, 0, 0, 2);
    EXPECT_EQ(Stamp(t), "2026/02/28 23:59:59");

    // Subtracting two times gives a signed span: from 23:00:30 to midnight is 59 minutes 30
    // seconds, or 3570 seconds, and the reverse order gives -3570.
    TimeSpan diff = UTCTime(u"2026/03/01 00:00:00") - UTCTime(u"2026/02/28 23:00:30");
    EXPECT_EQ(diff.GetTotalSeconds(), 3570);
    EXPECT_EQ((UTCTime(u"2026/02/28 23:00:30") - UTCTime(u"2026/03/01 00:00:00")).GetTotalSeconds(), -3570);

    PortableTime assigned;
    assigned = t;
    auto const& same = assigned;
    assigned = same;
    EXPECT_EQ(Stamp(assigned), "2026/02/28 23:59:59");
}

// ---------------------------------------------------------------- current time

PortableTime FirstClock() { return UTCTime(u"2026/03/05 07:08:09"); }
// Each clock returns one fixed time, so GetTimeNow's result shows which modifier is on top.
PortableTime SecondClock() { return UTCTime(u"2031/12/31 23:59:58"); }

// The modifiers stay for the life of the process, so they are tried in this one test.
TEST_F(Time, CurrentTimeModifiers)
{
    UTCTime system = UTCTime::GetTimeNow();
    EXPECT_GE(system.GetYear(), 2024);

    // InstallCurrentTimeModifier puts the function on top and returns the one it now covers:
    // nullptr for the first, and FirstClock once SecondClock is added. Installing a function that
    // is already present moves it to the top without a second copy, as the result after the other
    // thread's install shows.
    EXPECT_EQ(PortableTime::InstallCurrentTimeModifier(&FirstClock), nullptr);
    EXPECT_EQ(Stamp(UTCTime::GetTimeNow()), "2026/03/05 07:08:09");
    EXPECT_EQ(PortableTime::InstallCurrentTimeModifier(&FirstClock), nullptr) << "nothing beneath the top";
    EXPECT_EQ(PortableTime::InstallCurrentTimeModifier(&SecondClock), &FirstClock);
    EXPECT_EQ(PortableTime::InstallCurrentTimeModifier(&SecondClock), &FirstClock)
        << "the stack keeps one copy";
    EXPECT_EQ(Stamp(UTCTime::GetTimeNow()), "2031/12/31 23:59:58");

    // Without zone tables local time equals UTC.
    EXPECT_EQ(Stamp(LocalTime::GetTimeNow()), "2031/12/31 23:59:58");
    EXPECT_EQ(Stamp(LocalTime::GetTodayStart()), "2031/12/31 00:00:00");

    // The system clock ignores the modifiers.
    TimeSpan sinceStart = UTCTime::GetSystemTimeNow() - system;
    // GetSystemTimeNow reads the real clock, so its distance from the time read before any
    // modifier is small and never negative.
    EXPECT_GE(sinceStart.GetTotalSeconds(), 0);
    EXPECT_LT(sinceStart.GetTotalSeconds(), 3600);
    EXPECT_LT((PortableTime::GetSystemTimeNow().GetImp()->Value() - system.GetImp()->Value()), 3600);

    // Holding the modifier lock keeps other threads from changing the stack meanwhile.
    PortableTime::EnterTimeModifierSection();
    // While this thread holds the section, the other thread's install waits, yet this thread can
    // still read the time inside it. Once LeaveTimeModifierSection runs, the install completes and
    // FirstClock is on top again.
    std::atomic<bool> installed{false};
    std::thread other([&] {
        PortableTime::InstallCurrentTimeModifier(&FirstClock);
        installed = true;
    });
    EXPECT_EQ(Stamp(UTCTime::GetTimeNow()), "2031/12/31 23:59:58") << "the lock is recursive";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The 20 ms pause gives the other thread time to try its install, so finding it still not done
    // shows the lock held it back.
    EXPECT_FALSE(installed.load());
    PortableTime::LeaveTimeModifierSection();
    other.join();
    EXPECT_EQ(Stamp(UTCTime::GetTimeNow()), "2026/03/05 07:08:09");
}

} // namespace
