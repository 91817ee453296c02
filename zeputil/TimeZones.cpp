/*
 * Derives, from the C library's local zone, the UTC offsets and two offset changes of the past,
 * current and next year, and converts local and UTC readings with them. InitialiseZone fills three
 * tables through AnalyseZoneYear and FindChange, and Terminate empties them. OffsetFor takes a
 * table by year from TableForYear and applies its thresholds in the LocalTime and UTCTime
 * constructors.
 */
#include "zeputil/TimeZones.h"

#include <ctime>

namespace ZEP {

namespace {

// The past, current and next year's tables and the year they were made in. Written only by
// InitialiseZone and Terminate; read by any thread in between. Kept to the end of the process.
ZoneYear* Tables()
{
    static ZoneYear* tables = new ZoneYear[3];
    return tables;
}

// The year the tables were made for; 0 before InitialiseZone and after Terminate, both of which
// write it after the tables.
int zoneYear = 0;

// Local time minus UTC at the instant, in whole seconds.
int64_t OffsetAt(std::time_t instant)
{
    std::tm local{};
    localtime_r(&instant, &local);
    PortableTimeImp fields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec);
    return fields.Value() - static_cast<int64_t>(instant);
}

std::time_t LocalMidnightOnFirst(int year, int month0)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month0;
    local.tm_mday = 1;
    // -1 lets mktime decide from the zone whether daylight time is in force on that date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The local reading (seconds 0) at the first instant, searched from start on, whose offset
// differs from the reference in whole minutes.
int64_t FindChange(std::time_t start, int64_t reference)
{
    auto same = [reference](std::time_t t) { return OffsetAt(t) / 60 == reference / 60; };
    std::time_t t = start;
    // Jumps 30 days at a time, at most 14 times, until the offset differs.
    for (int i = 0; i < 14 && same(t); ++i)
        t += 2592000;
    // Backs off a day at a time, at most 40 times, until the reference offset holds again.
    for (int i = 0; i < 40 && !same(t); ++i)
        t -= 86400;
    // Half-hour steps, at most 40 days' worth, stop at the first step past the change.
    for (int i = 0; i < 48 * 40 && same(t); ++i)
        t += 1800;
    std::tm local{};
    localtime_r(&t, &local);
    return PortableTimeImp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           0)
        .Value();
}

PortableTime At(int64_t value) { return PortableTime(new PortableTimeImp(value)); }

ZoneYear const& TableForYear(int year)
{
    ZoneYear const* tables = Tables();
    // Years two or more away share the nearest table.
    if (year < zoneYear)
        return tables[0];
    if (year == zoneYear)
        return tables[1];
    return tables[2];
}

int64_t OffsetFor(PortableTime const& time, bool fromLocal)
{
    ZoneYear const& z = TableForYear(time.GetYear());
    if (!z.daylight)
        return z.janOffset;
    // fromLocal picks local or UTC thresholds: the January offset before the first change and
    // after the second, the June offset between them.
    if (time < (fromLocal ? z.firstLocal : z.firstUtc))
        return z.janOffset;
    if (time < (fromLocal ? z.secondLocal : z.secondUtc))
        return z.junOffset;
    return z.janOffset;
}

TimeSpan Span(int64_t seconds) { return TimeSpan(new TimeSpanImp(static_cast<double>(seconds))); }

} // namespace

ZoneYear AnalyseZoneYear(int year)
{
    ZoneYear z;
    z.year = year;
    std::time_t const jan = LocalMidnightOnFirst(year, 0);
    std::time_t const jun = LocalMidnightOnFirst(year, 5);
    z.janOffset = OffsetAt(jan);
    z.junOffset = OffsetAt(jun);
    z.daylight = z.janOffset != z.junOffset;
    if (!z.daylight)
        return z;

    int64_t const shift = (z.junOffset / 60 - z.janOffset / 60) * 60;
    // FindChange reads just past the change in the new offset, and removing shift gives the old
    // offset's reading. With offsets 0 then 3600 and a change at 01:00 UTC, the reading 02:00 less
    // 3600 is 01:00, and firstUtc is 01:00.
    int64_t const first = FindChange(jan, z.janOffset) - shift;
    // Here the reading is in the January offset, so shift is added: a 01:00 reading becomes 02:00,
    // and secondUtc is 02:00 - 3600 = 01:00.
    int64_t const second = FindChange(jun, z.junOffset) + shift;
    z.firstLocal = At(first);
    z.secondLocal = At(second);
    z.firstUtc = At(first - z.janOffset);
    z.secondUtc = At(second - z.junOffset);
    return z;
}

ZoneYear const& ZoneTable(int which)
{
    if (which < 0)
        which = 0;
    if (which > 2)
        which = 2;
    return Tables()[which];
}

void PortableTime::InitialiseZone()
{
    tzset(); // reads the zone the TZ setting names now
    std::time_t const now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int const year = local.tm_year + 1900;
    ZoneYear* tables = Tables();
    // Slots 0, 1 and 2 hold year - 1, year and year + 1, as TableForYear expects.
    for (int i = 0; i < 3; ++i)
        tables[i] = AnalyseZoneYear(year - 1 + i);
    zoneYear = year;
}

void PortableTime::Terminate()
{
    ZoneYear* tables = Tables();
    for (int i = 0; i < 3; ++i)
        tables[i] = ZoneYear();
    // With zoneYear 0, every positive year maps to the emptied next table.
    zoneYear = 0;
}

bool PortableTime::IsDST() { return Tables()[1].daylight; }
bool PortableTime::IsDST2() { return Tables()[2].daylight; }
bool PortableTime::IsDSTPast() { return Tables()[0].daylight; }

PortableTime PortableTime::FirstLocalChangeover() { return Tables()[1].firstLocal; }
PortableTime PortableTime::SecondLocalChangeover() { return Tables()[1].secondLocal; }
PortableTime PortableTime::FirstLocalChangeover2() { return Tables()[2].firstLocal; }
PortableTime PortableTime::SecondLocalChangeover2() { return Tables()[2].secondLocal; }

TimeSpan PortableTime::JanUtcOffset() { return Span(Tables()[1].janOffset); }
TimeSpan PortableTime::JunUtcOffset() { return Span(Tables()[1].junOffset); }
TimeSpan PortableTime::JanUtcOffset2() { return Span(Tables()[2].janOffset); }
TimeSpan PortableTime::JunUtcOffset2() { return Span(Tables()[2].junOffset); }

PortableTime PortableTime::FirstLocalChangeover(int year)
{
    ZoneYear const* t = Tables();
    // Any other year, past ones included, gets the next year's table.
    return year == t[1].firstLocal.GetYear() ? t[1].firstLocal : t[2].firstLocal;
}

PortableTime PortableTime::SecondLocalChangeover(int year)
{
    ZoneYear const* t = Tables();
    return year == t[1].secondLocal.GetYear() ? t[1].secondLocal : t[2].secondLocal;
}

TimeSpan PortableTime::JanUtcOffset(int year)
{
    ZoneYear const* t = Tables();
    return Span(year == t[1].firstLocal.GetYear() ? t[1].janOffset : t[2].janOffset);
}

TimeSpan PortableTime::JunUtcOffset(int year)
{
    ZoneYear const* t = Tables();
    return Span(year == t[1].firstLocal.GetYear() ? t[1].junOffset : t[2].junOffset);
}

LocalTime::LocalTime(UTCTime const& utc)
    : PortableTime(new PortableTimeImp(utc.GetImp()->Value() + OffsetFor(utc, false)))
{
}

UTCTime::UTCTime(LocalTime const& local)
    : PortableTime(new PortableTimeImp(local.GetImp()->Value() - OffsetFor(local, true)))
{
}

} // namespace ZEP
