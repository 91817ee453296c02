// Feeds arbitrary text to the date and time readers: every result is a normalised point in
// time, and a four-digit year reads back to the same instant from its own text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zeputil/Time.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    unsigned const unit = data[0];
    ZEP::String const text = ZEP::FromStdUTF8(std::string(reinterpret_cast<char const*>(data) + 1, size - 1));

    ZEP::UTCTime const times[] = {ZEP::UTCTime(text), ZEP::UTCTime(text, unit)};
    for (ZEP::UTCTime const& t : times) {
        if (t.GetMonth() < 1 || t.GetMonth() > 12 || t.GetDay() < 1 || t.GetDay() > 31 || t.GetHour() > 23 ||
            t.GetMinute() > 59 || t.GetSecond() > 59 || t.GetDayOfWeek() < 1 || t.GetDayOfWeek() > 7)
            std::abort();
        (void)t.LocalYMD();
        (void)t.LocalHM();
        if (t.GetYear() >= 1000 && t.GetYear() <= 9999) {
            if (!(ZEP::UTCTime(t.YMDHMS(true)) == t) || !(ZEP::UTCTime(t.YMDHMS(false)) == t))
                std::abort();
        }
    }
    return 0;
}
