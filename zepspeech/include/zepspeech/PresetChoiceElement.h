// The process-wide choice state of the course content model.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/String.h"

namespace ZEP {

// A recorded series of option indices and the position of the next one to replay.
struct ChoiceSequence {
    SVArray<int> values;
    int nextPosition = 0;
};

class PresetChoiceElement {
public:
    using ChoiceMap = Map<int, String>;
    using SequenceMap = Map<ChoiceSequence, String>;

    // Makes the three maps, empty: "presetChoiceMap", "previousChoiceMap" and
    // "choiceSequenceMap" (maps made before are freed).
    static void CreateStaticMaps();
    // Destroys the three maps with every entry; a map never made is skipped.
    static void ClearStaticMaps();

    // The maps; null outside CreateStaticMaps ... ClearStaticMaps.
    static ChoiceMap* GetPresetChoices() { return presetChoiceMap; }
    static ChoiceMap* GetPreviousChoices() { return previousChoiceMap; }
    static SequenceMap* GetChoiceSequences() { return choiceSequenceMap; }

private:
    static ChoiceMap* presetChoiceMap;
    static ChoiceMap* previousChoiceMap;
    static SequenceMap* choiceSequenceMap;
};

} // namespace ZEP
