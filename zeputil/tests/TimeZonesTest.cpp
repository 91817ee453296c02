/*
 * Tests the zone analysis and the local/UTC conversions of the PortableTime types against POSIX TZ
 * rules set through the environment. A test either calls AnalyseZoneYear directly after tzset, or
 * goes through Use, which sets TZ, builds the zone tables and records the year of the middle
 * table. TearDown terminates PortableTime and removes TZ after every test. The assertions cover
 * the changeover instants, the January and June offsets, round trips between the two clocks,
 * arithmetic across a change and rounding to time units.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>

#include "zeputil/TimeZones.h"

using ZEP::LocalTime;
using ZEP::PortableTime;
using ZEP::String;
using ZEP::TimeSpan;
using ZEP::UTCTime;
using ZEP::ZoneYear;

namespace {

// POSIX zone rules, so the tests need no zone database.
char const* const kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3"; // UTC+1, summer time from 01:00 UTC
// A southern-hemisphere rule: summer time starts on the first Sunday of October and ends at 03:00
// on the first Sunday of April, so January falls in summer time and carries the larger offset.
char const* const kEasternAustralia = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// Comparisons are made on this "YYYY/MM/DD HH:MM:SS" text, so a failed check shows a readable
// stamp.
std::string Stamp(PortableTime const& t) { return ZEP::ToStdUTF8(t.YMDHMS(true)); }

// The same day as t at the given time of day.
template <class T> T OnDayOf(PortableTime const& t, unsigned hour, unsigned minute)
{
    // The getters return signed values and the constructors take unsigned ones. Seconds are always
    // zero, and T may be UTCTime or LocalTime, so one calendar day can be read on either clock.
    return T(static_cast<unsigned>(t.GetYear()), static_cast<unsigned>(t.GetMonth()),
             static_cast<unsigned>(t.GetDay()), hour, minute, 0u);
}

// Fixture whose tests share one process-wide zone, taken from the TZ environment variable.
class Zone : public testing::Test {
protected:
    void Use(char const* rule)
    {
        // The third argument 1 overwrites any TZ left by an earlier Use in the same test.
        setenv("TZ", rule, 1);
        // Runs after setenv so the tables are built from the new rule.
        PortableTime::InitialiseZone();
        // Table 1 holds the current year, and tables 0 and 2 hold its neighbours, as
        // CentralEuropeTablesAndGetters asserts.
        year = ZEP::ZoneTable(1).year;
    }
    void TearDown() override
    {
        // Undoes Use: PortableTime is terminated, then TZ is removed and tzset makes the C library
        // drop the rule as well.
        PortableTime::Terminate();
        unsetenv("TZ");
        tzset();
    }
    // Stays 0 in tests that never call Use.
    int year = 0;
};

TEST_F(Zone, CentralEuropeYearAnalysis)
{
    // tzset makes the C library take the new rule before the analysis. This test needs no
    // PortableTime tables, so it does not call Use.
    setenv("TZ", kCentralEurope, 1);
    tzset();
    // The year is given explicitly, so the expected dates are fixed; the tests that go through Use
    // depend on the current date instead.
    ZoneYear z = ZEP::AnalyseZoneYear(2026);
    EXPECT_EQ(z.year, 2026);
    // Offsets are in seconds east of UTC: +1 h in January is 3600, and +2 h in June is 7200.
    EXPECT_EQ(z.janOffset, 3600);
    EXPECT_EQ(z.junOffset, 7200);
    EXPECT_TRUE(z.daylight);
    // Clocks jump from 02:00 to 03:00 on 29 March and fall back from 03:00 to 02:00 on 25 October.
    EXPECT_EQ(Stamp(z.firstLocal), "2026/03/29 02:00:00");
    // 02:00 local at +1 is 01:00 UTC.
    EXPECT_EQ(Stamp(z.firstUtc), "2026/03/29 01:00:00");
    EXPECT_EQ(Stamp(z.secondLocal), "2026/10/25 03:00:00");
    // 03:00 local at +2 is also 01:00 UTC, so both changes happen at the same UTC hour.
    EXPECT_EQ(Stamp(z.secondUtc), "2026/10/25 01:00:00");
}

TEST_F(Zone, EasternAustraliaYearAnalysis)
{
    setenv("TZ", kEasternAustralia, 1);
    tzset();
    ZoneYear z = ZEP::AnalyseZoneYear(2026);
    EXPECT_EQ(z.janOffset, 11 * 3600);
    EXPECT_EQ(z.junOffset, 10 * 3600);
    EXPECT_TRUE(z.daylight);
    // January lies in summer time: the first change ends it (03:00 back to 02:00 on 5 April),
    // the second begins it (02:00 to 03:00 on 4 October).
    EXPECT_EQ(Stamp(z.firstLocal), "2026/04/05 03:00:00");
    // 03:00 local at +11 is 16:00 UTC on the previous day.
    EXPECT_EQ(Stamp(z.firstUtc), "2026/04/04 16:00:00");
    EXPECT_EQ(Stamp(z.secondLocal), "2026/10/04 02:00:00");
    // 02:00 local at +10 is 16:00 UTC on 3 October.
    EXPECT_EQ(Stamp(z.secondUtc), "2026/10/03 16:00:00");
}

TEST_F(Zone, CentralEuropeTablesAndGetters)
{
    Use(kCentralEurope);
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // The year recorded by Use is the current local year.
    EXPECT_EQ(year, local.tm_year + 1900);
    EXPECT_EQ(ZEP::ZoneTable(0).year, year - 1);
    EXPECT_EQ(ZEP::ZoneTable(2).year, year + 1);

    // All three flags hold for a zone whose rule has summer time.
    EXPECT_TRUE(PortableTime::IsDST());
    EXPECT_TRUE(PortableTime::IsDST2());
    EXPECT_TRUE(PortableTime::IsDSTPast());
    EXPECT_EQ(PortableTime::JanUtcOffset().GetTotalSeconds(), 3600);
    EXPECT_EQ(PortableTime::JunUtcOffset().GetTotalSeconds(), 7200);
    EXPECT_EQ(PortableTime::JanUtcOffset2().GetTotalHours(), 1);
    EXPECT_EQ(PortableTime::JunUtcOffset2().GetTotalHours(), 2);

    PortableTime first = PortableTime::FirstLocalChangeover();
    PortableTime second = PortableTime::SecondLocalChangeover();
    EXPECT_EQ(first.GetYear(), year);
    EXPECT_EQ(first.GetMonth(), 3);
    // Both changes fall on a Sunday, and the library numbers Sunday as 1.
    EXPECT_EQ(first.GetDayOfWeek(), 1);
    // Each local changeover is the wall reading at the moment of the change on the old offset:
    // 02:00 in spring and 03:00 in autumn.
    EXPECT_EQ(first.GetHour(), 2);
    EXPECT_EQ(first.GetMinute(), 0);
    EXPECT_EQ(second.GetMonth(), 10);
    EXPECT_EQ(second.GetDayOfWeek(), 1);
    EXPECT_EQ(second.GetHour(), 3);
    // The variants ending in 2 give the changeovers of the next year.
    EXPECT_EQ(PortableTime::FirstLocalChangeover2().GetYear(), year + 1);
    EXPECT_EQ(PortableTime::SecondLocalChangeover2().GetYear(), year + 1);

    // The year-taking getters: the current year's for the current changeover's year, else the next year's.
    EXPECT_TRUE(PortableTime::FirstLocalChangeover(year) == first);
    EXPECT_TRUE(PortableTime::SecondLocalChangeover(year) == second);
    EXPECT_TRUE(PortableTime::FirstLocalChangeover(year + 1) == PortableTime::FirstLocalChangeover2());
    EXPECT_TRUE(PortableTime::FirstLocalChangeover(year - 1) == PortableTime::FirstLocalChangeover2());
    EXPECT_TRUE(PortableTime::SecondLocalChangeover(year - 5) == PortableTime::SecondLocalChangeover2());
    // The offset getters accept a year under the same rule; this zone has the same offsets every
    // year.
    EXPECT_EQ(PortableTime::JanUtcOffset(year).GetTotalHours(), 1);
    EXPECT_EQ(PortableTime::JunUtcOffset(year - 1).GetTotalHours(), 2);
}

TEST_F(Zone, CentralEuropeConversionsAroundTheChanges)
{
    Use(kCentralEurope);
    PortableTime spring = PortableTime::FirstLocalChangeover();
    PortableTime autumn = PortableTime::SecondLocalChangeover();

    // UTC instants on the change days, each paired with the local hour and minute expected at that
    // instant.
    struct {
        UTCTime utc;
        char const* local;
    } const toLocal[] = {
        {OnDayOf<UTCTime>(spring, 0, 59), "01:59"}, {OnDayOf<UTCTime>(spring, 1, 0), "03:00"},
        {OnDayOf<UTCTime>(autumn, 0, 59), "02:59"}, {OnDayOf<UTCTime>(autumn, 1, 0), "02:00"},
        {OnDayOf<UTCTime>(spring, 12, 0), "14:00"}, {OnDayOf<UTCTime>(autumn, 12, 0), "13:00"},
    };
    // Spring: 00:59 UTC is 01:59 at +1, and 01:00 UTC is 03:00 at +2. Autumn: 00:59 UTC is 02:59
    // at +2, and 01:00 UTC is 02:00 at +1.
    for (auto const& c : toLocal) {
        LocalTime local(c.utc);
        EXPECT_EQ(ZEP::ToStdUTF8(local.LocalHM()), c.local) << Stamp(c.utc);
        // None of these instants crosses midnight at +1 or +2, so the date never changes.
        EXPECT_EQ(local.GetDay(), c.utc.GetDay()) << Stamp(c.utc);
    }

    // Wall readings paired with the expected UTC time. The skipped 02:30 and the first 02:30 of
    // the repeated hour are both read at +2, giving 00:30.
    struct {
        LocalTime local;
        char const* utc;
    } const toUtc[] = {
        {OnDayOf<LocalTime>(spring, 1, 59), "00:59"},
        {OnDayOf<LocalTime>(spring, 2, 30), "00:30"}, // skipped by the clocks: read as summer time
        {OnDayOf<LocalTime>(spring, 3, 0), "01:00"},
        {OnDayOf<LocalTime>(autumn, 2, 30), "00:30"}, // shown twice: the first of the two instants
        {OnDayOf<LocalTime>(autumn, 3, 0), "02:00"},
    };
    // UTCTime(local) converts the reading; LocalHM of the result then prints its UTC hour and
    // minute.
    for (auto const& c : toUtc)
        EXPECT_EQ(ZEP::ToStdUTF8(UTCTime(c.local).LocalHM()), c.utc) << Stamp(c.local);
}

// Years well outside the three tables (year - 3 and year + 3) must get the same offsets as the
// tabled years.
TEST_F(Zone, EachYearUsesItsOwnTable)
{
    Use(kCentralEurope);
    struct {
        int year;
        unsigned month;
        int hours;
    } const cases[] = {{year - 1, 1, 1}, {year - 1, 7, 2}, {year, 1, 1},     {year, 7, 2},
                       {year + 1, 1, 1}, {year + 1, 7, 2}, {year + 3, 1, 1}, {year - 3, 1, 1}};
    for (auto const& c : cases) {
        // Noon on the 15th lies far from both changes: January at +1 gives 13, and July at +2
        // gives 14.
        UTCTime utc(static_cast<unsigned>(c.year), c.month, 15u, 12u, 0u, 0u);
        LocalTime local(utc);
        EXPECT_EQ(local.GetHour(), 12 + c.hours) << Stamp(utc);
        EXPECT_TRUE(UTCTime(local) == utc) << Stamp(utc);
    }
}

TEST_F(Zone, EasternAustraliaWinterTakesTheJuneOffset)
{
    Use(kEasternAustralia);
    EXPECT_TRUE(PortableTime::IsDST());
    PortableTime first = PortableTime::FirstLocalChangeover();
    // Here the first change ends summer time in April, which is the reverse of the northern rule.
    EXPECT_LE(first.GetMonth(), 4) << "the first change falls early in the year";
    EXPECT_EQ(PortableTime::JanUtcOffset().GetTotalHours(), 11);
    EXPECT_EQ(PortableTime::JunUtcOffset().GetTotalHours(), 10);

    unsigned const y = static_cast<unsigned>(year);
    // substr(11) drops the "YYYY/MM/DD " date part. Midnight UTC on 1 July at +10 gives 10:00.
    EXPECT_EQ(Stamp(LocalTime(UTCTime(y, 7, 1, 0, 0, 0))).substr(11), "10:00:00");
    EXPECT_EQ(Stamp(LocalTime(UTCTime(y, 1, 15, 0, 0, 0))).substr(11), "11:00:00");
    EXPECT_EQ(Stamp(LocalTime(UTCTime(y, 12, 15, 0, 0, 0))).substr(11), "11:00:00");
    // The reverse direction: 10:00 local in July at +10 is midnight UTC.
    EXPECT_EQ(Stamp(UTCTime(LocalTime(y, 7, 1, 10, 0, 0))).substr(11), "00:00:00");
}

TEST_F(Zone, ZonesWithoutDaylightSaving)
{
    struct {
        char const* rule;
        int offsetSeconds;
    } const cases[] = {{"UTC0", 0}, {"JST-9", 9 * 3600}, {"IST-5:30", 19800}, {"EST5", -5 * 3600}};
    for (auto const& c : cases) {
        // Use runs once per rule within the same test; each call replaces the previous rule, and
        // TearDown runs once at the end.
        Use(c.rule);
        EXPECT_FALSE(PortableTime::IsDST()) << c.rule;
        EXPECT_FALSE(PortableTime::IsDST2()) << c.rule;
        EXPECT_FALSE(PortableTime::IsDSTPast()) << c.rule;
        EXPECT_EQ(PortableTime::JanUtcOffset().GetTotalSeconds(), c.offsetSeconds) << c.rule;
        unsigned const y = static_cast<unsigned>(year);
        for (unsigned month : {1u, 7u}) {
            UTCTime utc(y, month, 10, 12, 0, 0);
            LocalTime local(utc);
            // The gap between the converted reading and the same numbers read as local time equals
            // the zone offset. The fourth TimeSpan argument is in seconds.
            EXPECT_EQ(local - LocalTime(y, month, 10, 12, 0, 0), TimeSpan(0, 0, 0, c.offsetSeconds))
                << c.rule;
            EXPECT_TRUE(UTCTime(local) == utc) << c.rule;
        }
    }
}

TEST_F(Zone, LocalArithmeticGoesThroughUtc)
{
    Use(kCentralEurope);
    PortableTime spring = PortableTime::FirstLocalChangeover();
    // Working from midnight UTC keeps the subtraction of one day on the previous calendar day,
    // whose date then gives local noon before the change.
    UTCTime previousDay = OnDayOf<UTCTime>(spring, 0, 0);
    previousDay -= TimeSpan(1, 0, 0, 0);
    LocalTime dayBefore = OnDayOf<LocalTime>(previousDay, 12, 0);

    // 24 hours across the spring change move the wall clock by 25.
    LocalTime next = dayBefore + TimeSpan(1, 0, 0, 0);
    // Noon at +1 plus 24 hours is 11:00 UTC on the change day, which is 13:00 at +2.
    EXPECT_EQ(Stamp(next), Stamp(OnDayOf<LocalTime>(spring, 13, 0)));
    LocalTime inPlace = dayBefore;
    inPlace += TimeSpan(1, 0, 0, 0);
    EXPECT_TRUE(inPlace == next);
    inPlace -= TimeSpan(1, 0, 0, 0);
    EXPECT_TRUE(inPlace == dayBefore);
    // The difference of two wall-clock readings takes no account of the change.
    EXPECT_EQ((next - dayBefore).GetTotalHours(), 25);
}

TEST_F(Zone, LocalUnitsFollowUtcBoundariesExceptTheSlot)
{
    // A half-hour offset puts UTC unit boundaries at half past the local hour.
    Use("IST-5:30");
    // The unit size is shared state; the test sets it back to 30 before the Central Europe part.
    PortableTime::SetTimeUnitMins(60);
    // With 60-minute units, the next boundary is 05:00 UTC, which reads 10:30 local. The previous
    // unit starts one unit before the current slot, at 03:00 UTC, which reads 08:30. The slot
    // itself starts on the local hour, 10:00. The rounding calls use the UTC boundaries 05:00 and
    // 04:00.
    LocalTime t(2026u, 3u, 5u, 10u, 17u, 0u); // 04:47 UTC
    EXPECT_EQ(Stamp(t.NextTimeUnit()), "2026/03/05 10:30:00");
    EXPECT_EQ(Stamp(t.PrevTimeUnit()), "2026/03/05 08:30:00");
    EXPECT_EQ(Stamp(t.GetTimeSlot()), "2026/03/05 10:00:00");
    LocalTime up = t, down = t;
    up.RoundUpMinutes(60);
    down.RoundDownMinutes(60);
    EXPECT_EQ(Stamp(up), "2026/03/05 10:30:00");
    EXPECT_EQ(Stamp(down), "2026/03/05 09:30:00");
    PortableTime::SetTimeUnitMins(30);

    Use(kCentralEurope);
    // 10:17:45 local is 09:17:45 UTC, in the slot that starts at 09:00 UTC. Every result below
    // keeps the 45 seconds.
    LocalTime e(2026u, 3u, 5u, 10u, 17u, 45u);
    EXPECT_EQ(Stamp(e.NextTimeUnit()), "2026/03/05 10:30:45");
    EXPECT_EQ(Stamp(e.GetTimeSlot()), "2026/03/05 10:00:45");
    EXPECT_EQ(Stamp(e.PrevTimeUnit()), "2026/03/05 09:30:45");
}

// A fixed clock for the current-time hook.
PortableTime SummerNoon() { return UTCTime(u"2026/07/01 12:00:00"); }

TEST_F(Zone, LocalNowIsTheConvertedCurrentTime)
{
    Use(kCentralEurope);
    // After this call, the now getters read this fixed instant instead of the system clock.
    PortableTime::InstallCurrentTimeModifier(&SummerNoon);
    // 12:00 UTC in July at +2 is 14:00 local, and the day starts at local midnight.
    EXPECT_EQ(Stamp(LocalTime::GetTimeNow()), "2026/07/01 14:00:00");
    EXPECT_EQ(Stamp(LocalTime::GetTodayStart()), "2026/07/01 00:00:00");
    EXPECT_EQ(Stamp(UTCTime::GetTimeNow()), "2026/07/01 12:00:00");
}

} // namespace
