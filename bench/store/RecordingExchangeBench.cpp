// Takes of one character (lines of 10 s, 16 kHz mono 16-bit): 6, 60 and 180 lines (1, 10 and
// 30 minutes) packed into a transfer package and unpacked again, beside a peer doing the same
// work with a codec of the same kind: each line's samples as 4-bit IMA ADPCM codes deflated
// (zlib level 1), framed, Base64 text written to one file; read back, decoded, inflated, decoded
// and written as waves. Both sides write every file as the program does: a new file, synced,
// renamed over the old one, the folder synced. FLAC (libFLAC, level 5) is shown beside for the
// size only. Then the whole exchange of the 10 minutes through the local web service: a member's
// upload and the director's collection into the mixings folder.
// Printed: ours ÷ peer for CPU (thread time) and wall time of packing and of unpacking, medians
// of 3 interleaved rounds; CPU as a share of the audio's length; the bytes of text against the
// 16-bit PCM. Goals: packing + unpacking CPU under 2 % of the audio's length; text at most 0.3 x
// the PCM (4-bit codes are 0.25 x, Base64 makes that 0.33 x, and the deflated zip takes back
// about a tenth).
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>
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
#include "testsupport/BenchRounds.h"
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

// Sixty takes of 10 s make kAudioSeconds 600 s, the 10 minutes. The 6- and 180-line runs reuse
// these takes: their line i is a copy of take i % kLines.
constexpr int kLines = 60;
constexpr double kLineSeconds = 10.0;
constexpr double kAudioSeconds = kLines * kLineSeconds;
// Each round runs both sides once. The order alternates by round, so neither side always runs
// first.
constexpr int kRounds = 3;

// CPU time of the calling thread only. Time spent by other threads, or by the service's own
// process, is not counted here.
double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Monotonic time, so a change of the system clock during a run cannot bend the wall figure.
double WallSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU (thread) and wall seconds of one run of work.
struct Cost {
    double cpu = 0;
    double wall = 0;
};

// Reads both clocks before and after work and returns the differences. For example, 0.2 s of
// thread time over 0.5 s gives {0.2, 0.5}; the gap is time spent waiting, such as on disc syncs.
Cost Measure(std::function<void()> const& work)
{
    double const cpu = ThreadSeconds(), wall = WallSeconds();
    work();
    return {ThreadSeconds() - cpu, WallSeconds() - wall};
}

// LineName(0) is "Line1". It is both the take's line name and its file name without ".wav".
std::string LineName(int i) { return "Line" + std::to_string(i + 1); }

// std::exit does not destroy automatic objects, so the Exchange in main is not destroyed when a
// check fails.
void Fail(std::string const& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Any non-empty text from testsupport::ErrorText ends the program, with what as the prefix.
void Check(ZEP::ErrorInfo* error, char const* what)
{
    std::string const text = testsupport::ErrorText(error);
    if (!text.empty())
        Fail(std::string(what) + ": " + text);
}

std::string ReadAll(std::string const& path) { return testsupport::ReadFile(path); }

// Writes bytes as the program writes its files: a new file beside path, synced, renamed over
// path, the folder synced.
void WriteSafely(std::string const& path, std::string const& bytes)
{
    // The ".new" file sits beside path, so the rename stays within one folder. O_TRUNC clears any
    // leftover from an earlier run.
    std::string const temporary = path + ".new";
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail("cannot write " + temporary);
    // write may take fewer bytes than asked, so the loop resumes at done. A zero or negative
    // result ends the program.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            Fail("cannot write " + temporary);
        done += static_cast<size_t>(n);
    }
    ::fdatasync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), path.c_str());
    // The folder is synced after the rename so that the new name itself reaches the disc, not only
    // the file's bytes.
    int const folder = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folder);
    ::close(folder);
}

// 4-bit IMA ADPCM, the textbook coder: one step index and predictor carried through the line.
int const kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole 4-bit code. Step adds the entry to the step index and clamps the sum to
// 0..88, the bounds of kImaSteps.
int const kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The coder's state: encoder and decoder both start at predictor 0 and index 0 and apply the same
// Step to each code. The decoder therefore rebuilds the same predictor sequence the encoder
// tracked.
struct Ima {
    int predictor = 0;
    int index = 0;

    // Decodes one code, moving the state on; the sample.
    int Step(int code)
    {
        int const step = kImaSteps[index];
        // The difference is built from fractions of the step chosen by the code's three low bits.
        // With step 7 and code 5 (bits 4 and 1): 7>>3 is 0, plus 7, plus 7>>2 = 1, gives 8.
        int diff = step >> 3;
        if (code & 4)
            diff += step;
        if (code & 2)
            diff += step >> 1;
        if (code & 1)
            diff += step >> 2;
        // Bit 8 is the sign. The new predictor is kept within the 16-bit sample range.
        predictor = std::clamp(code & 8 ? predictor - diff : predictor + diff, -32768, 32767);
        index = std::clamp(index + kImaIndex[code], 0, 88);
        return predictor;
    }

    // Chooses the code greedily: the sign, then whole, half and quarter steps. It then runs Step,
    // so predictor follows what the decoder will rebuild, not the true sample. Example with
    // predictor 0 and step 7, sample 20: 20 >= 7 gives bit 4 and leaves 13; 13 >= 3 gives bit 2
    // and leaves 10; 10 >= 1 gives bit 1. Code 7 moves the predictor to 0+7+3+1 = 11.
    int Encode(int sample)
    {
        int const step = kImaSteps[index];
        int diff = sample - predictor;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        if (diff >= step) {
            code |= 4;
            diff -= step;
        }
        if (diff >= step >> 1) {
            code |= 2;
            diff -= step >> 1;
        }
        if (diff >= step >> 2)
            code |= 1;
        Step(code);
        return code;
    }
};

// Builds a 44-byte canonical header and appends the samples. The fields are 16 kHz, mono, 16-bit,
// with byte rate 32000 = 16000 × 2 and block align 2. A 10 s line has 160,000 samples, so the data
// is 320,000 bytes and the RIFF size is 320,036.
std::string WaveOf(std::vector<short> const& samples)
{
    std::string wave(44, '\0');
    // Writes the n low bytes of v at offset at, least significant first.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            wave[at + i] = static_cast<char>(v >> (8 * i));
    };
    uint32_t const bytes = static_cast<uint32_t>(samples.size() * 2);
    std::memcpy(&wave[0], "RIFF", 4);
    put(4, 36 + bytes, 4);
    std::memcpy(&wave[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, 16000, 4);
    put(28, 32000, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    std::memcpy(&wave[36], "data", 4);
    put(40, bytes, 4);
    wave.append(reinterpret_cast<char const*>(samples.data()), bytes);
    return wave;
}

// The peer: each line's samples as IMA codes (two a byte), deflated, framed by their sizes, as
// one Base64 text file; and back into waves.
void PeerPack(std::string const& folder, int lines, std::string const& textPath)
{
    // For each line, packed holds three uint32 sizes (samples, code bytes, deflated bytes)
    // followed by the deflated codes. PeerUnpack walks the same layout in the same order.
    std::string packed;
    for (int i = 0; i < lines; ++i) {
        std::string const wave = ReadAll(folder + "/" + LineName(i) + ".wav");
        // Skips a 44-byte header and counts 16-bit samples in what follows.
        size_t const count = (wave.size() - 44) / 2;
        // Two codes a byte, rounded up: 160,000 samples need 80,000 bytes. With an odd count, the
        // last byte's high half stays zero.
        std::string codes((count + 1) / 2, '\0');
        Ima coder;
        for (size_t k = 0; k < count; ++k) {
            int16_t sample;
            std::memcpy(&sample, wave.data() + 44 + 2 * k, 2);
            int const code = coder.Encode(sample);
            // Even samples go to the low nibble, odd ones to the high nibble, the order PeerUnpack
            // reads them.
            codes[k / 2] = static_cast<char>(codes[k / 2] | (k % 2 ? code << 4 : code));
        }
        // compressBound gives the worst-case size for the buffer. compress2 (level 1) sets size to
        // the bytes it used, and the buffer is cut to that.
        uLongf size = compressBound(static_cast<uLong>(codes.size()));
        std::string deflated(size, '\0');
        compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                  reinterpret_cast<Bytef const*>(codes.data()), static_cast<uLong>(codes.size()), 1);
        deflated.resize(size);
        uint32_t const sizes[3] = {static_cast<uint32_t>(count), static_cast<uint32_t>(codes.size()),
                                   static_cast<uint32_t>(size)};
        packed.append(reinterpret_cast<char const*>(sizes), sizeof sizes);
        packed += deflated;
    }
    // The buffer is sized by the library's own bound, then cut at its first NUL to leave only the
    // encoded text.
    std::string text(ZEP::CalculateRequiredEncodeOutputBufferSize(static_cast<unsigned>(packed.size())),
                     '\0');
    ZEP::Base64EncodeBuffer(packed.data(), static_cast<unsigned>(packed.size()), text.data());
    text.resize(std::char_traits<char>::length(text.c_str()));
    WriteSafely(textPath, text);
}

void PeerUnpack(std::string const& textPath, int lines, std::string const& out)
{
    std::string const text = ReadAll(textPath);
    // Sized by the decoder's bound for this text, then cut to the byte count Base64DecodeBuffer
    // returns.
    std::string packed(ZEP::CalculateRequiredDecodeOutputBufferSize(text.c_str()), '\0');
    packed.resize(ZEP::Base64DecodeBuffer(text.c_str(), packed.data()));
    size_t at = 0;
    for (int i = 0; i < lines; ++i) {
        uint32_t sizes[3];
        std::memcpy(sizes, packed.data() + at, sizeof sizes);
        at += sizeof sizes;
        // sizes[1], the code bytes written by PeerPack, is both the buffer length and uncompress's
        // capacity.
        std::string codes(sizes[1], '\0');
        uLongf size = sizes[1];
        uncompress(reinterpret_cast<Bytef*>(codes.data()), &size,
                   reinterpret_cast<Bytef const*>(packed.data() + at), sizes[2]);
        at += sizes[2];
        // A new decoder for each line, matching the new encoder PeerPack used for each line.
        std::vector<short> samples(sizes[0]);
        Ima decoder;
        for (size_t k = 0; k < samples.size(); ++k) {
            int const byte = static_cast<unsigned char>(codes[k / 2]);
            // The low nibble for even samples, the high nibble for odd ones, mirroring PeerPack.
            samples[k] = static_cast<short>(decoder.Step(k % 2 ? byte >> 4 : byte & 15));
        }
        // The peer writes into the same unpacked folder that ours is given, so both sides write
        // the same number of wave files there.
        WriteSafely(out + "/P_" + LineName(i) + ".wav", WaveOf(samples));
    }
}

// The bytes of the lines as FLAC (level 5), for reference.
double FlacBytes(std::string const& folder, int lines)
{
    // Sizes each line with its own encoder. The bytes are only counted through the write callback,
    // never stored.
    double total = 0;
    for (int i = 0; i < lines; ++i) {
        std::string const wave = ReadAll(folder + "/" + LineName(i) + ".wav");
        size_t const count = (wave.size() - 44) / 2;
        std::vector<FLAC__int32> samples(count);
        for (size_t k = 0; k < count; ++k) {
            int16_t sample;
            std::memcpy(&sample, wave.data() + 44 + 2 * k, 2);
            samples[k] = sample;
        }
        FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(encoder, 1);
        FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
        FLAC__stream_encoder_set_sample_rate(encoder, 16000);
        FLAC__stream_encoder_set_compression_level(encoder, 5);
        size_t bytes = 0;
        // A lambda with no captures converts to the function pointer libFLAC takes. It adds each
        // chunk's size to the size_t passed as client data (&bytes).
        auto const write = [](FLAC__StreamEncoder const*, FLAC__byte const*, size_t n, uint32_t, uint32_t,
                              void* counted) {
            *static_cast<size_t*>(counted) += n;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        };
        FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &bytes);
        FLAC__stream_encoder_process_interleaved(encoder, samples.data(), static_cast<uint32_t>(count));
        FLAC__stream_encoder_finish(encoder);
        FLAC__stream_encoder_delete(encoder);
        total += static_cast<double>(bytes);
    }
    return total;
}

// Members are built in declaration order. email and code exist before store, and main assigns them
// to switch between the director and the actor before the store's calls.
struct Exchange {
    testsupport::TempFolder folder{"exchangebench"};
    ZEP::testing::TestApp app;
    ZEP::String email;
    ZEP::String code;
    ProductionStore store{app, email, code};
    std::unique_ptr<testsupport::LocalService> service;

    // Order of setup: the data folder, then the configuration, the local service with its test
    // hooks, HTTP, a client aimed at the service's host, and finally the request queue started on
    // that client.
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

    // HTTP is shut down before the service is stopped.
    ~Exchange()
    {
        app.ShutDownHttp();
        service->Stop();
    }

    // Creates a user and device through the service's test hook, which needs the "--test-hooks"
    // option given at start. Any reply other than 200 ends the program.
    void Seed(std::string const& who, std::string const& device)
    {
        httplib::Client client("127.0.0.1", service->Port());
        auto reply =
            client.Post("/hooks/seed?email=" + who + "&code=" + device + "&name=Someone", "", "text/plain");
        if (!reply || reply->status != 200)
            Fail("cannot seed " + who);
    }

    // Writes an entry of the Application section; the returned error is deleted unread.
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
    // The director's commit carries the characters, Ann's person, crew and acting rows, and the
    // two scenes the takes are filed under.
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
    // The crew code is the second attribute of the first tag inside CrewCodes in the reply.
    ZEP::String const crewCode =
        commit.GetItem()->TopTag()->FindNestedTag(u"CrewCodes")->GetNestedTag(0)->GetAttrVal(1);
    Check(x.store.OpenProduction(u"Hamlet"), "open production");
    ZEP::String const productionCode = x.store.currentProduction->ProductionCode;

    x.email = u"actor@example.com";
    x.code = u"22222222";
    bool script = false;
    // The actor joins with the production's code and the crew code from the director's commit.
    Check(x.store.AcceptInvitation(productionCode, crewCode, script), "accept");
    x.Set(u"AudioCharacter", u"Hamlet");
    x.store.recordings.OpenRoleRecording(u"Hamlet");
    ZEP::String recordings;
    x.store.GetRecordingsFolder(recordings);
    std::string const folder = ZEP::ToStdUTF8(recordings);
    // perLine is the signal's length divided by kLines. Samples left over by the integer division
    // are not recorded.
    std::vector<short> const speech = sndbench::SpeechSignal(kAudioSeconds);
    size_t const perLine = speech.size() / kLines;
    for (int i = 0; i < kLines; ++i) {
        // The first half of the takes is set under "Act 1", the rest under "Act 2".
        x.Set(u"AudioScene", i < kLines / 2 ? u"Act 1" : u"Act 2");
        ZEP::WavFile wave(1, 16000);
        wave.AppendAudio(speech.data() + i * perLine, perLine * sizeof(short));
        Check(wave.WriteOut(ZEP::FromStdUTF8(folder + "/" + LineName(i) + ".wav")), "take");
        x.store.recordings.AddRecordedLine(ZEP::FromStdUTF8(LineName(i)));
    }

    // Packing and unpacking alone, ours and the peer's, at three lengths.
    ZEP::String fileName;
    x.store.recordings.GetRoleRecordingFileName(fileName, u"Hamlet");
    std::printf("packing and unpacking takes of 10 s, 16 kHz mono; ours / peer, medians of %d interleaved "
                "rounds\n",
                kRounds);
    // Each length gets its own work and unpacked folders, so the runs do not share files.
    for (int lines : {6, 60, 180}) {
        std::string const work = x.folder.Path("work" + std::to_string(lines));
        std::string const unpacked = x.folder.Path("unpacked" + std::to_string(lines));
        fs::create_directories(work);
        fs::create_directories(unpacked);
        for (int i = 0; i < lines; ++i)
            fs::copy_file(folder + "/" + LineName(i % kLines) + ".wav", work + "/" + LineName(i) + ".wav",
                          fs::copy_options::overwrite_existing);
        std::string text;
        std::string const peerText = work + "/peer.dat";
        // Packing and unpacking are measured apart. text keeps the last package, which both feeds
        // the unpacking and gives the sent size.
        auto ours = [&] {
            Cost packing = Measure([&] {
                TransferPackage package(ZEP::FromStdUTF8(work));
                for (int i = 0; i < lines; ++i)
                    package.AddLine(ZEP::FromStdUTF8(LineName(i)),
                                    ZEP::FromStdUTF8(work + "/" + LineName(i) + ".wav"));
                Check(package.Pack(recordings + ZEP::BaseFile::GetDirSeparator() + fileName), "pack");
                text = ReadAll(work + "/transfer.dat"); // the package removes its files when it goes
            });
            Cost unpacking = Measure([&] {
                Check(TransferPackage::UnpackText(text, ZEP::FromStdUTF8(unpacked), u"P_Hamlet"), "unpack");
            });
            return std::make_pair(packing, unpacking);
        };
        auto peer = [&] {
            Cost packing = Measure([&] { PeerPack(work, lines, peerText); });
            Cost unpacking = Measure([&] { PeerUnpack(peerText, lines, unpacked); });
            return std::make_pair(packing, unpacking);
        };
        // Each index keeps one value per round, and the printed figures are their medians.
        std::vector<double> cpu[4], wall[4]; // ours pack, ours unpack, peer pack, peer unpack
        auto add = [&](std::pair<Cost, Cost> const& c, int at) {
            cpu[at].push_back(c.first.cpu);
            wall[at].push_back(c.first.wall);
            cpu[at + 1].push_back(c.second.cpu);
            wall[at + 1].push_back(c.second.wall);
        };
        // Even rounds run ours first, odd rounds the peer first, so caches and disc state favour
        // neither side throughout.
        for (int round = 0; round < kRounds; ++round) {
            if (round % 2 == 0) {
                add(ours(), 0);
                add(peer(), 2);
            } else {
                add(peer(), 2);
                add(ours(), 0);
            }
        }
        using testsupport::Median;
        // The PCM size of the audio: 60 lines are 600 s, times 16,000 samples and 2 bytes, giving
        // 19,200,000 bytes.
        double const seconds = lines * kLineSeconds;
        double const pcm = seconds * 16000 * 2;
        std::printf(
            "%3d lines (%4.0f s)  pack:   CPU ours %.3f s peer %.3f s ours/peer %.2f;  wall ours %.3f s peer "
            "%.3f s ours/peer %.2f\n",
            lines, seconds, Median(cpu[0]), Median(cpu[2]), Median(cpu[0]) / Median(cpu[2]), Median(wall[0]),
            Median(wall[2]), Median(wall[0]) / Median(wall[2]));
        std::printf(
            "%3d lines (%4.0f s)  unpack: CPU ours %.3f s peer %.3f s ours/peer %.2f;  wall ours %.3f s peer "
            "%.3f s ours/peer %.2f\n",
            lines, seconds, Median(cpu[1]), Median(cpu[3]), Median(cpu[1]) / Median(cpu[3]), Median(wall[1]),
            Median(wall[3]), Median(wall[1]) / Median(wall[3]));
        // The sizes come from the last round. The FLAC size is worked out after the timing and is
        // not part of any round.
        double const ourBytes = static_cast<double>(text.size());
        double const peerBytes = static_cast<double>(fs::file_size(peerText));
        std::printf(
            "%3d lines (%4.0f s)  CPU of packing + unpacking: ours %.2f %% of the audio (goal < 2 %%), peer "
            "%.2f %%\n",
            lines, seconds, 100 * (Median(cpu[0]) + Median(cpu[1])) / seconds,
            100 * (Median(cpu[2]) + Median(cpu[3])) / seconds);
        std::printf(
            "%3d lines (%4.0f s)  sent: ours %.3f x PCM (goal <= 0.3), %u pieces; peer (ADPCM + deflate + "
            "Base64) %.3f x PCM, ours/peer %.2f; FLAC alone %.3f x PCM\n",
            lines, seconds, ourBytes / pcm, TransferPackage::CountPieces(text.size()), peerBytes / pcm,
            ourBytes / peerBytes, FlacBytes(work, lines) / pcm);
    }

    // The whole exchange through the local service.
    double start = WallSeconds();
    // The upload is timed in wall seconds only, as it waits on the service.
    Check(x.store.UploadRecordings(), "upload");
    double const upload = WallSeconds() - start;
    // Switches back to the director before the collection.
    x.email = u"dir@example.com";
    x.code = u"11111111";
    Check(x.store.OpenProduction(u"Hamlet"), "open production again");
    // The form names Hamlet under "updated1"; the collection is then timed.
    ZEP::Map<ZEP::String, ZEP::String> form{"form"};
    form.Add(u"updated1", u"Hamlet");
    start = WallSeconds();
    x.store.GetRecordingsAndSendReminders(form);
    double const collect = WallSeconds() - start;
    ZEP::String mixings;
    x.store.GetMixingsFolder(mixings);
    int received = 0;
    // Counts the .wav files in the mixings folder. Anything other than one for each take ends the
    // program.
    for (auto const& entry : fs::directory_iterator(ZEP::ToStdUTF8(mixings)))
        received += entry.path().extension() == ".wav";
    if (received != kLines)
        Fail("the collection brought " + std::to_string(received) + " waves");

    std::printf("exchange of %d lines (%.0f s) through the local service: upload %.2f s, collection %.2f s "
                "(wall)\n",
                kLines, kAudioSeconds, upload, collect);
    return 0;
}
