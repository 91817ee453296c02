// Telling the user about a file that could not be saved or read, keeping what is on disc: a
// damaged file set aside, a list made again, a refused write and the links that the file writers
// set aside in place of the program's files.
#pragma once

#include <string>

#include "store/ExchangeScreens.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

// Anything, a folder included, stands at path.
bool PathExists(ZEP::String const& path);
// The bytes of a regular file; empty when it cannot be read.
std::string ReadFileBytes(ZEP::String const& path);
// Something other than a regular file (a folder, a link, a pipe) stands at path.
bool IsOtherThanAFile(ZEP::String const& path);

class DamagedFiles {
public:
    // screens: what shows the ask boxes (null shows nothing); the pointer is read at each telling,
    // so it may be set after this.
    explicit DamagedFiles(ExchangeScreens* const& screens)
        : screens(screens)
    {
    }

    // A file that could not be saved (the old one stays): logged and told in an OK box. The
    // links set aside by the writes before it are told first.
    void TellUnsaved(ZEP::ErrorInfo* error) const;
    // Whether the error is that of a write that found no room on the disk.
    static bool IsDiskFull(ZEP::ErrorInfo const& error);
    // What the user can do about a refused write, by its cause (a full disk, no permission, a
    // read-only disk, a name the disk cannot hold), in the interface language; empty for another
    // cause, which the error's own text tells.
    static ZEP::String WriteProblemText(ZEP::ErrorInfo const& error);

    // Tells in one OK box each link the file writers set aside since the last time (the log has
    // them already), with the name it is kept under.
    void TellSetAsideLinks() const;
    // Keeps the links the file writers set aside, on any thread, for TellSetAsideLinks.
    static void ListenForSetAsideLinks();
    // Renames an unreadable file to "<path>.damaged" (or "<path>.damaged-2", ...) so that nothing
    // overwrites it, logs it with why (one line) and tells the user in an OK box which file it
    // was, where it is kept and then, what happens instead; false when it could not be moved
    // (it is left in place). Takes why.
    bool SetAsideDamaged(ZEP::String const& path, ZEP::ErrorInfo* why, ZEP::String const& then) const;
    // A list about to be made again from the files found: a damaged one (why) set aside and told
    // as SetAsideDamaged does, a missing one (why null) logged and told; then says from what.
    // False when a damaged list could not be set aside.
    bool TellListMadeAgain(ZEP::String const& path, ZEP::ErrorInfo* why, ZEP::String const& then) const;

private:
    ExchangeScreens& Screens() const { return screens ? *screens : ExchangeScreens::Silent(); }

    ExchangeScreens* const& screens;
};
