// The folders of the recordings and mix exchange under the data folder.
#pragma once

#include "store/ProductionRecord.h"
#include "zepgen/String.h"

// dataFolder/<sub>/<code>, not created here unless a link stood in place of one of its two
// levels (set aside, and a real folder made). Empty when record is null, its code is empty or
// holds anything but letters and digits (the code comes from outside and must not lead out of
// the folder), or a linked level could not be replaced.
ZEP::String ExchangeFolder(ZEP::String const& dataFolder, char16_t const* sub,
                           ProductionRecord const* record);
// folder, separator, production code, "_", characterFile (CharacterFiles), "_", line and
// ".wav": the wave of a received, mixed or played line.
ZEP::String ExchangeWavePath(ZEP::String const& folder, ZEP::String const& productionCode,
                             ZEP::String const& characterFile, ZEP::String const& line);
