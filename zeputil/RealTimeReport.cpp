// The real-time trace: items collected under one lock, written once.
#include "zeputil/RealTimeReport.h"

#include <cstdint>
#include <cstring>

#include "zepgen/Containers.h"
#include "zepgen/Files.h"
#include "zepgen/Sync.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/SystemHelpers.h"

namespace ZEP {

namespace {

// All report state shares one lock. Items collect only while on is set and written is not; written
// turns true once a file opens, so each TurnReportIngOn allows one written report.
struct ReportState {
    CritSection section{"RealTimeReport :: reportSection"};
    SVArray<RealTimeReport*, RealTimeReport*> items ZEP_GUARDED_BY(section);
    bool on ZEP_GUARDED_BY(section) = false;
    bool written ZEP_GUARDED_BY(section) = false;

    ReportState() { items.SetCapacityIncrease(80); }
};

// A function-local static, so the lock and array are built on first use from any thread.
ReportState& State()
{
    static ReportState state;
    return state;
}

// The dump text: text, ", Buffer size: ", the count and a blank, grown four bytes a byte.
String DumpHead(String const& text, size_t byteCount)
{
    String dump(text);
    // Growth steps are four bytes per dumped byte; a zero byte count still gets a step of one.
    dump.SetBufferIncrementSize(byteCount ? 4 * byteCount : 1);
    dump << u", Buffer size: " << static_cast<unsigned long long>(byteCount) << u" ";
    return dump;
}

void AddDump(String const& dump)
{
    // Ownership passes to AddReport, which keeps or deletes the trace; kNoValue means no number is
    // printed after the text.
    RealTimeReport::AddReport(new RealTimeTrace(dump, RealTimeTrace::kNoValue));
}

// The whole samples of type Sample in data, each written by write and followed by ",", then "[END]".
template <typename Sample, typename Write>
void DumpSamples(String const& text, unsigned char const* data, size_t byteCount, Write write)
{
    String dump = DumpHead(text, byteCount);
    // Only whole samples are written: seven bytes of int16_t give three samples, and the last byte
    // is skipped.
    for (size_t i = 0; i + sizeof(Sample) <= byteCount; i += sizeof(Sample)) {
        Sample sample;
        // Copying avoids reading a sample through a pointer that may be unaligned or break
        // aliasing rules.
        std::memcpy(&sample, data + i, sizeof sample);
        write(dump, sample);
        dump << u",";
    }
    dump << u"[END]";
    AddDump(dump);
}

} // namespace

void RealTimeReport::TurnReportIngOn()
{
    ReportState& s = State();
    CritSectionLock lock(&s.section);
    s.on = true;
    // Clearing written lets a new report be collected after an earlier one was written.
    s.written = false;
}

void RealTimeReport::AddReport(RealTimeReport* item)
{
    ReportState& s = State();
    {
        CritSectionLock lock(&s.section);
        // AddReport owns every item passed to it: when reporting is off or already written, the
        // item is deleted after the lock is released.
        if (s.on && !s.written) {
            item->SetAddTime(GetMillisecsCount());
            s.items.Add(item);
            return;
        }
    }
    delete item;
}

void RealTimeReport::WriteReport(String path)
{
    ReportState& s = State();
    CritSectionLock lock(&s.section);
    // Nothing is written, and written stays false, when reporting is off, already done or empty.
    if (!s.on || s.written || s.items.Size() == 0)
        return;
    FormatableTextFile file(path, nullptr);
    ErrorInfo* error = file.Open(false);
    if (error) {
        // The items stay, and the report can still be written to a path that works.
        delete error;
        return;
    }
    // Set only after the open succeeds, so a failed open leaves a later WriteReport free to try
    // again.
    s.written = true;
    // Times are printed relative to the first item: items added at 1000 and 1250 ms print as
    // 00000000 and 00000250.
    unsigned int const base = s.items[0]->AddTime();
    for (size_t i = 0; i < s.items.Size(); ++i) {
        s.items[i]->WriteLine(file, base);
        delete s.items[i];
    }
    // The items were deleted in the loop, so the array only drops their pointers here.
    s.items.Truncate(0);
    // Flush and close errors are joined and logged together; WriteReport returns nothing to the
    // caller.
    ErrorInfo* written = file.FlushFile(true, BaseFile::Utf8);
    LogIfFailed(SafeConcat(written, file.Close()));
}

RealTimeTrace::RealTimeTrace(String traceText, int traceValue)
    : text(traceText)
    , value(traceValue)
    , pointer(nullptr)
{
}

RealTimeTrace::RealTimeTrace(void* tracePointer, String traceText)
    : text(traceText)
    , value(kNoValue)
    , pointer(tracePointer)
{
}

void RealTimeTrace::WriteLine(String& out, unsigned int baseTime) const
{
    out << u"(" << leadzero << width(8) << (AddTime() - baseTime) << u") " << text;
    // A pointer takes precedence over the value and prints as eight hex digits of its low 32 bits.
    if (pointer)
        out << u" " << hex(8) << static_cast<unsigned int>(reinterpret_cast<uintptr_t>(pointer));
    else if (value != kNoValue)
        out << u" " << value;
    out << newline;
}

void REALTIMETRACE(String text, int value) { RealTimeReport::AddReport(new RealTimeTrace(text, value)); }

void REALTIMETRACE(void* pointer, String text)
{
    RealTimeReport::AddReport(new RealTimeTrace(pointer, text));
}

void REALTIMETRACE(String text, unsigned char* data, size_t byteCount)
{
    String dump = DumpHead(text, byteCount);
    for (size_t i = 0; i < byteCount; ++i)
        dump << hex(2) << static_cast<unsigned int>(data[i]) << u",";
    AddDump(dump);
}

void REALTIMETRACE_AUDIOSHORT(String text, unsigned char* data, size_t byteCount)
{
    DumpSamples<int16_t>(text, data, byteCount,
                         [](String& dump, int16_t sample) { dump << static_cast<int>(sample); });
}

void REALTIMETRACE_AUDIOFLOAT(String text, unsigned char* data, size_t byteCount)
{
    DumpSamples<float>(text, data, byteCount,
                       [](String& dump, float sample) { dump << static_cast<double>(sample); });
}

void REALTIMETRACE_AUDIOFLOAT_AS_SHORT(String text, unsigned char* data, size_t byteCount)
{
    DumpSamples<float>(text, data, byteCount, [](String& dump, float sample) {
        // The sample is scaled to the 16-bit range: 0.5 gives 16384, printed as 4000; -0.5 gives
        // -16384, printed through 32-bit wraparound as ffffc000.
        auto const scaled = static_cast<long long>(static_cast<double>(sample) * 32768.0);
        dump << leadzero << hex(2) << static_cast<unsigned int>(static_cast<uint32_t>(scaled));
    });
}

} // namespace ZEP
