// The daylight-saving tables behind UTCTime <-> LocalTime conversion. PortableTime::InitialiseZone
// fills them for the previous, current and next year from the system's local zone; the getters
// and the conversions are members of PortableTime, UTCTime and LocalTime (Time.h).
#pragma once

#include <cstdint>

#include "zeputil/Time.h"

namespace ZEP {

// What one calendar year looks like in the system's local zone.
struct ZoneYear {
    int year = 0;
    // Local time minus UTC in whole seconds (positive east of Greenwich), at local midnight
    // on 1 January and on 1 June.
    int64_t janOffset = 0;
    int64_t junOffset = 0;
    // True when the two offsets differ; only then do the changeovers below mean anything.
    bool daylight = false;
    // The wall-clock readings just before the change met first after 1 January and the one met
    // first after 1 June, and the same two moments in UTC.
    PortableTime firstLocal;
    PortableTime secondLocal;
    PortableTime firstUtc;
    PortableTime secondUtc;
};

// Analyses one year of the system's local zone (as the TZ setting names it now).
ZoneYear AnalyseZoneYear(int year);

// The tables in use: 0 the past year, 1 the current (zone) year, 2 the next year.
ZoneYear const& ZoneTable(int which);

} // namespace ZEP
