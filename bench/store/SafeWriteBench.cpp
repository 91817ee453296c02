// The safe write of the program's files (ReplaceFile: a new file beside the target, synced,
// renamed over it, the folder synced for a new file) beside a plain write of the same bytes
// (open with truncation, write(2), close), as the store wrote its files before. Both write the
// bytes the XML writer makes for a mix of 200 lines, a production of 80 persons and a role
// recording of 2,000 lines, over an existing file in the same folder. Medians of 41 interleaved
// rounds (the order of the two swapped every round); printed: both medians, the ratio
// ours ÷ peer and the extra time per save, whose goal is under 20 ms.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "store/ProductionStore.h"
#include "testsupport/TempFolder.h"
#include "zepgen/ReplaceFile.h"
#include "zepxml/XML.h"

namespace {

constexpr int kRounds = 41;

std::string Text(ZEP::XML const& document, testsupport::TempFolder const& folder)
{
    std::string const path = folder.Path("made.xml");
    delete document.Write(ZEP::FromStdUTF8(path));
    return testsupport::ReadFile(path);
}

std::string Production(testsupport::TempFolder const& folder)
{
    ProductionRecord record(u"The Winter's Tale", u"The Winter's Tale", u"W. Shakespeare", u"First Folio");
    record.ProductionCode = u"P123456789";
    for (int c = 0; c < 40; ++c)
        record.Characters.AddWithSort(ZEP::FromStdUTF8("Character " + std::to_string(c)));
    for (int p = 0; p < 80; ++p) {
        std::string const n = std::to_string(p);
        PersonnelEntry& person = record.AddPerson(ZEP::FromStdUTF8("Person " + n),
                                                  ZEP::FromStdUTF8("person" + n + "@example.org"));
        person.SetActingRole(ZEP::FromStdUTF8("Character " + std::to_string(p % 40)), p < 40, false);
    }
    for (int s = 0; s < 40; ++s)
        record.AppendScene(
            ZEP::FromStdUTF8("Act " + std::to_string(s / 8 + 1) + ", scene " + std::to_string(s)));
    ZEP::XML document(u"QuilloraProduction");
    WriteProductionRecord(record, document);
    return Text(document, folder);
}

std::string Mix(testsupport::TempFolder const& folder)
{
    ZEP::XML document(u"P123456789_mix");
    ZEP::XMLTag* scenes = document.TopTag()->NestTag(u"Scenes");
    for (int s = 0; s < 10; ++s) {
        ZEP::XMLTag* scene =
            scenes->NestTag(u"Scene", ZEP::String(), u"Name", ZEP::FromStdUTF8("Act " + std::to_string(s)));
        for (int l = 0; l < 20; ++l) {
            ZEP::XMLTag* line = scene->NestTag(u"Line");
            line->AddAttr(u"Character", ZEP::FromStdUTF8("Character " + std::to_string(l % 7)));
            line->AddAttr(u"File", ZEP::FromStdUTF8(std::to_string(20260101123000 + s * 100 + l)));
        }
    }
    return Text(document, folder);
}

std::string RoleRecordingText(testsupport::TempFolder const& folder)
{
    ZEP::XML document(u"RoleRecording");
    document.TopTag()->NestTag(u"Status", u"Required");
    document.TopTag()->NestTag(u"CharacterName", u"Lady Macbeth");
    ZEP::XMLTag* scenes = document.TopTag()->NestTag(u"Scenes");
    for (int s = 0; s < 20; ++s) {
        ZEP::XMLTag* scene =
            scenes->NestTag(u"Scene", ZEP::String(), u"Name", ZEP::FromStdUTF8("Act " + std::to_string(s)));
        for (int l = 0; l < 100; ++l)
            scene->NestTag(u"Line", ZEP::FromStdUTF8(std::to_string(20260101123000 + s * 1000 + l)));
    }
    return Text(document, folder);
}

bool PlainWrite(std::string const& path, std::string const& bytes)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return fd >= 0 && ::close(fd) == 0 && ok;
}

double Milliseconds(std::function<bool()> const& write)
{
    auto const start = std::chrono::steady_clock::now();
    if (!write()) {
        std::fprintf(stderr, "a write failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    testsupport::TempFolder folder{"safewrite_bench"};
    struct Size {
        char const* name;
        std::string bytes;
    };
    Size const sizes[] = {{"mix of 200 lines", Mix(folder)},
                          {"production of 80 persons", Production(folder)},
                          {"role recording of 2,000 lines", RoleRecordingText(folder)}};
    std::printf("%-30s %10s %14s %14s %12s %14s\n", "file", "bytes", "safe (ms)", "plain (ms)", "ours/peer",
                "extra (ms)");
    for (Size const& size : sizes) {
        std::string const ours = folder.Path("ours.xml"), peer = folder.Path("peer.xml");
        PlainWrite(ours, size.bytes);
        PlainWrite(peer, size.bytes);
        ZEP::String const oursPath = ZEP::FromStdUTF8(ours);
        std::vector<double> safe, plain;
        for (int round = 0; round < kRounds; ++round) {
            auto const timeOurs = [&] {
                safe.push_back(Milliseconds([&] {
                    ZEP::ErrorInfo* error = ZEP::ReplaceFile(oursPath, size.bytes);
                    delete error;
                    return error == nullptr;
                }));
            };
            auto const timePeer = [&] {
                plain.push_back(Milliseconds([&] { return PlainWrite(peer, size.bytes); }));
            };
            if (round % 2) {
                timePeer();
                timeOurs();
            } else {
                timeOurs();
                timePeer();
            }
        }
        double const s = Median(safe), p = Median(plain);
        std::printf("%-30s %10zu %14.3f %14.3f %12.1f %14.3f\n", size.name, size.bytes.size(), s, p, s / p,
                    s - p);
    }
    return 0;
}
