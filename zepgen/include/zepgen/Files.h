// Files: storage media, raw and text reading and writing, line reading and text collecting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/ParsableText.h"
#include "zepgen/String.h"

namespace ZEP {

// Common root of the storage media and the directory classes.
class FileBase {
public:
    virtual ~FileBase() {}
    // A new NUL-terminated UTF-8 copy of text in out (array delete), escaped when asked.
    virtual void EncodeToUTF8(char16_t const* text, char*& out, bool escape) = 0;
    // A new NUL-terminated UTF-16 copy of a UTF-8 text (array delete).
    virtual char16_t* DecodeFromUTF8(char const* text, bool escaped) = 0;
};

// A storage medium holding at most one open file. Operations returning ErrorInfo* give
// null for success, else a new error owned by the caller.
class FileMedium : public FileBase {
public:
    ~FileMedium() override {}

    virtual bool Valid() const = 0;
    // Last-write time in UTC; outputs untouched on failure.
    [[nodiscard]] virtual ErrorInfo* GetLastModTime(int& day, int& month, int& year, int& hour,
                                                    int& minute) = 0;
    // 0 when no file is open.
    virtual uint64_t GetFileSize() = 0;
    [[nodiscard]] virtual ErrorInfo* GetFilePtr(uint64_t& position) = 0;
    [[nodiscard]] virtual ErrorInfo* SetFilePtr(uint64_t position) = 0;
    [[nodiscard]] virtual ErrorInfo* OpenToRead(String path) = 0;
    // append false creates or empties the file; true opens or creates it at its end.
    [[nodiscard]] virtual ErrorInfo* OpenToWrite(String path, bool append) = 0;
    // count becomes the number read; endOfFile is set when fewer bytes than asked were read.
    [[nodiscard]] virtual ErrorInfo* ReadOpenedFile(void* buffer, uint64_t& count, bool& endOfFile) = 0;
    // Succeeds only when all count bytes were written.
    [[nodiscard]] virtual ErrorInfo* WriteOpenedFile(void const* buffer, uint64_t& count) = 0;
    [[nodiscard]] virtual ErrorInfo* FlushOpenedFile() = 0;
    // Never fails.
    [[nodiscard]] virtual ErrorInfo* Close() = 0;

protected:
    FileMedium() {}

private:
    void EncodeToUTF8(char16_t const* text, char*& out, bool escape) override;
    char16_t* DecodeFromUTF8(char const* text, bool escaped) override;
};

class DiscMedium;

// The platform side of a disc medium; failures come back as text, empty for success.
class DiscMediumImpInterface {
public:
    explicit DiscMediumImpInterface(DiscMedium* owner)
        : owner(owner)
    {
    }
    virtual ~DiscMediumImpInterface() {}

    virtual bool Valid() const = 0;
    virtual String GetLastModTime(int& day, int& month, int& year, int& hour, int& minute) = 0;
    virtual uint64_t GetFileSize() = 0;
    virtual String GetFilePtr(uint64_t& position) = 0;
    virtual String SetFilePtr(uint64_t position) = 0;
    virtual String OpenToRead(String path) = 0;
    virtual String OpenToWrite(String path, bool append) = 0;
    virtual String ReadOpenedFile(void* buffer, uint64_t& count, bool& endOfFile) = 0;
    virtual String WriteOpenedFile(void const* buffer, uint64_t& count) = 0;
    virtual String FlushOpenedFile() = 0;
    virtual String Close() = 0;

    DiscMedium* GetOwner() const { return owner; }
    String GetPath() const { return path; }

protected:
    DiscMedium* owner;
    String path; // the last path opened, for the error texts
};

// The local disc over the platform's file calls. Sizes, counts and positions are 32-bit:
// one read or write moves at most 4294967295 bytes, sizes cover files below 4 GiB and
// positions must lie below 2 GiB.
class DiscMediumImp : public DiscMediumImpInterface {
public:
    explicit DiscMediumImp(DiscMedium* owner);
    ~DiscMediumImp() override;

    bool Valid() const override;
    String GetLastModTime(int& day, int& month, int& year, int& hour, int& minute) override;
    uint64_t GetFileSize() override;
    String GetFilePtr(uint64_t& position) override;
    String SetFilePtr(uint64_t position) override;
    String OpenToRead(String path) override;
    String OpenToWrite(String path, bool append) override;
    String ReadOpenedFile(void* buffer, uint64_t& count, bool& endOfFile) override;
    String WriteOpenedFile(void const* buffer, uint64_t& count) override;
    String FlushOpenedFile() override;
    String Close() override;

private:
    int handle; // -1 while no file is open
};

class DiscMedium : public FileMedium {
public:
    DiscMedium();
    ~DiscMedium() override;
    DiscMedium(DiscMedium const&) = delete;
    DiscMedium& operator=(DiscMedium const&) = delete;

    bool Valid() const override;
    [[nodiscard]] ErrorInfo* GetLastModTime(int& day, int& month, int& year, int& hour, int& minute) override;
    uint64_t GetFileSize() override;
    [[nodiscard]] ErrorInfo* GetFilePtr(uint64_t& position) override;
    [[nodiscard]] ErrorInfo* SetFilePtr(uint64_t position) override;
    [[nodiscard]] ErrorInfo* OpenToRead(String path) override;
    [[nodiscard]] ErrorInfo* OpenToWrite(String path, bool append) override;
    [[nodiscard]] ErrorInfo* ReadOpenedFile(void* buffer, uint64_t& count, bool& endOfFile) override;
    [[nodiscard]] ErrorInfo* WriteOpenedFile(void const* buffer, uint64_t& count) override;
    [[nodiscard]] ErrorInfo* FlushOpenedFile() override;
    [[nodiscard]] ErrorInfo* Close() override;

private:
    DiscMediumImpInterface* imp;
};

// A file path with its medium. A file given no medium makes a disc medium and owns it.
class BaseFile {
public:
    // The text encoding of a file; every value other than 1, 2 and 3 is written as 5.
    enum BOM {
        Utf8 = 1, // no mark, UTF-8
        MarkFFFE = 2, // FF FE, then 16-bit units little-endian
        MarkFEFF = 3, // FE FF, then 16-bit units little-endian
        Mark0000FEFF = 5, // 00 00 FE FF, then one 32-bit little-endian value per unit
    };

    virtual ~BaseFile();
    BaseFile(BaseFile const&) = delete;
    BaseFile& operator=(BaseFile const&) = delete;

    [[nodiscard]] virtual ErrorInfo* Close();

    bool Valid() const;
    [[nodiscard]] ErrorInfo* GetLastModTime(int& day, int& month, int& year, int& hour, int& minute);
    uint64_t GetFileSize();
    [[nodiscard]] ErrorInfo* GetFilePtr(size_t& position);
    [[nodiscard]] ErrorInfo* SetFilePtr(size_t position);
    String GetPath() const { return path; }

    // "/" on this platform.
    static String GetDirSeparator();

protected:
    BaseFile(String path, FileMedium* medium);

    [[nodiscard]] virtual ErrorInfo* OpenToRead();
    [[nodiscard]] virtual ErrorInfo* OpenToWrite(bool append);
    [[nodiscard]] virtual ErrorInfo* ReadOpenedFile(void* buffer, size_t& count, bool& endOfFile);
    [[nodiscard]] virtual ErrorInfo* WriteOpenedFile(void const* buffer, size_t& count);
    [[nodiscard]] virtual ErrorInfo* FlushOpenedFile();

    // The encoding told by the first four bytes of a file.
    static BOM GetBOM(char const* bytes);

    FileMedium* medium;
    String const path;
    bool ownsMedium;
};

class ReadableFile : public virtual BaseFile {
public:
    ReadableFile(String path, FileMedium* medium);

    [[nodiscard]] virtual ErrorInfo* Open();
    // Up to count bytes; count becomes the number read.
    [[nodiscard]] virtual ErrorInfo* ReadFile(void* buffer, size_t& count, bool& endOfFile);
    // Exactly count bytes, or an error.
    [[nodiscard]] virtual ErrorInfo* ReadFile(void* buffer, size_t count);
    // The whole file from the current position, decoded by its mark; text unchanged on error.
    [[nodiscard]] virtual ErrorInfo* ReadTextFile(String& text);
    // The whole file at path on the default medium, decoded by its mark; text unchanged on error.
    [[nodiscard]] static ErrorInfo* ReadWholeTextFile(String path, String& text);
};

class WriteableFile : public virtual BaseFile {
public:
    WriteableFile(String path, FileMedium* medium);

    [[nodiscard]] virtual ErrorInfo* Open(bool append);
    // Exactly count bytes, or an error.
    [[nodiscard]] virtual ErrorInfo* WritePrecise(void const* buffer, size_t count);
    [[nodiscard]] virtual ErrorInfo* Write(void const* buffer, size_t& count);
    // The whole text in the given encoding, with a terminating zero unit when writeNul is set.
    [[nodiscard]] virtual ErrorInfo* WriteTextFile(String text, bool writeNul, BOM bom);

    [[nodiscard]] ErrorInfo* Flush();
};

// A text file handed out line by line. The whole file is read and decoded by its mark on
// the first NextLine (open it first); a line ends at CR LF, LF or a lone CR.
class LineParsableFile : public ReadableFile {
public:
    LineParsableFile(String path, FileMedium* medium);
    ~LineParsableFile() override;

    // Passes over skip lines and delivers the next; returns its number counted from 1, or 0
    // when there is none. error gets a read error (then a later call tries again).
    int NextLine(String& line, ErrorInfo*& error, int skip = 0);
    // Line number (from 1) again, made the current one; 0 empties line and gives -1.
    // A number beyond the lines read so far empties line and gives 0.
    int GetLine(String& line, int number);
    // The number of the line delivered last; 0 before the first.
    int GetLastHandle() const { return current + 1; }
    // The next NextLine delivers the last line again.
    void PutBack();
    // The next NextLine delivers line 1.
    void ToStart() { current = -1; }
    // For a reader that only goes forward: the lines delivered are not kept, so that the file
    // holds no line it has handed out. GetLine then finds no line, and neither PutBack, ToStart
    // nor a negative skip goes back. Call before the first NextLine.
    void KeepNoLines() { keepLines = false; }

private:
    int NextLineNotKept(String& line, int skip);

    ParsableText* parser;
    VArray<String> lines;
    int current;
    bool atEnd;
    bool keepLines;
};

// Text collected in memory (the String part, filled with <<) and written out on request.
class FormatableTextFile : public WriteableFile, public String {
public:
    FormatableTextFile(String path, FileMedium* medium);
    // Discards text not flushed; the file stays as it was written so far.
    ~FormatableTextFile() override;

    // Writes the collected text and empties it; on error the text stays for a later try.
    [[nodiscard]] ErrorInfo* FlushFile(bool writeNul, BOM bom);
    // FlushFile(true, Utf8), then closes; both errors joined.
    [[nodiscard]] ErrorInfo* Close() override;
};

// The whole file as Base64 in a new buffer (array delete): the text, zero bytes up to the
// encoder's buffer size, then CR LF; out.first counts all of them. out is (0, null) on error.
[[nodiscard]] ErrorInfo* ConvertFileToBase64(String path, pair<size_t, char const*>& out);

} // namespace ZEP
