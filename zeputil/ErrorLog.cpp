// The error log's files: three per year, one entry per error.
#include "zeputil/ErrorLog.h"

#include "zepgen/Sync.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace ZEP {

namespace {

struct LogState {
  CritSection logging{"logging"};
  bool folderSet = false;
  String folder;
  unsigned currentFile = 0;
};

LogState& State() {
  static LogState* state = new LogState;  // lives to the end of the process
  return *state;
}

// Each UTF-16 unit on its own, as the text files of the system are written.
void AppendUnitsUtf8(std::string& out, String const& text) {
  for (size_t i = 0; i < text.Len(); ++i) {
    unsigned u = text[i];
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
}

// Deletes the file when its first entry is from another year than the new one.
void RemoveStaleFile(std::string const& path, int year) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[64];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return;
  std::string first;
  for (ssize_t i = 0; i < n; ++i) {
    char c = buf[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') {
      if (first.empty()) continue;
      break;
    }
    first += c;
  }
  if (first.empty()) return;
  std::string yearText = std::to_string(year);
  if (first.substr(0, 4) != yearText.substr(0, 4)) ::unlink(path.c_str());
}

void WriteEntry(LogState& st, String const& text, String const& timeText, int month, int year) {
  unsigned n = month <= 4 ? 1 : month <= 8 ? 2 : 3;
  std::string path = ToStdUTF8(st.folder) + "/" + std::to_string(n) + ".log";
  if (st.currentFile == 0 || st.currentFile != n) {
    RemoveStaleFile(path, year);
    st.currentFile = n;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string entry;
  AppendUnitsUtf8(entry, timeText);
  entry += ' ';
  AppendUnitsUtf8(entry, text);
  entry.append("\r\n", 2);
  entry += '\0';
  size_t done = 0;
  while (done < entry.size()) {
    ssize_t w = ::write(fd, entry.data() + done, entry.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  ::close(fd);
}

}  // namespace

void SetErrLogPath(String folder) {
  LogState& st = State();
  CritSectionLock lock(&st.logging);
  st.folder = String(folder.c_str());
  st.folderSet = true;
}

void LogAndResetError(ErrorInfo*& error) {
  if (!error) return;
  LogState& st = State();
  CritSectionLock lock(&st.logging);
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%d/%02d/%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  if (st.folderSet) WriteEntry(st, error->Text(), FromStdUTF8(stamp), utc.tm_mon + 1, utc.tm_year + 1900);
  delete error;
  error = nullptr;
}

void LogToIDETime(String text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  LogToIDE(text + u" at " + FromStdUTF8(stamp));
}

}  // namespace ZEP
