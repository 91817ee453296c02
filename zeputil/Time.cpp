/*
 * Represents calendar times as a count of seconds since 1970-01-01 with cached calendar fields,
 * plus signed spans of whole seconds, for the time classes declared with them. PortableTimeImp
 * keeps the count and refills the fields through SetValue whenever it changes, using integer day
 * arithmetic. PortableTime and its UTC and local forms own one implementation object each and
 * rebuild a fresh PortableTimeImp on every copy. Booking slots are whole multiples of the
 * process-wide unit length in timeUnitMins. Reading the current time goes through a locked stack
 * of modifier functions: the top one, when there is one, replaces the system clock.
 */
#include "zeputil/Time.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <ctime>
#include <locale.h>
#include <string>
#include <utility>

#include "zepgen/Containers.h"
#include "zepgen/Money.h"
#include "zepgen/Sync.h"

namespace ZEP {

namespace {

// Rounds toward negative infinity, unlike the built-in division: FloorDiv(-1, 86400) is -1 where
// -1 / 86400 is 0, so a second before 1970 falls on the previous day.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Counts years from March so that a leap day ends its year; 400-year eras hold 146097 days
    // each. For 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year 306, day of
    // era 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    int64_t const era = FloorDiv(y, 400);
    int64_t const yoe = y - era * 400;
    int64_t const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d)
{
    // Reverses DaysFromCivil. mp counts months from March, so mp 10 and 11 are January and
    // February, and those months belong to the following civil year.
    z += 719468;
    int64_t const era = FloorDiv(z, 146097);
    int64_t const doe = z - era * 146097;
    int64_t const yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t const mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

locale_t PosixLocale()
{
    // Made once and kept. Formatting with the "C" locale gives the same day and month names
    // whatever locale the process has set.
    static locale_t posix = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return posix;
}

// Length of one time unit in minutes, 30 unless SetTimeUnitMins changes it. Relaxed order suffices
// because no other data is published through this value.
std::atomic<unsigned> timeUnitMins{30};

// The current-time modifiers and their lock "TimeImp". Made when the library is loaded and
// kept to the end of the process, so a late thread never meets a destroyed lock.
struct Modifiers {
    CritSection lock{"TimeImp"};
    SVArray<PortableTime::Modifier, PortableTime::Modifier> stack ZEP_GUARDED_BY(lock);
};

Modifiers& TheModifiers()
{
    static Modifiers* modifiers = new Modifiers;
    return *modifiers;
}

// Forces TheModifiers to run during static initialisation, before any thread can call it.
[[maybe_unused]] Modifiers& modifiersAtLoad = TheModifiers();

String TwoDigits(int64_t n)
{
    String s;
    // Pads to at least two digits, so 7 becomes "07"; a width is only a minimum, so 123 stays
    // "123".
    s << leadzero << width(2) << static_cast<long long>(n);
    return s;
}

unsigned ReadUnsigned(String const& text, size_t start, size_t n)
{
    unsigned value = 0;
    // Reads n characters from start as an unsigned number; value starts at zero before the read.
    text.Mid(start, n) >> value;
    return value;
}

} // namespace

// ---------------------------------------------------------------- TimeSpan

bool TimeSpanImp::Equals(TimeSpanImpInterface const& other) const
{
    return compare(seconds, other.Seconds()) == 0;
}

// std::trunc rounds toward zero, so -5400 seconds gives -1 hour rather than -2.
int32_t TimeSpanImp::TotalHours() const { return static_cast<int32_t>(std::trunc(seconds / 3600)); }

int32_t TimeSpanImp::TotalMinutes() const { return static_cast<int32_t>(std::trunc(seconds / 60)); }

int32_t TimeSpanImp::TotalSeconds() const { return static_cast<int32_t>(std::trunc(seconds)); }

TimeSpan::TimeSpan()
    : imp(new TimeSpanImp(0))
{
}

TimeSpan::TimeSpan(int days, int hours, int minutes, int seconds)
{
    // 32-bit arithmetic that wraps as the platform's would, without overflow in C++.
    uint32_t total = ((static_cast<uint32_t>(days) * 24u + static_cast<uint32_t>(hours)) * 60u +
                      static_cast<uint32_t>(minutes)) *
            60u +
        static_cast<uint32_t>(seconds);
    imp = new TimeSpanImp(static_cast<int32_t>(total));
}

TimeSpan::TimeSpan(TimeSpanImpInterface* adopted)
    : imp(adopted)
{
}

// Always builds a TimeSpanImp from the other span's whole seconds, whatever implementation type
// that span holds.
TimeSpan::TimeSpan(TimeSpan const& other)
    : imp(new TimeSpanImp(other.GetTotalSeconds()))
{
}

TimeSpan& TimeSpan::operator=(TimeSpan const& other)
{
    if (this != &other) {
        // The copy is made before the old object is deleted, so imp never points at freed memory
        // between the two steps.
        TimeSpanImpInterface* copy = new TimeSpanImp(other.GetTotalSeconds());
        delete imp;
        imp = copy;
    }
    return *this;
}

TimeSpan::~TimeSpan() { delete imp; }

bool TimeSpan::operator>(TimeSpan const& other) const
{
    // Whole hours are compared first, then whole minutes, then whole seconds. Each total follows
    // the same order, so this orders spans by their truncated seconds.
    if (GetTotalHours() != other.GetTotalHours())
        return GetTotalHours() > other.GetTotalHours();
    if (GetTotalMinutes() != other.GetTotalMinutes())
        return GetTotalMinutes() > other.GetTotalMinutes();
    return GetTotalSeconds() > other.GetTotalSeconds();
}

bool TimeSpan::operator<(TimeSpan const& other) const
{
    if (GetTotalHours() != other.GetTotalHours())
        return GetTotalHours() < other.GetTotalHours();
    if (GetTotalMinutes() != other.GetTotalMinutes())
        return GetTotalMinutes() < other.GetTotalMinutes();
    return GetTotalSeconds() < other.GetTotalSeconds();
}

bool TimeSpan::operator==(TimeSpan const& other) const
{
    return GetTotalHours() == other.GetTotalHours() && GetTotalMinutes() == other.GetTotalMinutes() &&
        GetTotalSeconds() == other.GetTotalSeconds();
}

// ---------------------------------------------------------------- PortableTimeImp

PortableTimeImp::PortableTimeImp(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                 int64_t second)
{
    int64_t const month0 = month - 1;
    // Folds an out-of-range month into the year: month 13 gives month0 12, so the year goes up by
    // one and m is 0 (January); month 0 gives the previous December.
    int64_t const y = year + FloorDiv(month0, 12);
    int64_t const m = month0 - FloorDiv(month0, 12) * 12;
    // Day, hour, minute and second are added as plain offsets, so they carry over: day 32 of
    // January lands on 1 February.
    int64_t const days = DaysFromCivil(y, m + 1, 1) + day - 1;
    SetValue(days * 86400 + hour * 3600 + minute * 60 + second);
}

PortableTimeImp::PortableTimeImp(int64_t v) { SetValue(v); }

void PortableTimeImp::SetValue(int64_t v)
{
    value = v;
    // Floor division keeps secs in 0..86399 even for negative values, so the hour, minute and
    // second fields are never negative.
    int64_t const days = FloorDiv(v, 86400);
    int64_t const secs = v - days * 86400;
    int64_t y;
    int m, d;
    CivilFromDays(days, y, m, d);
    tmSec = static_cast<int>(secs % 60);
    tmMin = static_cast<int>(secs / 60 % 60);
    tmHour = static_cast<int>(secs / 3600);
    tmMday = d;
    tmMon = m - 1;
    tmYear = static_cast<int>(y - 1900);
    // Works out to (days + 4) mod 7 with Sunday as 0: day 0, 1970-01-01, gives 4, a Thursday.
    tmWday = static_cast<int>(days - FloorDiv(days + 4, 7) * 7 + 4);
    // Day of year counted from 0 on 1 January of the same year.
    tmYday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
    tmIsdst = 0;
}

TimeSpanImpInterface* PortableTimeImp::Difference(PortableTimeImpInterface const& other) const
{
    // Keeps only the low 32 bits of the difference, read as signed, so the result matches a 32-bit
    // seconds count.
    auto const diff = static_cast<int32_t>(static_cast<uint32_t>(value - other.Value()));
    return new TimeSpanImp(diff);
}

void PortableTimeImp::Add(TimeSpanImpInterface const& span)
{
    // Fractions of a second in the span are dropped, rounding toward zero.
    SetValue(value + static_cast<int64_t>(std::trunc(span.Seconds())));
}

void PortableTimeImp::Subtract(TimeSpanImpInterface const& span)
{
    SetValue(value - static_cast<int64_t>(std::trunc(span.Seconds())));
}

String PortableTimeImp::Format(char const* format) const
{
    std::tm fields{};
    fields.tm_sec = tmSec;
    fields.tm_min = tmMin;
    fields.tm_hour = tmHour;
    fields.tm_mday = tmMday;
    fields.tm_mon = tmMon;
    fields.tm_year = tmYear;
    fields.tm_wday = tmWday;
    fields.tm_yday = tmYday;
    fields.tm_isdst = tmIsdst;
    char buffer[200];
    // strftime_l returns 0 when the result does not fit the 200-byte buffer or is empty, and both
    // cases give an empty String.
    size_t n = strftime_l(buffer, sizeof buffer, format, &fields, PosixLocale());
    if (n == 0)
        return String();
    return FromStdUTF8(std::string(buffer, n));
}

// For a value of 0 this yields "Thursday Jan 01 1970".
String PortableTimeImp::DateText() const { return Format("%A %b %d %Y"); }

String PortableTimeImp::TimeText() const { return Format("%H:%M"); }

// ---------------------------------------------------------------- PortableTime

PortableTime::PortableTime()
    : imp(new PortableTimeImp(2000, 1, 1, 0, 0, 0))
{
}

PortableTime::PortableTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                           unsigned second)
    : imp(new PortableTimeImp(year, month, day, hour, minute, second))
{
}

PortableTime::PortableTime(unsigned year, unsigned month, unsigned day, unsigned unit)
{
    // The unit index becomes minutes since midnight: unit 3 with 30-minute units is 90 minutes, so
    // hour 1 and minute 30.
    int64_t const total = static_cast<int64_t>(unit) * TimeUnitMins();
    imp = new PortableTimeImp(year, month, day, total / 60, total % 60, 0);
}

PortableTime::PortableTime(String const& text)
{
    int64_t year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    size_t const len = text.Len();
    // Without a '/', fixed positions are read from "yyyymmddhhmmss"; with one, from "yyyy/mm/dd
    // hh:mm:ss". Parts the text is too short to hold keep the defaults of 2000-01-01 00:00:00.
    if (text.Find(String(u"/")) < 0) {
        if (len >= 8) {
            year = ReadUnsigned(text, 0, 4);
            month = ReadUnsigned(text, 4, 2);
            day = ReadUnsigned(text, 6, 2);
        }
        if (len >= 12) {
            hour = ReadUnsigned(text, 8, 2);
            minute = ReadUnsigned(text, 10, 2);
        }
        // Seconds are read only when the length is exactly 14 (or 19 below); any other length
        // leaves them at 0.
        if (len == 14)
            second = ReadUnsigned(text, 12, 2);
    } else {
        if (len >= 10) {
            year = ReadUnsigned(text, 0, 4);
            month = ReadUnsigned(text, 5, 2);
            day = ReadUnsigned(text, 8, 2);
        }
        if (len >= 16) {
            hour = ReadUnsigned(text, 11, 2);
            minute = ReadUnsigned(text, 14, 2);
        }
        if (len == 19)
            second = ReadUnsigned(text, 17, 2);
    }
    imp = new PortableTimeImp(year, month, day, hour, minute, second);
}

PortableTime::PortableTime(String const& date, unsigned unit)
{
    int64_t year = 2000, month = 1, day = 1;
    // Only a 10-character "yyyy/mm/dd" date is read; any other length keeps the default date.
    if (date.Len() == 10) {
        year = ReadUnsigned(date, 0, 4);
        month = ReadUnsigned(date, 5, 2);
        day = ReadUnsigned(date, 8, 2);
    }
    int64_t const total = static_cast<int64_t>(unit) * TimeUnitMins();
    imp = new PortableTimeImp(year, month, day, total / 60, total % 60, 0);
}

PortableTime::PortableTime(PortableTimeImpInterface* adopted)
    : imp(adopted)
{
}

PortableTime::PortableTime(PortableTime const& other)
    : imp(new PortableTimeImp(other.GetYear(), other.GetMonth(), other.GetDay(), other.GetHour(),
                              other.GetMinute(), other.GetSecond()))
{
}

PortableTime& PortableTime::operator=(PortableTime const& other)
{
    if (this != &other) {
        PortableTimeImpInterface* copy =
            new PortableTimeImp(other.GetYear(), other.GetMonth(), other.GetDay(), other.GetHour(),
                                other.GetMinute(), other.GetSecond());
        delete imp;
        imp = copy;
    }
    return *this;
}

PortableTime::~PortableTime() { delete imp; }

String PortableTime::YMD(bool separators) const
{
    String s;
    s << GetYear();
    if (separators)
        s << u"/";
    s << TwoDigits(GetMonth());
    if (separators)
        s << u"/";
    s << TwoDigits(GetDay());
    return s;
}

String PortableTime::YMDHM(bool separators) const
{
    String s = YMD(separators);
    if (separators)
        s << u" ";
    s << TwoDigits(GetHour());
    if (separators)
        s << u":";
    s << TwoDigits(GetMinute());
    return s;
}

String PortableTime::YMDHMS(bool separators) const
{
    String s = YMDHM(separators);
    if (separators)
        s << u":";
    s << TwoDigits(GetSecond());
    return s;
}

String PortableTime::DayToString(int day)
{
    static char16_t const* const names[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                            u"Thursday", u"Friday", u"Saturday"};
    // 1 is Sunday and 7 is Saturday; any other number gives an empty String.
    if (day < 1 || day > 7)
        return String();
    return String(names[day - 1]);
}

bool PortableTime::operator<(PortableTime const& other) const
{
    int const a[] = {GetYear(), GetMonth(), GetDay(), GetHour(), GetMinute(), GetSecond()};
    int const b[] = {other.GetYear(), other.GetMonth(),  other.GetDay(),
                     other.GetHour(), other.GetMinute(), other.GetSecond()};
    // Compares field by field from year down to second, which is calendar order.
    for (int i = 0; i < 6; ++i)
        if (a[i] != b[i])
            return a[i] < b[i];
    return false;
}

bool PortableTime::operator>(PortableTime const& other) const { return other < *this; }

bool PortableTime::operator==(PortableTime const& other) const
{
    // Equal when neither is before the other, so equality agrees exactly with operator<.
    return !(*this < other) && !(other < *this);
}

void PortableTime::SetTimeUnitMins(unsigned minutes)
{
    timeUnitMins.store(minutes, std::memory_order_relaxed);
}

unsigned PortableTime::TimeUnitMins() { return timeUnitMins.load(std::memory_order_relaxed); }

unsigned PortableTime::GetTimeUnits() const
{
    // Minutes since midnight divided by the unit length, rounding down: 14:45 with 30-minute units
    // is 885 / 30 = 29.
    return static_cast<unsigned>(GetHour() * 60 + GetMinute()) / TimeUnitMins();
}

String PortableTime::GetDate(unsigned* unit) const
{
    if (unit)
        *unit = GetTimeUnits();
    return YMD(true);
}

void PortableTime::MoveMinutes(int64_t minutes)
{
    TimeSpanImp span(static_cast<double>(minutes * 60));
    imp->Add(span);
}

PortableTime PortableTime::GetSystemTimeNow()
{
    // Truncated to whole seconds before the implementation is built from the seconds since 1970.
    auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    return PortableTime(new PortableTimeImp(static_cast<int64_t>(now.time_since_epoch().count())));
}

PortableTime::Modifier PortableTime::InstallCurrentTimeModifier(Modifier modifier)
{
    Modifiers& m = TheModifiers();
    CritSectionLock hold(&m.lock);
    size_t const n = m.stack.Size();
    // Installing the modifier already on top pushes nothing and returns the one below it, or null
    // when it is the only one.
    if (n > 0 && std::as_const(m.stack)[n - 1] == modifier)
        return n > 1 ? std::as_const(m.stack)[n - 2] : nullptr;
    // The returned value is the modifier that was on top before this call, or null when the stack
    // was empty.
    Modifier previous = n > 0 ? std::as_const(m.stack)[n - 1] : nullptr;
    m.stack.Add(modifier);
    return previous;
}

// Taken by one call and let go by another, which the thread safety analysis does not follow.
void PortableTime::EnterTimeModifierSection() ZEP_NO_THREAD_SAFETY_ANALYSIS { TheModifiers().lock.Enter(); }

// Releases the lock taken by EnterTimeModifierSection; each Enter must be matched by one Leave on
// the same thread.
void PortableTime::LeaveTimeModifierSection() ZEP_NO_THREAD_SAFETY_ANALYSIS { TheModifiers().lock.Leave(); }

// ---------------------------------------------------------------- UTCTime

UTCTime UTCTime::GetTimeNow()
{
    Modifier top = nullptr;
    {
        Modifiers& m = TheModifiers();
        // Only the top entry is read under the lock; the modifier itself is called after the lock
        // is released.
        CritSectionLock hold(&m.lock);
        if (m.stack.Size() > 0)
            top = std::as_const(m.stack)[m.stack.Size() - 1];
    }
    if (!top)
        return GetSystemTimeNow();
    PortableTime t = top();
    // The modifier's result is rebuilt as a UTCTime from its calendar fields.
    return UTCTime(static_cast<unsigned>(t.GetYear()), static_cast<unsigned>(t.GetMonth()),
                   static_cast<unsigned>(t.GetDay()), static_cast<unsigned>(t.GetHour()),
                   static_cast<unsigned>(t.GetMinute()), static_cast<unsigned>(t.GetSecond()));
}

UTCTime UTCTime::GetSystemTimeNow()
{
    PortableTime now = PortableTime::GetSystemTimeNow();
    return UTCTime(new PortableTimeImp(now.GetImp()->Value()));
}

UTCTime UTCTime::NextTimeUnit() const
{
    int64_t const unit = TimeUnitMins();
    UTCTime t(*this);
    // Always moves forward to the next unit boundary, even when already on one: minute 40 with
    // 30-minute units moves 20 minutes to the top of the next hour, and minute 30 moves a full 30.
    // Seconds are left as they are.
    t.MoveMinutes(unit - GetMinute() % unit);
    return t;
}

UTCTime UTCTime::PrevTimeUnit() const
{
    int64_t const unit = TimeUnitMins();
    UTCTime t(*this);
    // Moves back past the current boundary to the one before it: minute 40 moves back 10 + 30 = 40
    // minutes to :00, and minute 30 moves back 30 to :00.
    t.MoveMinutes(-(GetMinute() % unit + unit));
    return t;
}

UTCTime UTCTime::GetTimeSlot() const
{
    int64_t const unit = TimeUnitMins();
    UTCTime t(*this);
    // Drops back to the start of the current unit: minute 40 with 30-minute units moves back 10 to
    // :30.
    t.MoveMinutes(-(GetMinute() % unit));
    return t;
}

void UTCTime::RoundDownMinutes(int n)
{
    // n must not be zero, since it is used as a divisor. Minute 47 with n 15 leaves 2, so the time
    // moves back to :45.
    int const r = GetMinute() % n;
    if (r > 0)
        MoveMinutes(-r);
}

void UTCTime::RoundUpMinutes(int n)
{
    // Minute 47 with n 15 moves forward 13 minutes to :00 of the next hour; a minute already on a
    // multiple stays where it is.
    int const r = GetMinute() % n;
    if (r > 0)
        MoveMinutes(n - r);
}

UTCTime UTCTime::operator+(TimeSpan const& span) const
{
    UTCTime t(*this);
    t += span;
    return t;
}

UTCTime& UTCTime::operator+=(TimeSpan const& span)
{
    imp->Add(*span.GetImp());
    return *this;
}

UTCTime& UTCTime::operator-=(TimeSpan const& span)
{
    imp->Subtract(*span.GetImp());
    return *this;
}

TimeSpan UTCTime::operator-(UTCTime const& other) const { return TimeSpan(imp->Difference(*other.imp)); }

// ---------------------------------------------------------------- LocalTime (conversions in TimeZones.cpp)

LocalTime LocalTime::GetTimeNow() { return LocalTime(UTCTime::GetTimeNow()); }

LocalTime LocalTime::GetTodayStart()
{
    LocalTime now = GetTimeNow();
    // Today's local date with the time of day set to 00:00:00.
    return LocalTime(static_cast<unsigned>(now.GetYear()), static_cast<unsigned>(now.GetMonth()),
                     static_cast<unsigned>(now.GetDay()), 0u, 0u, 0u);
}

LocalTime LocalTime::NextTimeUnit() const { return LocalTime(UTCTime(*this).NextTimeUnit()); }

LocalTime LocalTime::PrevTimeUnit() const { return LocalTime(UTCTime(*this).PrevTimeUnit()); }

LocalTime LocalTime::GetTimeSlot() const
{
    int const unit = static_cast<int>(TimeUnitMins());
    UTCTime utc(*this);
    // Subtracts minute % unit minutes from a UTC copy, then builds the local value from the
    // result.
    utc -= TimeSpan(0, 0, GetMinute() % unit, 0);
    return LocalTime(utc);
}

void LocalTime::RoundDownMinutes(int n)
{
    UTCTime utc(*this);
    // The rounding is done on a UTCTime built from this value, and the result replaces this value.
    utc.RoundDownMinutes(n);
    *this = LocalTime(utc);
}

void LocalTime::RoundUpMinutes(int n)
{
    UTCTime utc(*this);
    utc.RoundUpMinutes(n);
    *this = LocalTime(utc);
}

LocalTime LocalTime::operator+(TimeSpan const& span) const
{
    LocalTime t(*this);
    t += span;
    return t;
}

LocalTime LocalTime::operator-(TimeSpan const& span) const
{
    LocalTime t(*this);
    t -= span;
    return t;
}

LocalTime& LocalTime::operator+=(TimeSpan const& span)
{
    UTCTime utc(*this);
    utc += span;
    *this = LocalTime(utc);
    return *this;
}

LocalTime& LocalTime::operator-=(TimeSpan const& span)
{
    UTCTime utc(*this);
    utc -= span;
    *this = LocalTime(utc);
    return *this;
}

TimeSpan LocalTime::operator-(LocalTime const& other) const { return TimeSpan(imp->Difference(*other.imp)); }

// ---------------------------------------------------------------- unit texts

String TimeUnitToTime(unsigned unit, int minutesBefore)
{
    // Counts minutes from midnight to the start of the unit, less minutesBefore: unit 3 with
    // 30-minute units and 15 minutes before gives 75, shown as "01:15".
    int64_t const total = static_cast<int64_t>(unit) * PortableTime::TimeUnitMins() - minutesBefore;
    int64_t const hours = total / 60;
    String s = TwoDigits(hours);
    s << u":" << TwoDigits(total - hours * 60);
    return s;
}

} // namespace ZEP
