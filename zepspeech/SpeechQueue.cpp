// Speech objects, the process-wide speech queue and the speech thread.
#include "zepspeech/TTS.h"

#include "platform/speech/SpeechEngine.h"

#include "zepgen/ParsableText.h"
#include "zepspeech/TTSImp.h"
#include "zepspeech/course/PresetChoiceElement.h"
#include "zeputil/ErrorLog.h"

#include <algorithm>

namespace ZEP {

namespace {

// What a waiting caller learns about its own request.
struct Request {
    // Set by the speech thread after the entry is handled, or by TerminateSpeech for an entry
    // never taken; the waiting caller returns only then.
    Event done{true};
    bool spoken = false;
    ErrorInfo* failure = nullptr; // the back end's, handed to the caller
};

struct QueueEntry {
    String wavePath; // empty: speak aloud, unless samples are asked for
    String text;
    int speed = 0;
    int volume = 0;
    int further = 0;
    TTSImpInterface* backEnd = nullptr; // not owned
    std::vector<int16_t>* samples = nullptr; // the caller's, for a rendering into memory
    unsigned sampleRate = 0;
    Request* request = nullptr; // the caller's, alive until done is Set
};

using VoiceMap = Map<TTS::VoiceList, String>;

CritSection queueLock;
CountingSemaphore queueSemaphore;
CountingSemaphore finishedSemaphore;
// Entries are added by QueueAndWait and taken from the front by SendNextFromQueue, one per
// queueSemaphore signal.
NonSortableVArray<QueueEntry> speechQueue ZEP_GUARDED_BY(queueLock);
bool accepting ZEP_GUARDED_BY(queueLock) = false; // a speech thread serves the queue
TTS::SpeechThread* speechThread = nullptr;
VoiceMap* voiceMap = nullptr;
// The service's own use of the platform's speech engine, from InitialiseSpeech to
// TerminateSpeech; the back ends hold theirs.
platform::speech::EngineUse* engineUse = nullptr;

// The map is created lazily on first use and lives until TerminateSpeech deletes it.
VoiceMap& Voices()
{
    if (!voiceMap)
        voiceMap = new VoiceMap("languageVoicesMap");
    return *voiceMap;
}

size_t LanguageIndex(String const& language)
{
    VoiceMap& map = Voices();
    int const index = map.Find(language);
    // An unknown language gets an empty voice list, so the returned index is always valid.
    return index >= 0 ? static_cast<size_t>(index) : map.Add(language, TTS::VoiceList());
}

[[nodiscard]] ErrorInfo* QueueAndWait(QueueEntry entry)
{
    Request request;
    {
        CritSectionLock lock(&queueLock);
        // Refused before anything is queued, so no entry can be left pointing at this stack-local
        // request.
        if (!accepting)
            return MakeError(u"Speech is not running; not spoken:", entry.text);
        entry.request = &request;
        speechQueue.Add(entry);
        queueSemaphore.Set();
    }
    SVArray<Event*, Event*> events;
    events.Add(&request.done);
    // Index 0 is the done event, the only one in the list, so this loops until done is set.
    while (WaitOnEvents(events, -1) != 0) {
    }
    // spoken stays false only when TerminateSpeech released the entry without handling it.
    if (!request.spoken)
        return MakeError(u"Speech stopped before the phrase was spoken:", entry.text);
    finishedSemaphore.Reset();
    // Ownership of the back end's error, if any, passes to the caller.
    return request.failure;
}

bool IsVowel(char16_t c)
{
    switch (c) {
    case u'A':
    case u'E':
    case u'I':
    case u'O':
    case u'U':
    case u'a':
    case u'e':
    case u'i':
    case u'o':
    case u'u':
        return true;
    default:
        break;
    }
    // Latin-1 vowels with accents, umlauts and tildes (not Y, Å, Æ, Ø or Ý).
    char16_t const lower = c >= 0xC0 && c <= 0xDE ? static_cast<char16_t>(c + 0x20) : c;
    return (lower >= 0xE0 && lower <= 0xE4) || (lower >= 0xE8 && lower <= 0xEF) ||
        (lower >= 0xF2 && lower <= 0xF6) || (lower >= 0xF9 && lower <= 0xFC);
}

} // namespace

// ---------------------------------------------------------------- objects

TTS::TTS(String lang)
    : TTS(lang, new TTSImp(lang))
{
}

// The TTS object owns imp and deletes it in its destructor; both speaking-time limits start at
// 100.
TTS::TTS(String lang, TTSImpInterface* imp)
    : language(lang)
    , firstLimit(100)
    , secondLimit(100)
    , backEnd(imp)
{
}

TTS::~TTS() { delete backEnd; }

void TTS::SetSpeakingTimeLimits(int first, int second)
{
    firstLimit = first;
    secondLimit = second;
}

ErrorInfo* TTS::SetVoice(String voiceKey)
{
    // Fails until InitialiseSpeech or a voice query has created the voice map.
    int const index = voiceMap ? voiceMap->Find(language) : -1;
    if (index < 0)
        return MakeError(u"Voice language not found");
    VoiceList const& voices = voiceMap->ValueAt(static_cast<size_t>(index));
    int const found = voices.Find(voiceKey);
    if (found < 0)
        return MakeError(u"Voice key not found");
    return backEnd->SetVoice(voices[static_cast<size_t>(found)]);
}

ErrorInfo* TTS::Speak(String text, int speed, int volume)
{
    QueueEntry entry;
    entry.text = text;
    entry.speed = speed;
    entry.volume = volume;
    entry.backEnd = backEnd;
    return QueueAndWait(entry);
}

ErrorInfo* TTS::SpeakToWav(String wavPath, String text)
{
    QueueEntry entry;
    entry.wavePath = wavPath;
    entry.text = text;
    entry.backEnd = backEnd;
    return QueueAndWait(entry);
}

ErrorInfo* TTS::SpeakToSamples(String text, unsigned sampleRate, std::vector<int16_t>& samples)
{
    // Cleared before queueing, so a refused or failed request leaves the vector empty.
    samples.clear();
    QueueEntry entry;
    entry.text = text;
    entry.backEnd = backEnd;
    entry.samples = &samples;
    entry.sampleRate = sampleRate;
    return QueueAndWait(entry);
}

// ---------------------------------------------------------------- the service

void TTS::InitialiseSpeech()
{
    // Each call rebuilds the preset choice maps empty, even when speech is already running.
    PresetChoiceElement::CreateStaticMaps();
    Voices();
    if (!engineUse)
        engineUse = new platform::speech::EngineUse();
    if (speechThread)
        return;
    auto* thread = new SpeechThread();
    ErrorInfo* error = thread->StartRunning();
    if (error) {
        LogAndResetError(error);
        delete thread;
        return;
    }
    // accepting is set only once the thread runs; if start-up fails, the service stays closed and
    // QueueAndWait returns errors.
    CritSectionLock lock(&queueLock);
    speechThread = thread;
    accepting = true;
}

void TTS::TerminateSpeech()
{
    {
        // Once speech no longer runs, the thread has been asked to stop: it takes no
        // further phrase after the one it may be speaking.
        CritSectionLock lock(&queueLock);
        accepting = false;
        if (speechThread)
            speechThread->StopRunning();
    }
    if (speechThread) {
        // This is called outside queueLock because SendNextFromQueue takes that lock; waiting for
        // the thread while holding the lock could deadlock.
        speechThread->BlockingStopRunning();
        delete speechThread;
        speechThread = nullptr;
    }
    {
        CritSectionLock lock(&queueLock);
        // Every entry still queued is released with spoken false, so each waiting caller returns
        // an error instead of blocking forever.
        for (size_t i = 0; i < speechQueue.Size(); ++i)
            if (Request* request = speechQueue[i].request)
                request->done.Set(); // not spoken: the caller returns with an error
        speechQueue.DestroyAll();
        queueSemaphore.ForceReset();
    }
    // References from GetAvailableVoices are no longer valid after this.
    delete voiceMap;
    voiceMap = nullptr;
    PresetChoiceElement::ClearStaticMaps();
    delete engineUse; // the last user shuts the engine down
    engineUse = nullptr;
}

TTS::VoiceList const& TTS::GetAvailableVoices(String lang) { return Voices().ValueAt(LanguageIndex(lang)); }

void TTS::RefreshAvailableVoices(String lang)
{
    size_t const index = LanguageIndex(lang);
    // The engine is queried first, and the result replaces the stored list for the language.
    Voices().ValueAt(index) = TTSImp::EnumerateVoices(lang);
}

void TTS::SendNextFromQueue()
{
    QueueEntry entry;
    {
        CritSectionLock lock(&queueLock);
        if (speechQueue.Size() == 0)
            return;
        entry = speechQueue[0];
        speechQueue.Remove(0);
        // The back end is called below, outside the lock, so callers can queue while a phrase is
        // being spoken.
        queueSemaphore.Reset();
    }
    ErrorInfo* failure = nullptr;
    // Samples take precedence, then an empty path means aloud. Only the WAV path returns a failure
    // here; Speak logs its own.
    if (entry.samples)
        entry.backEnd->SpeakToSamples(entry.text, entry.sampleRate, *entry.samples);
    else if (entry.wavePath.IsEmpty())
        entry.backEnd->Speak(entry.text, entry.speed, entry.volume, entry.further);
    else
        failure = entry.backEnd->SpeakToWav(entry.wavePath, entry.text);
    // The finished semaphore is set before the request is released, so the caller's reset in
    // QueueAndWait comes after it.
    SetSpeechFinishedEvent();
    if (!entry.request) {
        LogAndResetError(failure);
    } else {
        entry.request->failure = failure;
        entry.request->spoken = true;
        entry.request->done.Set(); // the request may be gone once this returns
    }
}

CountingSemaphore* TTS::GetQueueSemaphore() { return &queueSemaphore; }

void TTS::SetSpeechFinishedEvent() { finishedSemaphore.Set(); }

bool TTS::SpeechRunning()
{
    CritSectionLock lock(&queueLock);
    return accepting;
}

size_t TTS::QueueLength()
{
    CritSectionLock lock(&queueLock);
    return speechQueue.Size();
}

TTS::SpeechThread::SpeechThread()
    : Thread("SpeechThread", new Event(true), false)
{
}

// Handles at most one queue entry per call. A stop request (index 0) ends the thread; a queue
// signal (index 1) speaks the first entry.
ErrorInfo* TTS::SpeechThread::OnSignalled(bool& finished)
{
    SVArray<Event*, Event*> events;
    events.Add(GetRequestStopEvent());
    events.Add(GetQueueSemaphore());
    int const which = WaitOnEvents(events, -1);
    if (which == 0)
        finished = true;
    else if (which == 1)
        SendNextFromQueue();
    return nullptr;
}

// ---------------------------------------------------------------- estimate

unsigned int TTS::EstimateSpeakingTime(String text, int minSpeed, int maxSpeed, int speed)
{
    ParsableText parser(text);
    // The estimate counts each word once, plus the number of vowel and consonant groups found in
    // the scan below.
    unsigned int const words = static_cast<unsigned int>(parser.CountElements());
    unsigned int groups = 0;
    // started and firstWasVowel persist from one word into the next, so a word's first letter can
    // close a group begun in the previous word.
    bool started = false;
    bool firstWasVowel = false;
    String word;
    while (parser.GetNextElem(&word, 0)) {
        size_t const n = word.Len();
        size_t i = 0;
        while (i < n) {
            bool const vowel = IsVowel(word[i]);
            if (!started) {
                started = true;
                firstWasVowel = vowel;
                ++i;
                continue;
            }
            // For "cat", 'c' starts the scan and 'a' triggers the group scan, which runs past 't'
            // to the end. That gives one group.
            if (vowel == firstWasVowel && vowel) {
                ++i;
                continue;
            }
            if (!vowel && firstWasVowel) {
                ++groups;
                started = false;
                ++i;
                continue;
            }
            // The group scan: from the next character up to a consonant after a vowel.
            ++groups;
            ++i;
            bool seenVowel = false;
            while (i < n && !(seenVowel && !IsVowel(word[i]))) {
                seenVowel = seenVowel || IsVowel(word[i]);
                ++i;
            }
            if (i == n)
                break;
            // With only one character left, it is skipped and the next group starts fresh.
            if (i == n - 1) {
                started = false;
                ++i;
            }
        }
    }
    double perUnit = 190.0;
    if (maxSpeed != minSpeed) {
        // perUnit falls linearly from 280 at minSpeed to 100 at maxSpeed, so a speed midway
        // between them gives 190. Equal limits use the fixed 190.
        perUnit = 280.0 - (double(speed - minSpeed) / double(maxSpeed - minSpeed)) * 180.0;
        // A speed outside the range counts as its nearer end.
        perUnit = std::clamp(perUnit, 100.0, 280.0);
    }
    // perUnit is truncated to an integer; 3 words and 5 groups at 190 give 1520. The result is
    // never less than 900.
    unsigned int const estimate = static_cast<unsigned int>(static_cast<int>(perUnit)) * (groups + words);
    return std::max(estimate, 900u);
}

} // namespace ZEP
