/*
 * Registers each finished recording file as a recorded line in the production store, by the file's
 * name with its leading path and extension removed; the extension is discarded.
 */
#include "app/QuilloraRecordingDeck.h"

#include "store/ProductionStore.h"
#include "zeputil/SystemHelpers.h"

QuilloraRecordingDeck::QuilloraRecordingDeck(ZEP::AudioCaptureManager* capture,
                                             ZEP::AudioOutputManager* output, ProductionStore& store)
    : ZEP::RecordingDeck(capture, output)
    , store(store)
{
}

void QuilloraRecordingDeck::RecordingFileWritten(ZEP::String path)
{
    ZEP::String extension;
    store.recordings.AddRecordedLine(ZEP::RemoveExtension(ZEP::RemoveLeadPath(path), extension));
}
