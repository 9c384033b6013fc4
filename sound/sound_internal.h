// sound_internal.h: the objects behind the public handles and the threads that
// share them.
//
// Threads and who owns what (every field below is labelled with one of these):
//   program thread  - any caller of the public API; every public function holds
//                     registry().apiLock for its whole call, so "program" fields
//                     are guarded by apiLock.
//   audio thread    - the SDL callback, the silent output thread, or (offline)
//                     the caller of sndSystemRender. It takes no locks, never
//                     allocates, never touches a file. It reads program requests
//                     from atomics and decoded audio from a per-voice SPSC ring.
//   decoder side    - the decoder thread, or the program thread while it primes
//                     a voice after play/seek. Guarded by SndSystem::decodeLock.
//                     Whoever holds decodeLock is the one producer of a voice's
//                     ring; the audio thread is its one consumer.
//
// Memory: a sound's bytes (its copy, or the caller's static bytes) are read by
// the thread that creates it and then by the decoder side only; they are
// never written after creation, so no lock guards them. Releasing the sound
// closes every decoder that reads them first (decodeLock), so the caller's
// static bytes are read no more once sndSoundRelease returns.
//
// File I/O: a sound made from a file keeps the file open and is decoded from
// it. The caller's thread reads while it creates the sound (probe, length
// scan); afterwards only the decoder side reads it, with pread() through each
// voice's own decoder. The audio thread never touches a file, so a slow or
// vanished disk can starve a voice (it plays silence or ends) but never the
// mix. A file cut shorter while it plays ends there; one replaced under its
// name plays on from the file that was opened.
//
// MP3 scan cache (mp3_scan_cache.h): process-wide, shared by every system.
// The thread that creates a sound looks its file up there and stores a new
// scan, under mp3ScanCacheLock; entries are immutable once stored and are
// shared (shared_ptr to const) with the sounds made from them, which read
// them without any lock, from the program thread and the decoder side alike.
//
// Lock order: apiLock, then decodeLock or OutputIdle::lock (never both). The
// audio thread takes none of them. mp3ScanCacheLock is a leaf, taken alone
// while a sound is created (apiLock is not held then) and never across I/O.
// sdlLayerLock (output_sdl.cpp) is a leaf around SDL's subsystem calls: taken
// under apiLock when an output opens or closes, and alone by sndSystemInit
// before it takes apiLock (see outputSdlLayerUp).
#pragma once

#include "sound.h"

#include "decoder.h"
#include "heard_position.h"
#include "resampler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <kiss_fft.h>
#include <semaphore.h>

struct OutputSdl;
struct OutputSilent;

constexpr int kMaxOutputChannels = 8;
// The rate of an output whose device does not tell its own (SDL's dummy and
// disk drivers, bare ALSA) and of the silent output. Most music is at CD
// rate, and a track at the output's rate is played without a resampler.
constexpr int kUnknownDeviceRate = 44100;
constexpr int kMaxVoices = 4095;          // fits the 12 slot bits of a channel handle
// How much an output mixes at once. The audio thread wakes once a period,
// and each wake costs a few times what mixing a short period does: at 10 ms
// the wakes alone cost more than decoding. Controls act within one period,
// and the spectrum follows the sound through it (see fft_dsp.cpp).
constexpr double kOutputPeriodSeconds = 0.046;
constexpr int kBlockFrames = 512;         // output frames per ring block
// ~320 ms at 44.1 kHz. A voice asks for more below half of the steady fill,
// which leaves it two periods of audio to be topped up in.
constexpr int kRingBlocks = 28;
// A play or a seek decodes the first blocks on the caller's thread, enough
// for a whole period up to 96 kHz (4096 frames), so the period mixed next
// already holds the new sound rather than a gap while the decoder thread
// wakes. Steady decoding leaves room for them right behind the stale blocks.
constexpr int kSeekPrimeBlocks = 8;
constexpr int kSeekReserveBlocks = kSeekPrimeBlocks;
constexpr int kSteadyBlocks = kRingBlocks - kSeekReserveBlocks;
constexpr int kRefillBelowBlocks = kSteadyBlocks / 2;
constexpr int kMaxGroupDsps = 8;
constexpr double kRampSeconds = 0.005;    // gain, pause, stop, seek fades
constexpr int kFftMinWindow = 128;
constexpr int kFftMaxWindow = 16384;
constexpr int kCaptureFrames = 2 * kFftMaxWindow;  // capture ring length per DSP
constexpr int kMixChunkFrames = 1024;     // the mixer publishes capture data per chunk
// Silence the output mixes before it is suspended; long enough that a quick
// pause-play or track change does not stop and start the device, and never
// shorter than the largest spectrum window, so a suspended output leaves a
// wholly silent spectrum behind.
constexpr double kIdleHangoverSeconds = 0.4;
// How long the output stays suspended before the SDL device is closed
// altogether: a paused SDL device still runs its own thread, writing silence
// every period. Long enough that skipping between tracks or a short pause
// never pays for reopening (tens of ms on a sound server, see output_idle.cpp),
// short enough that a player left idle costs next to nothing within seconds.
constexpr int kIdleCloseDelayMs = 5000;

// ---- Sounds -------------------------------------------------------------------

enum SoundFormat { SOUND_FORMAT_MP3, SOUND_FORMAT_SNDFILE, SOUND_FORMAT_FFMPEG };

// Immutable after creation: where the audio bytes are and what loading found
// out. A sound from memory holds its own copy, or (static memory) reads the
// caller's bytes, which the caller keeps unchanged until the sound is
// released; a sound from a file holds the open file and is decoded from disk,
// so a long file costs no more memory than a short one.
struct SndSound {
    ~SndSound();                       // closes the file
    SndSystem* system = nullptr;
    std::unique_ptr<uint8_t[]> bytes;  // the library's own copy (from memory); null for static memory
    ByteSource source;                 // the copy, the caller's static bytes, or the file (fd) and its size
    SoundFormat format = SOUND_FORMAT_MP3;
    int sampleRate = 0;
    int channels = 0;
    int64_t lengthFrames = 0;          // exact (gapless) length, source frames
    bool ignoreInfoFrame = false;      // MP3: its encoder tag is implausible
    // MP3 files: where every step-th frame starts; null if unknown. Shared,
    // read-only, with the scan cache and other sounds of the same file.
    std::shared_ptr<const Mp3SeekIndex> seekIndex;
    // MP3: the damaged stretches every decoder reads past; null if none.
    // Shared, read-only, like the index.
    std::shared_ptr<const std::vector<ByteRange>> skipped;
};

// ---- Voice ring -----------------------------------------------------------------

// One block of output-rate audio. Written by the decoder side, then read by the
// audio thread; never both at once (the SPSC counters hand it over).
struct AudioBlock {
    uint32_t epoch = 0;            // the seek generation it belongs to
    int frames = 0;                // 0..kBlockFrames valid frames
    bool endOfStream = false;      // the last block of a single pass
    double sourceStartFrames = 0;  // source position of frame 0, not yet wrapped
    double lapFrames = 0;          // positions wrap modulo this (loops)
    float* samples = nullptr;      // kBlockFrames * output channels, interleaved
};

struct BlockRing {
    // Both allocated once per slot, when it first plays (program thread):
    // most of the slots a system is made with never play.
    std::unique_ptr<AudioBlock[]> blocks;   // kRingBlocks
    std::unique_ptr<float[]> storage;       // the blocks' samples
    std::atomic<uint32_t> written{0};       // producer publishes (release)
    std::atomic<uint32_t> read{0};          // consumer publishes (release)
};

// Decoder-side state of one voice. Guarded by SndSystem::decodeLock.
struct StreamFeed {
    Decoder decoder;
    Resampler resampler;               // inactive when the rates match
    std::unique_ptr<float[]> input;    // decoded source frames waiting for the resampler
    int inputCapacityFrames = 0;
    int inputOffset = 0;
    int inputCount = 0;
    std::unique_ptr<float[]> converted;  // resampler output, source channel layout
    bool open = false;                 // decoder usable; false once the sound is released
    uint32_t epoch = 0;                // the seek generation being produced
    bool started = false;              // epoch has been set up at least once
    int64_t sourceCursor = 0;          // next source frame the decoder gives
    int64_t sourceFedInEpoch = 0;      // source frames fed since the epoch started
    double epochStartFrames = 0;       // where the epoch started, source frames
    int64_t outFramesInEpoch = 0;      // output frames produced since the epoch started
    int64_t lapFrames = 0;             // length of one pass (shorter if the data ends early)
    bool inputEnded = false;           // single pass: no more source; flushing the resampler
    bool finished = false;             // the end-of-stream block is written
    int64_t decisionOutFrame = -1;     // output frame (in epoch) of the last end-of-pass decision
    // The edges of a resampled stream (see stream_feed.cpp): beyond its
    // first and last frames the resampler is fed their mirror image instead
    // of silence, so the first and last output frames are the signal's own.
    int edgeFrames = 0;                // frames mirrored at each edge; 0: none
    int64_t edgeOutFrames = 0;         // output frames the leading mirror gives (edgeFrames at the output rate, exactly)
    bool leadingEdgePending = false;   // the epoch starts at frame 0 and its mirror is not fed yet
    int64_t discardOut = 0;            // output frames of the leading mirror still to drop
    bool trailingEdgeFed = false;      // single pass: the mirror after the last frame has been fed
    int64_t outLimit = -1;             // single pass: output frames the epoch ends at; -1 until known
    std::unique_ptr<float[]> tail;     // the last edgeFrames + 1 source frames decoded, for the trailing mirror
    int tailCount = 0;
};

// ---- Voices (channels) -----------------------------------------------------------

constexpr int kNoFollower = -1;
constexpr int kFollowerEnded = -2;

enum VoiceState : int {
    VOICE_FREE = 0,     // unused; program thread may claim it
    VOICE_ACTIVE = 1,   // audio thread mixes it
    VOICE_RETIRED = 2,  // audio thread is done with it; program thread reclaims it
};

struct Voice {
    // FREE->ACTIVE by the program thread (release), ACTIVE->RETIRED by the audio
    // thread once a stopped voice is silent, RETIRED->FREE by the program thread.
    std::atomic<int> state{VOICE_FREE};

    // Program thread (apiLock).
    uint32_t generation = 1;       // part of the handle; bumped on stop
    SndSound* sound = nullptr;     // null once the sound is released
    float volume = 1.0f;
    bool muted = false;
    bool paused = false;
    bool loop = false;
    uint32_t epoch = 0;            // last requested seek generation
    int64_t seekStartFrames = 0;   // where that seek asked to start
    uint64_t playOrder = 0;        // for reusing the oldest parked slot

    // Immutable while ACTIVE (written by the program thread before publishing).
    uint64_t playId = 0;           // playOrder of this play: tells a successor which play it follows
    int sourceRate = 0;
    int64_t lengthFrames = 0;
    double sourcePerOutputFrame = 1.0;  // source rate / output rate

    // Program thread -> audio thread.
    std::atomic<float> targetGain{1.0f};        // volume, 0 when muted
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> loopRequested{false};
    std::atomic<int64_t> requestedStartFrames{0};  // stored before requestedEpoch
    std::atomic<uint32_t> requestedEpoch{0};

    // Audio thread -> program thread.
    std::atomic<uint32_t> playingEpoch{0};      // epoch the audio thread has switched to
    std::atomic<int64_t> positionFrames{0};     // source frames, wrapped, in playingEpoch
    std::atomic<int64_t> consumedOutFrames{0};  // output frames played in playingEpoch
    std::atomic<bool> parked{false};            // single pass ended in playingEpoch

    // Gapless take-over (sndSystemPlaySoundAfter), both ways:
    // followerSlot, on the voice that plays first: the slot of the voice
    // waiting to take over when its pass ends, kNoFollower for none. The
    // program thread links one with a compare-exchange from kNoFollower; the
    // audio thread swaps in kFollowerEnded when the pass ends, so a link made
    // after that finds out and starts its voice at once. A seek that
    // restarts the voice puts kNoFollower back in place of kFollowerEnded.
    std::atomic<int> followerSlot{-1};
    // waitingFor, on the successor: the playId of the voice it waits for; 0
    // when it does not (or no longer) wait. Set by the program thread before
    // the voice goes ACTIVE, cleared by the audio thread (release) when it
    // takes over, or by the program thread when the one it follows had
    // already ended. A waiting voice is decoded ahead but never mixed.
    std::atomic<uint64_t> waitingFor{0};

    // Audio thread only.
    int joinOffset = -1;           // took over in the chunk being mixed, from this frame of it; -1: no
    bool audioSeen = false;
    uint32_t audioEpoch = 0;
    int readOffset = 0;            // frames of the front block already mixed
    float gain = 0.0f;             // the gain actually applied
    float rampFrom = 0.0f, rampTo = 0.0f;
    int rampPos = 0, rampLen = 0;
    bool audioParked = false;
    int64_t audioConsumed = 0;

    // Decoder side (decodeLock).
    StreamFeed feed;

    BlockRing ring;  // SPSC: decoder side produces, audio thread consumes
};

// ---- DSP ---------------------------------------------------------------------------

struct SndDsp {
    SndSystem* system = nullptr;   // immutable
    SndDspType type = SND_DSP_FFT; // immutable
    int channels = 0;              // immutable: output channels of the system

    // Capture ring of the master output, written by the audio thread, read by
    // the program thread as a consistent snapshot (see fft_dsp.cpp).
    std::unique_ptr<std::atomic<float>[]> capture;  // kCaptureFrames * channels
    std::atomic<uint64_t> capturedFrames{0};        // total frames ever written (release)
    // Where a real-time output's current period began: the capture count at
    // its first frame, and CLOCK_MONOTONIC then (0: none yet, or offline).
    // The audio thread writes both under a sequence count (odd while
    // writing); the program thread retries a read that saw it change.
    std::atomic<uint32_t> periodSequence{0};
    std::atomic<uint64_t> periodStartFrame{0};
    std::atomic<int64_t> periodStartNs{0};

    // Program thread (apiLock).
    int windowSize = 1024;
    kiss_fft_cfg fft = nullptr;          // complex, windowSize points: two channels per transform
    std::unique_ptr<float[]> window;     // Hann, windowSize
    std::unique_ptr<kiss_fft_cpx[]> timeData;  // windowSize
    std::unique_ptr<kiss_fft_cpx[]> freqData;  // windowSize
    std::unique_ptr<float[]> snapshot;   // windowSize * channels, windowed
    std::unique_ptr<float[]> spectra;    // channels * (windowSize/2 + 1)
    std::unique_ptr<float[]> spareSpectrum;  // windowSize/2 + 1, for an odd channel count
    uint64_t spectraFrames = 0;          // capture count the spectra end at; 0: none
    SndFftData data{};
    bool attached = false;
};

struct SndChannelGroup {
    SndSystem* system = nullptr;                          // immutable
    std::atomic<SndDsp*> dsps[kMaxGroupDsps] = {};        // program writes, audio reads
};

// ---- System -------------------------------------------------------------------------

enum SystemState { SYSTEM_CREATED, SYSTEM_RUNNING, SYSTEM_CLOSED };

struct DecoderThread;

// Suspending the real-time output while no channel needs it (output_idle.cpp).
// The audio thread only reports "idle since activity N"; the decoder thread
// suspends the output; the program thread resumes it in the API call that
// makes a channel need it. A report is honoured only if no activity came
// after it, which the serials decide under `lock`.
struct OutputIdle {
    std::mutex lock;                  // program and decoder threads, never the audio thread
    bool running = false;             // lock: a real-time output may be suspended
    bool suspended = false;           // lock
    int64_t suspendedSinceNs = 0;     // lock: CLOCK_MONOTONIC when suspension began
    bool closed = false;              // lock: the SDL device is closed (suspended too)
    int closeDelayMs = kIdleCloseDelayMs;  // lock; tests shorten it
    // Raised by the program thread (release, under lock) after every request
    // that may need the output; the audio thread reads it before each mix.
    std::atomic<uint64_t> activitySerial{1};
    // The activity serial of the last mix that found the output idle past the
    // hang-over; 0 before any. Audio thread writes, decoder thread reads.
    std::atomic<uint64_t> idleSerial{0};
    // Audio thread only.
    uint64_t audioSerial = 0;         // activity serial the idle count belongs to
    int64_t idleFrames = 0;           // frames mixed with no channel needing output
};

struct SndSystem {
    // Program thread (apiLock).
    SystemState state = SYSTEM_CREATED;
    uint32_t serial = 0;               // nonzero while running; part of channel handles
    int offlineRate = 48000;
    int offlineChannels = 2;
    SndOutputKind outputKind = SND_OUTPUT_NONE;
    std::vector<SndSound*> sounds;
    std::vector<SndDsp*> dsps;
    uint64_t playCounter = 0;

    // Immutable while running.
    int outputRate = 0;
    int outputChannels = 0;
    int voiceCount = 0;
    std::unique_ptr<Voice[]> voices;
    // One past the highest slot ever used; slots are taken lowest first, so
    // the audio and decoder threads need not walk all voiceCount slots.
    // Raised by the program thread (release) before the slot goes active.
    std::atomic<int> voiceHighWater{0};
    SndChannelGroup master;

    // Audio thread only.
    std::atomic<bool> decoderWakePending{false};  // also written by the decoder thread

    // Decoder side.
    std::mutex decodeLock;
    DecoderThread* decoderThread = nullptr;  // program thread; null offline

    // Outputs. The program thread starts and stops them; while running, the
    // pointers change only under idle.lock (a device that will not reopen gives
    // way to the silent output), where the decoder thread reads them.
    OutputSdl* sdl = nullptr;
    OutputSilent* silent = nullptr;
    OutputIdle idle;
};

// ---- Shared helpers -------------------------------------------------------------------

// Frames to whole milliseconds (truncated), saturating at UINT32_MAX instead
// of wrapping; 0 for a rate that is not positive.
uint32_t framesToMs(int64_t frames, int rate);

// Process-wide registry of live objects and running systems.
struct Registry;
Registry& registry();
std::mutex& apiLock();
bool registryHasSystemLocked(const SndSystem* system);  // apiLock held
bool registryHasSoundLocked(const SndSound* sound);
bool registryHasDspLocked(const SndDsp* dsp);
void registryAddLocked(const void* object);
void registryRemoveLocked(const void* object);
void registryAddSystemLocked(SndSystem* system);
void registryRemoveSystemLocked(SndSystem* system);
SndSystem* registrySystemOfGroupLocked(const SndChannelGroup* group);
uint32_t registryAttachSerialLocked(SndSystem* system);  // returns the new serial
void registryDetachSerialLocked(SndSystem* system);
SndSystem* registrySystemBySerialLocked(uint32_t serial);
bool testShouldFail(SndFailPoint point);

// Channel handles: [system serial:20][slot:12][generation:32].
SndChannel channelHandleMake(uint32_t serial, int slot, uint32_t generation);
// Finds the live voice of a handle, or null. apiLock held.
Voice* channelResolveLocked(SndChannel handle, SndSystem** outSystem);

// Mixer (audio thread). Returns whether any channel still needs the output:
// false once none plays unpaused and every fade has finished.
bool mixerRender(SndSystem* system, float* out, int frames);

// Stream feeding (decodeLock held).
bool feedOpenLocked(SndSystem* system, Voice& voice, SndSound* sound);
void feedCloseLocked(Voice& voice);
// Produces up to maxBlocks blocks while fewer than queueLimit are queued.
void feedFillLocked(SndSystem* system, Voice& voice, int maxBlocks, int queueLimit);
void feedFillAllLocked(SndSystem* system);

// Decoder thread.
DecoderThread* decoderThreadStart(SndSystem* system);
void decoderThreadStop(DecoderThread* thread);
void decoderThreadWake(DecoderThread* thread);
// From the audio thread: wakes the decoder without blocking.
void mixerWakeDecoder(SndSystem* system);

// Voices (program thread, apiLock held).
void voiceStopLocked(SndSystem* system, Voice& voice);
void voiceReclaimRetiredLocked(SndSystem* system);
void voicesReleaseAllLocked(SndSystem* system);

// Outputs.
// Brings SDL's audio layer up (one reference more) or down (one less), under
// sdlLayerLock. Up may wait long: SDL asks the session bus first, with no time
// limit, so sndSystemInit takes a reference before apiLock, and a bus that
// never answers holds up that one call, never another thread's.
bool outputSdlLayerUp();
void outputSdlLayerDown();
OutputSdl* outputSdlOpen(SndSystem* system, int* outRate, int* outChannels);
void outputSdlStart(OutputSdl* output);
void outputSdlClose(OutputSdl* output);
void outputSdlSetPaused(OutputSdl* output, bool paused);
// Closes the device but keeps what is needed to open it again (decoder thread,
// OutputIdle::lock held).
void outputSdlCloseDevice(OutputSdl* output);
// Opens the device again at the rate and format it first ran at, paused;
// false if it will not open (program thread, OutputIdle::lock held).
bool outputSdlReopenDevice(OutputSdl* output);
OutputSilent* outputSilentOpen(SndSystem* system, int rate, int channels);
void outputSilentSetSuspended(OutputSilent* output, bool suspended);
void outputSilentClose(OutputSilent* output);

// Idle suspension of the real-time outputs (output_idle.cpp).
// CLOCK_MONOTONIC in nanoseconds.
int64_t monotonicNowNs();
// Audio thread: mixes one period and keeps the idle count.
void outputMixRealtime(SndSystem* system, float* out, int frames);
// Decoder thread: suspends the output if the audio thread found it idle.
void outputSuspendIfIdle(SndSystem* system);
// Decoder thread: closes the SDL device once it has been suspended for the
// close delay.
void outputCloseIfLongIdle(SndSystem* system);
// Decoder thread: when the device is due to be closed (CLOCK_MONOTONIC, ns);
// false if no close is pending.
bool outputCloseDueNs(SndSystem* system, int64_t* outDueNs);
// Program thread (apiLock): a channel may need the output now; resumes it
// before returning and restarts the hang-over.
void outputActivityLocked(SndSystem* system);
// Program thread (apiLock): after the output started / before it stops.
void outputIdleStartLocked(SndSystem* system);
void outputIdleStopLocked(SndSystem* system);

// FFT capture (audio thread).
void fftDspCapture(SndDsp* dsp, const float* frames, int frameCount);
// Audio thread, real-time outputs only: a period of the master output starts
// being mixed at nowNs.
void fftDspBeginPeriod(SndDsp* dsp, int64_t nowNs);
void fftDspFree(SndDsp* dsp);

// Logging of the library's own failures; quiet unless TESSRA_SOUND_DEBUG is set.
void soundLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
