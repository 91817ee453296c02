// When the mixes of the user's jobs were last downloaded: the list "MixUpdateInfo".
#include "app/TessaryApp.h"
#include "zeputil/Time.h"

using ZEP::String;

void TessaryApp::RecordMixUpdateTime(String production)
{
    ZEP::LocalTime const now = ZEP::LocalTime::GetTimeNow();
    String const entry = production + u" " + now.LocalYMD() + u" - " + now.LocalHM();
    size_t i = 0;
    while (i < mixUpdateList.Size() && mixUpdateList[i].Find(production) < 0)
        ++i;
    if (i < mixUpdateList.Size())
        mixUpdateList[i] = entry;
    else
        mixUpdateList.Add(entry);
    productionStore.damagedFiles.TellUnsaved(WriteStringList(u"MixUpdateInfo", mixUpdateList));
}
