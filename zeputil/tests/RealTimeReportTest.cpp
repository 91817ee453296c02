/*
 * Checks one whole life of the real-time report. Items traced before reporting is turned on are
 * dropped. Items traced after it are stamped from a settable clock and kept, and the first write
 * to a path that opens saves them as lines; later writes make no file. The clock hook is pointed
 * at FakeClock so stamps are exact, and unhooked at the end.
 */
#include "zeputil/RealTimeReport.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "zeputil/SystemHelpers.h"

namespace {

// The time FakeClock reports, ignoring its argument; the test sets it before each trace.
unsigned int fakeNow = 0;
unsigned int FakeClock(void*) { return fakeNow; }

// The report is written once per process, so the whole life of one report is one test.
TEST(RealTimeReport, CollectsStampedItemsAndWritesThemOnce)
{
    testsupport::TempFolder temp("rtr");
    std::string const folder = temp.Root();
    ZEP::SetMillisecsCountHook(&FakeClock, nullptr);

    ZEP::REALTIMETRACE(u"before", 1); // reporting is off: dropped
    ZEP::RealTimeReport::WriteReport(ZEP::FromStdUTF8(folder + "/off.txt"));
    ZEP::RealTimeReport::TurnReportIngOn();
    ZEP::RealTimeReport::WriteReport(ZEP::FromStdUTF8(folder + "/empty.txt")); // nothing to write

    fakeNow = 1000;
    // Stamps count from the first item, so 1000 prints as 00000000 and 1005 as 00000005.
    ZEP::REALTIMETRACE(u"first", 42);
    fakeNow = 1005;
    ZEP::REALTIMETRACE(reinterpret_cast<void*>(uintptr_t{0x1abcd}), u"ptr");
    ZEP::REALTIMETRACE(u"none", ZEP::RealTimeTrace::kNoValue);
    unsigned char bytes[] = {0x00, 0x0f, 0xff};
    ZEP::REALTIMETRACE(u"bytes", bytes, sizeof bytes);
    int16_t shorts[] = {1, -2, 300};
    ZEP::REALTIMETRACE_AUDIOSHORT(u"short", reinterpret_cast<unsigned char*>(shorts), 6);
    float floats[] = {0.5f, -0.5f};
    ZEP::REALTIMETRACE_AUDIOFLOAT(u"float", reinterpret_cast<unsigned char*>(floats), 8);
    // The floats are written as 16-bit values: 0.5 times 32768 is 16384, shown as 0x4000, and -0.5
    // gives -16384, shown as 0xffffc000.
    ZEP::REALTIMETRACE_AUDIOFLOAT_AS_SHORT(u"asShort", reinterpret_cast<unsigned char*>(floats), 8);

    // A path that cannot be opened keeps the items for a later try.
    ZEP::RealTimeReport::WriteReport(ZEP::FromStdUTF8(folder + "/missing/report.txt"));
    ZEP::RealTimeReport::WriteReport(ZEP::FromStdUTF8(folder + "/report.txt"));
    ZEP::REALTIMETRACE(u"late", 3);
    ZEP::RealTimeReport::WriteReport(ZEP::FromStdUTF8(folder + "/again.txt"));
    ZEP::SetMillisecsCountHook(nullptr, nullptr);

    EXPECT_EQ(testsupport::ReadFile(folder + "/report.txt"),
              std::string("(00000000) first 42\r\n"
                          "(00000005) ptr  0x1abcd\r\n"
                          "(00000005) none\r\n"
                          "(00000005) bytes, Buffer size: 3  0,0xf,0xff,\r\n"
                          "(00000005) short, Buffer size: 6 1,-2,300,[END]\r\n"
                          "(00000005) float, Buffer size: 8 0.5     ,-0.5     ,[END]\r\n"
                          "(00000005) asShort, Buffer size: 8 0x4000,0xffffc000,[END]\r\n") +
                  '\0');
    // Neither the write while off, nor the write with no items, nor the write after the report
    // went out made a file.
    for (char const* name : {"off.txt", "empty.txt", "again.txt"})
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
}

} // namespace
