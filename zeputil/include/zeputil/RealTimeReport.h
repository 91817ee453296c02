// A trace kept in memory with millisecond stamps, written once to a text file when asked.
// Recording touches no file, so it suits time-critical threads. Off until turned on.
#pragma once

#include <cstddef>

#include "zepgen/String.h"

namespace ZEP {

class RealTimeReport {
public:
    virtual ~RealTimeReport() {}
    // Appends the item's line (time relative to baseTime) to text.
    virtual void WriteLine(String& text, unsigned int baseTime) const = 0;

    void SetAddTime(unsigned int ms) { addTime = ms; }
    unsigned int AddTime() const { return addTime; }

    static void TurnReportIngOn();
    // Takes the item over: kept while reporting is on and the report unwritten, else deleted.
    static void AddReport(RealTimeReport* item);
    // Writes the report to path, once per process.
    static void WriteReport(String path);

protected:
    RealTimeReport()
        : addTime(0)
    {
    }

private:
    unsigned int addTime;
};

class RealTimeTrace : public RealTimeReport {
public:
    static constexpr int kNoValue = -123456789;

    RealTimeTrace(String text, int value);
    RealTimeTrace(void* pointer, String text);

    void WriteLine(String& text, unsigned int baseTime) const override;

private:
    String text;
    int value;
    void* pointer;
};

void REALTIMETRACE(String text, int value);
void REALTIMETRACE(void* pointer, String text);
void REALTIMETRACE(String text, unsigned char* data, size_t byteCount);
void REALTIMETRACE_AUDIOSHORT(String text, unsigned char* data, size_t byteCount);
void REALTIMETRACE_AUDIOFLOAT(String text, unsigned char* data, size_t byteCount);
void REALTIMETRACE_AUDIOFLOAT_AS_SHORT(String text, unsigned char* data, size_t byteCount);

} // namespace ZEP
