/*
 * Turns the text of a simulated audio device file into a FileDeviceConfig. ParseFileDeviceConfig
 * hands each line to a Reader. The Reader skips blank and comment lines and opens a device at each
 * [capture name] or [playback name] section. It applies each name = value line to the device
 * opened last, or to the whole config for speed. It fills a fresh config, so the caller's copy
 * changes only when every line passes. LoadFileDeviceConfig reads at most 64 KiB and takes
 * relative paths from the file's own folder.
 */
#include "platform/audio/FileDeviceConfig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::audio {

namespace {

constexpr size_t maxFileBytes = 64 * 1024;
constexpr size_t maxDevices = 64;
constexpr unsigned maxRate = 384000;
constexpr unsigned maxChannels = 8;
constexpr unsigned maxSlowMs = 10000;
constexpr unsigned maxLeadMs = 60000;
constexpr unsigned maxOverrunMs = 60000;
constexpr double maxSpeed = 1000.0;

// Carriage returns are stripped with the blanks, so lines with Windows endings read the same; an
// all-blank text gives "".
std::string Trim(std::string const& text)
{
    size_t const first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    size_t const last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A whole decimal number within [low, high].
bool ParseUnsigned(std::string const& text, unsigned low, unsigned high, unsigned& value)
{
    // At most nine digits keeps the number below 1,000,000,000, so strtoul cannot overflow; signs,
    // blanks and "" are refused before conversion.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long const number = std::strtoul(text.c_str(), nullptr, 10);
    if (number < low || number > high)
        return false;
    value = static_cast<unsigned>(number);
    return true;
}

bool ParseSpeed(std::string const& text, double& speed)
{
    // Only digits and dots pass, so no sign, exponent or blank reaches strtod; a second dot, as in
    // "1.2.3", stops strtod early and the end check refuses it, as it does "." alone.
    if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    double const value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(value > 0.0) || value > maxSpeed)
        return false;
    speed = value;
    return true;
}

std::string Resolve(std::string const& folder, std::string const& path)
{
    // Absolute paths and an empty folder leave the path as written; otherwise "takes/a.wav" in
    // folder "conf" becomes "conf/takes/a.wav".
    if (path.empty() || path[0] == '/' || folder.empty())
        return path;
    return folder + "/" + path;
}

// Holds references to the folder and the config it fills, so it must not outlive either.
class Reader {
public:
    Reader(std::string const& folder, FileDeviceConfig& config)
        : folder(folder)
        , config(config)
    {
    }

    // "" when the line is good.
    std::string Line(std::string const& raw)
    {
        // A # counts only at the start of the trimmed line; later in a line it is part of the
        // value.
        std::string const line = Trim(raw);
        if (line.empty() || line[0] == '#')
            return std::string();
        if (line[0] == '[')
            return Section(line);
        size_t const equals = line.find('=');
        if (equals == std::string::npos)
            return "expected name = value";
        return Setting(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }

private:
    std::string Section(std::string const& line)
    {
        if (line.back() != ']')
            return "a section ends with ]";
        // The line starts with [ and ends with ], so it has at least 2 characters; "[capture Desk
        // Microphone]" gives kind "capture" and name "Desk Microphone", inner spaces kept.
        std::string const inside = Trim(line.substr(1, line.size() - 2));
        size_t const blank = inside.find(' ');
        std::string const kind = inside.substr(0, blank);
        std::string const name = blank == std::string::npos ? std::string() : Trim(inside.substr(blank));
        FileDevice device;
        if (kind == "capture")
            device.kind = StreamKind::Capture;
        else if (kind == "playback")
            device.kind = StreamKind::Playback;
        else
            return "a section is [capture name] or [playback name]";
        if (name.empty())
            return "a device needs a name";
        // One name may be used once as capture and once as playback; only a repeat within one kind
        // is refused.
        for (FileDevice const& other : config.devices)
            if (other.kind == device.kind && other.name == name)
                return "device named twice: " + name;
        // Checked before the push, so at most 64 devices get in and the 65th section fails.
        if (config.devices.size() == maxDevices)
            return "too many devices";
        device.name = name;
        config.devices.push_back(device);
        return std::string();
    }

    std::string Setting(std::string const& key, std::string const& value)
    {
        if (key == "speed") {
            if (!config.devices.empty())
                return "speed comes before the first device";
            return ParseSpeed(value, config.speed) ? std::string()
                                                   : "speed is a number above 0, at most 1000";
        }
        if (config.devices.empty())
            return "unknown setting before the first device: " + key;
        FileDevice& device = config.devices.back();
        bool const capture = device.kind == StreamKind::Capture;
        if (key == "format")
            return Format(device, value);
        // Each fault line sets one more flag, so faults combine on one device.
        if (key == "fault") {
            if (value == "init")
                device.initFails = true;
            else if (value == "start")
                device.startFails = true;
            else if (value == "silent")
                device.silent = true;
            else if (value == "unplug")
                device.unplugged = true;
            else if (capture && value.rfind("overrun ", 0) == 0) {
                // rfind at position 0 tests for a prefix; "overrun 300" leaves "300" after the 8
                // characters, giving 300 ms.
                if (!ParseUnsigned(Trim(value.substr(8)), 1, maxOverrunMs, device.overrunMs))
                    return "overrun is milliseconds, from 1 to 60000";
            } else
                return capture ? "fault is init, start, silent, unplug or overrun and milliseconds"
                               : "fault is init, start, silent or unplug";
            return std::string();
        }
        if (key == "slow")
            return ParseUnsigned(value, 0, maxSlowMs, device.slowMs) ? std::string()
                                                                     : "slow is milliseconds, at most 10000";
        // Each wav line appends, so files play in the order listed; wav, lead and after on a
        // playback device, or record on a capture one, fall through to the unknown-setting error.
        if (key == "wav" && capture) {
            if (value.empty())
                return "wav needs a file";
            device.wavs.push_back(Resolve(folder, value));
            return std::string();
        }
        if (key == "lead" && capture)
            return ParseUnsigned(value, 0, maxLeadMs, device.leadMs) ? std::string()
                                                                     : "lead is milliseconds, at most 60000";
        if (key == "after" && capture) {
            if (value != "noise" && value != "silence")
                return "after is noise or silence";
            device.noiseAfter = value == "noise";
            return std::string();
        }
        if (key == "record" && !capture) {
            if (value.empty())
                return "record needs a path";
            device.record = Resolve(folder, value);
            return std::string();
        }
        return "unknown setting for this device: " + key;
    }

    // "48000/2" gives (48000, 2); "48000", "0/2" and "48000/9" are refused.
    static std::string Format(FileDevice& device, std::string const& value)
    {
        size_t const slash = value.find('/');
        unsigned rate = 0, channels = 0;
        if (slash == std::string::npos || !ParseUnsigned(value.substr(0, slash), 1, maxRate, rate) ||
            !ParseUnsigned(value.substr(slash + 1), 1, maxChannels, channels))
            return "format is rate/channels, such as 48000/2";
        device.formats.emplace_back(rate, channels);
        return std::string();
    }

    std::string const& folder;
    FileDeviceConfig& config;
};

} // namespace

bool ParseFileDeviceConfig(std::string const& text, std::string const& folder, FileDeviceConfig& config,
                           std::string& error)
{
    // A refused text leaves the caller's config as it was; an accepted one replaces it whole,
    // speed falling back to 1.0 when not given.
    FileDeviceConfig read;
    Reader reader(folder, read);
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::string const problem = reader.Line(line);
        if (!problem.empty()) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    config = std::move(read);
    return true;
}

bool LoadFileDeviceConfig(std::string const& path, FileDeviceConfig& config, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open the audio device file " + path;
        return false;
    }
    // Asking for one byte more than the limit tells a file of exactly 64 KiB, kept, from a longer
    // one, refused, without reading the rest.
    std::string text(maxFileBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > maxFileBytes) {
        error = "The audio device file is too long: " + path;
        return false;
    }
    size_t const slash = path.rfind('/');
    // "conf/devices.txt" gives "conf" and a bare "devices.txt" gives ".".
    std::string const folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (!ParseFileDeviceConfig(text, folder, config, error)) {
        error = path + ", " + error;
        return false;
    }
    return true;
}

} // namespace platform::audio
