// Names that can stand in file names: made of the letters A to Z, a to z and the digits 0 to 9.
#pragma once

#include "zepgen/String.h"

// Keeps only the letters A to Z, a to z and the digits 0 to 9; the result may be empty.
ZEP::String MakeFileSafeName(ZEP::String text);
// True for a non-empty name that is its own file-safe form: a name that can stand in a folder
// without leading out of it.
bool IsFileSafeName(ZEP::String const& name);
