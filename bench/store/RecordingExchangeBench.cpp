// Ten minutes of takes (60 lines of 10 s, 16 kHz mono 16-bit, two scenes) of one character:
// packed into a transfer package and unpacked again, beside a peer doing the same work with a
// general lossless route (zlib level 1 over the 16-bit samples, Base64 text written to one file;
// read back, decoded, inflated and written as 60 waves); then the whole exchange through the
// local web service: a member's upload and the director's collection into the mixings folder.
// Printed: CPU time of ours and the peer (median of 5, thread CPU time) as a share of the audio's
// length, the bytes of text sent against the 16-bit PCM, and the exchange's wall time.
// Goals: packing + unpacking under 2 % of the audio's length; text at most 0.3 x the PCM (4-bit
// codes are 0.25 x, Base64 makes that 0.33 x, and the deflated zip takes back about a tenth).
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../sndconv/SpeechSignal.h"
#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "store/TransferPackage.h"
#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zepsndconv/WavFile.h"
#include "zeputil/AppConfig.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"
#include "zepxml/XML.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 60;
constexpr double kLineSeconds = 10.0;
constexpr double kAudioSeconds = kLines * kLineSeconds;
constexpr double kPcmBytes = kAudioSeconds * 16000 * 2;

double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double WallSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The median thread CPU time of five runs of work.
double MedianCpu(std::function<void()> const& work)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        double const start = ThreadSeconds();
        work();
        times.push_back(ThreadSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

std::string LineName(int i) { return "Line" + std::to_string(i + 1); }

void Fail(std::string const& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void Check(ZEP::ErrorInfo* error, char const* what)
{
    std::string const text = testsupport::ErrorText(error);
    if (!text.empty())
        Fail(std::string(what) + ": " + text);
}

std::string ReadAll(std::string const& path) { return testsupport::ReadFile(path); }

// The peer: the samples of every line deflated (zlib level 1), framed by their sizes, as one
// Base64 text file; and back into 60 wave files.
void PeerPack(std::string const& folder, std::string const& textPath)
{
    std::string packed;
    for (int i = 0; i < kLines; ++i) {
        std::string const wave = ReadAll(folder + "/" + LineName(i) + ".wav");
        uLongf size = compressBound(static_cast<uLong>(wave.size()));
        std::string deflated(size, '\0');
        compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                  reinterpret_cast<Bytef const*>(wave.data()), static_cast<uLong>(wave.size()), 1);
        deflated.resize(size);
        uint32_t const sizes[2] = {static_cast<uint32_t>(wave.size()), static_cast<uint32_t>(size)};
        packed.append(reinterpret_cast<char const*>(sizes), sizeof sizes);
        packed += deflated;
    }
    std::string text(ZEP::CalculateRequiredEncodeOutputBufferSize(static_cast<unsigned>(packed.size())),
                     '\0');
    ZEP::Base64EncodeBuffer(packed.data(), static_cast<unsigned>(packed.size()), text.data());
    text.resize(std::char_traits<char>::length(text.c_str()));
    testsupport::WriteFile(textPath, text);
}

void PeerUnpack(std::string const& textPath, std::string const& out)
{
    std::string const text = ReadAll(textPath);
    std::string packed(ZEP::CalculateRequiredDecodeOutputBufferSize(text.c_str()), '\0');
    packed.resize(ZEP::Base64DecodeBuffer(text.c_str(), packed.data()));
    size_t at = 0;
    for (int i = 0; i < kLines; ++i) {
        uint32_t sizes[2];
        std::memcpy(sizes, packed.data() + at, sizeof sizes);
        at += sizeof sizes;
        std::string wave(sizes[0], '\0');
        uLongf size = sizes[0];
        uncompress(reinterpret_cast<Bytef*>(wave.data()), &size,
                   reinterpret_cast<Bytef const*>(packed.data() + at), sizes[1]);
        at += sizes[1];
        testsupport::WriteFile(out + "/P_" + LineName(i) + ".wav", wave);
    }
}

struct Exchange {
    testsupport::TempFolder folder{"exchangebench"};
    ZEP::testing::TestApp app;
    ZEP::String email;
    ZEP::String code;
    ProductionStore store{app, email, code};
    std::unique_ptr<testsupport::LocalService> service;

    Exchange()
    {
        app.dataFolder = ZEP::FromStdUTF8(folder.Root());
        app.appConfig =
            new ZEP::AppConfig(u"QuilloraExchangeBench", ZEP::FromStdUTF8(folder.Dir().filename().string()),
                               ZEP::FromStdUTF8(folder.Root()), false);
        delete app.appConfig->CheckExists(false);
        service = std::make_unique<testsupport::LocalService>(
            folder.Path("state"), std::vector<std::string>{"--test-hooks"}, QUILLORA_SERVICE_BINARY);
        delete ZEP::HttpClient::InitialiseHttp();
        app.httpClient = app.CreateHttpClient(u"Quillora", ZEP::FromStdUTF8(service->Host()), false);
        app.soapQueue = app.CreateSoapQueue();
        Check(app.soapQueue->StartRunning(app.httpClient), "request queue");
    }

    ~Exchange()
    {
        app.ShutDownHttp();
        service->Stop();
    }

    void Seed(std::string const& who, std::string const& device)
    {
        httplib::Client client("127.0.0.1", service->Port());
        auto reply =
            client.Post("/hooks/seed?email=" + who + "&code=" + device + "&name=Someone", "", "text/plain");
        if (!reply || reply->status != 200)
            Fail("cannot seed " + who);
    }

    void Set(char16_t const* entry, ZEP::String value)
    {
        delete app.appConfig->WriteProfileStr(u"Application", entry, value);
    }
};

} // namespace

int main()
{
    Exchange x;
    x.Seed("dir@example.com", "11111111");
    x.Seed("actor@example.com", "22222222");

    // The director commits the production; the actor accepts Ann's invitation.
    x.email = u"dir@example.com";
    x.code = u"11111111";
    ZEP::SoapHandle commit = MakeServiceRequest(endpoint::kCommitProduction,
                                                {{u"Rg", x.email},
                                                 {u"DeviceID", x.code},
                                                 {u"OriginalName", u"Hamlet"},
                                                 {u"Name", u"Hamlet"},
                                                 {u"Writer", u"W"},
                                                 {u"Book", u"B"},
                                                 {u"AddedCharacters", u"Hamlet,Ophelia"},
                                                 {u"UpdatedPersonnel", u"Ann,ann@example.com"},
                                                 {u"UpdatedCrewRoles", u"Ann,no,no,no,no,no"},
                                                 {u"UpdatedActingRoles", u"Ann,Hamlet,p"},
                                                 {u"UpdatedScenes", u"Act 1,Act 2"}});
    Check(SendServiceRequest(x.app, commit), "commit");
    ZEP::String const crewCode =
        commit.GetItem()->TopTag()->FindNestedTag(u"CrewCodes")->GetNestedTag(0)->GetAttrVal(1);
    Check(x.store.OpenProduction(u"Hamlet"), "open production");
    ZEP::String const productionCode = x.store.currentProduction->ProductionCode;

    x.email = u"actor@example.com";
    x.code = u"22222222";
    bool script = false;
    Check(x.store.AcceptInvitation(productionCode, crewCode, script), "accept");
    x.Set(u"AudioCharacter", u"Hamlet");
    x.store.OpenRoleRecording(u"Hamlet");
    ZEP::String recordings;
    x.store.GetRecordingsFolder(recordings);
    std::string const folder = ZEP::ToStdUTF8(recordings);
    std::vector<short> const speech = sndbench::SpeechSignal(kAudioSeconds);
    size_t const perLine = speech.size() / kLines;
    for (int i = 0; i < kLines; ++i) {
        x.Set(u"AudioScene", i < kLines / 2 ? u"Act 1" : u"Act 2");
        ZEP::WavFile wave(1, 16000);
        wave.AppendAudio(speech.data() + i * perLine, perLine * sizeof(short));
        Check(wave.WriteOut(ZEP::FromStdUTF8(folder + "/" + LineName(i) + ".wav")), "take");
        x.store.AddRecordedLine(ZEP::FromStdUTF8(LineName(i)));
    }

    // Packing and unpacking alone, ours and the peer's.
    ZEP::String fileName;
    x.store.GetRoleRecordingFileName(fileName, u"Hamlet");
    std::string const work = x.folder.Path("work");
    std::string const unpacked = x.folder.Path("unpacked");
    fs::create_directories(work);
    fs::create_directories(unpacked);
    for (int i = 0; i < kLines; ++i)
        fs::copy_file(folder + "/" + LineName(i) + ".wav", work + "/" + LineName(i) + ".wav");
    std::string text;
    double const pack = MedianCpu([&] {
        TransferPackage package(ZEP::FromStdUTF8(work));
        for (int i = 0; i < kLines; ++i)
            package.AddLine(ZEP::FromStdUTF8(LineName(i)),
                            ZEP::FromStdUTF8(work + "/" + LineName(i) + ".wav"));
        Check(package.Pack(recordings + ZEP::BaseFile::GetDirSeparator() + fileName), "pack");
        text = ReadAll(work + "/transfer.dat");
    });
    double const unpack = MedianCpu(
        [&] { Check(TransferPackage::UnpackText(text, ZEP::FromStdUTF8(unpacked), u"P_Hamlet"), "unpack"); });
    std::string const peerText = work + "/peer.dat";
    double const peerPack = MedianCpu([&] { PeerPack(work, peerText); });
    double const peerUnpack = MedianCpu([&] { PeerUnpack(peerText, unpacked); });
    double const peerBytes = static_cast<double>(fs::file_size(peerText));

    // The whole exchange through the local service.
    double start = WallSeconds();
    Check(x.store.UploadRecordings(), "upload");
    double const upload = WallSeconds() - start;
    x.email = u"dir@example.com";
    x.code = u"11111111";
    Check(x.store.OpenProduction(u"Hamlet"), "open production again");
    ZEP::Map<ZEP::String, ZEP::String> form{"form"};
    form.Add(u"updated1", u"Hamlet");
    start = WallSeconds();
    x.store.GetRecordingsAndSendReminders(form);
    double const collect = WallSeconds() - start;
    ZEP::String mixings;
    x.store.GetMixingsFolder(mixings);
    int received = 0;
    for (auto const& entry : fs::directory_iterator(ZEP::ToStdUTF8(mixings)))
        received += entry.path().extension() == ".wav";
    if (received != kLines)
        Fail("the collection brought " + std::to_string(received) + " waves");

    double const bytes = static_cast<double>(text.size());
    std::printf("audio: %d lines, %.0f s of 16 kHz mono, %.0f bytes of 16-bit PCM\n", kLines, kAudioSeconds,
                kPcmBytes);
    std::printf("ours  pack %.3f s  unpack %.3f s  = %.2f %% of the audio (goal < 2 %%)\n", pack, unpack,
                100 * (pack + unpack) / kAudioSeconds);
    std::printf("peer  pack %.3f s  unpack %.3f s  = %.2f %% of the audio (zlib 1 + Base64)\n", peerPack,
                peerUnpack, 100 * (peerPack + peerUnpack) / kAudioSeconds);
    std::printf("ratio CPU ours / peer %.2f\n", (pack + unpack) / (peerPack + peerUnpack));
    std::printf(
        "sent  ours %.0f bytes = %.3f x PCM (goal <= 0.3), %u pieces;  peer %.0f bytes = %.3f x PCM\n", bytes,
        bytes / kPcmBytes, TransferPackage::CountPieces(text.size()), peerBytes, peerBytes / kPcmBytes);
    std::printf("exchange through the local service: upload %.2f s, collection %.2f s (wall)\n", upload,
                collect);
    return 0;
}
