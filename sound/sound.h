// sound: Tessra's audio back-end.
//
// Decodes MP3 (libmpg123) and WAV and whatever else libsndfile reads, resamples
// to the output rate (libsoxr), mixes any number of channels into one master
// group, measures the master output's spectrum (kissfft) and plays through the
// default SDL2 audio device, or through a silent real-time clock when no device
// opens, or offline for tests.
//
// Lifecycle of every object: create -> use -> release; release is safe on a
// partly initialised or null object. Every call returns a SndResult and never
// crashes on a bad argument: null pointers, stale channel handles, handles of a
// released system and garbage handle values all give an error and change
// nothing.
//
// Threads: every function here may be called from the program's thread. None
// of them waits on the mixer for longer than a short, bounded critical
// section. The audio callback never allocates, never does file I/O and never
// waits on the program's thread. While no channel needs it (none plays
// unpaused, every fade is over) the real-time output is suspended after a
// short hang-over; a call that needs it again resumes it before returning.
// After a longer idle (5 s) the SDL device is closed; the call that needs it
// again reopens it, so that one call also takes as long as opening a device.
//
// Channel states (a channel handle is a plain value, safe to use forever):
//
//   state      | isPlaying | position            | setPosition(ms)           | stop
//   -----------+-----------+---------------------+---------------------------+--------
//   playing    | true      | advancing, < length | jumps there               | stopped
//   paused     | true      | frozen              | jumps there, stays paused | stopped
//   parked     | false     | == length           | plays on from there       | stopped
//   stopped    | error     | error               | error                     | error
//
// "parked": a single-pass (loop off) channel that reached the end of its sound.
// A looping channel never parks: it wraps sample-accurately and its position
// stays below the length.
#pragma once

#include <cstddef>
#include <cstdint>

enum SndResult : int {
    SND_OK = 0,
    SND_ERR_INVALID_PARAM = 1,   // null pointer, out-of-range value
    SND_ERR_INVALID_HANDLE = 2,  // stale, stopped or unknown channel; released object
    SND_ERR_UNINITIALIZED = 3,   // the system was created but not (successfully) initialised
    SND_ERR_FILE = 4,            // the file cannot be opened or read
    SND_ERR_FORMAT = 5,          // the data is not audio this library can decode
    SND_ERR_OUTPUT = 6,          // neither the device nor the silent output could start
    SND_ERR_MEMORY = 7,
    SND_ERR_NO_CHANNEL = 8,      // every channel slot is in use
    SND_ERR_INTERNAL = 9,        // a test-injected failure (see sndTestFailNext)
};

struct SndSystem;
struct SndSound;
struct SndDsp;
struct SndChannelGroup;

// A channel handle: 0 means none. Any other value is checked on every call.
typedef uint64_t SndChannel;

// Flags for sndSystemInit.
enum : unsigned {
    SND_INIT_NORMAL = 0,         // SDL2 default device, silent real-time output if none opens
    SND_INIT_SILENT_OUTPUT = 1,  // skip the device: silent output in real time
    SND_INIT_OFFLINE = 2,        // no device, no thread: the caller renders with sndSystemRender
};

// How the system's output runs after a successful init.
enum SndOutputKind : int {
    SND_OUTPUT_NONE = 0,    // not initialised
    SND_OUTPUT_DEVICE = 1,  // an SDL2 audio device is playing
    SND_OUTPUT_SILENT = 2,  // no device could be opened (or SND_INIT_SILENT_OUTPUT): real-time, silent
    SND_OUTPUT_OFFLINE = 3, // rendered by the caller
};

// ---- System -----------------------------------------------------------------

SndResult sndSystemCreate(SndSystem** outSystem);
// Starts the mixer with room for maxChannels simultaneous channels.
SndResult sndSystemInit(SndSystem* system, int maxChannels, unsigned flags);
// For SND_INIT_OFFLINE: the output rate and channel count (default 48000, 2).
// Must be called before sndSystemInit; ignored for the other outputs.
SndResult sndSystemSetOfflineFormat(SndSystem* system, int sampleRate, int channels);
SndResult sndSystemGetOutputKind(SndSystem* system, SndOutputKind* outKind);
// Stereo at the device's own rate where the device tells it, else at 44100 Hz
// (the rate of most music, which then needs no resampling), as the silent
// output does; offline, what sndSystemSetOfflineFormat set.
SndResult sndSystemGetOutputFormat(SndSystem* system, int* outSampleRate, int* outChannels);
// Offline only: mixes frameCount frames into out (interleaved float, output channels).
SndResult sndSystemRender(SndSystem* system, float* out, int frameCount);
// Stops the output and every channel. The system can be released afterwards.
SndResult sndSystemClose(SndSystem* system);
// Frees the system (closing it first if needed). Safe on null.
SndResult sndSystemRelease(SndSystem* system);

SndResult sndSystemGetMasterGroup(SndSystem* system, SndChannelGroup** outGroup);

// ---- DSP --------------------------------------------------------------------

enum SndDspType : int { SND_DSP_FFT = 1 };

// FFT parameters.
enum : int {
    SND_FFT_WINDOW_SIZE = 0,    // int, a power of two from 128 to 16384; default 1024
    SND_FFT_SPECTRUM_DATA = 2,  // data: const SndFftData*
};

enum { SND_FFT_MAX_CHANNELS = 8 };

// The spectrum of the last `length` frames of the master output, windowed
// (Hann) and normalised so that a full-scale sine at a bin's centre reads about
// 1.0. spectrum[c][k], k = 0 .. length/2, spans 0 Hz .. half the output rate.
// The record belongs to the DSP; it stays valid and unchanged until the next
// sndDspGetParameterData call on the same DSP.
struct SndFftData {
    int length;                                // window size in frames
    int numchannels;                           // output channels, 0 before any output ran
    float* spectrum[SND_FFT_MAX_CHANNELS];     // numchannels arrays of length/2 + 1 magnitudes
};

SndResult sndSystemCreateDsp(SndSystem* system, SndDspType type, SndDsp** outDsp);
SndResult sndDspSetParameterInt(SndDsp* dsp, int index, int value);
// *outData points at a record owned by the DSP (see SndFftData); null when
// nothing is available.
SndResult sndDspGetParameterData(SndDsp* dsp, int index, void** outData);
SndResult sndGroupAddDsp(SndChannelGroup* group, int position, SndDsp* dsp);

// ---- Sounds -----------------------------------------------------------------

// Copies the bytes once (the library keeps its own copy), recognises the
// format by content and finds the exact length; decoding happens as the sound
// plays.
SndResult sndSoundCreateFromMemory(SndSystem* system, const void* data, size_t byteCount,
                                   SndSound** outSound);
// The same without the copy: the sound reads the caller's bytes where they
// lie. Meant for bytes that never change, such as data built into the
// program, where a copy would only cost time and memory at every load. The
// caller keeps the bytes valid and unchanged until the sound is released
// (by sndSoundRelease, or with its system).
SndResult sndSoundCreateFromStaticMemory(SndSystem* system, const void* data, size_t byteCount,
                                         SndSound** outSound);
// The same for a file, which stays open and is decoded from disk as it plays:
// memory does not grow with its length. Only a regular file is accepted (a
// FIFO, device or directory gives SND_ERR_FILE at once, never blocking).
// Finding the length reads the headers; an MP3's frames are also scanned,
// which reads the whole file (see bench/stream_bench.sh for the cost). What
// the scan found is remembered for the process, for the 64 files used last:
// a sound made again from the same file, unchanged (same device, inode,
// size and times), reads nothing but the file's status.
// A file cut shorter while it plays ends there.
SndResult sndSoundCreateFromFile(SndSystem* system, const char* utf8Path, SndSound** outSound);
// Exact length in milliseconds (truncated, at most UINT32_MAX): gapless for
// MP3, frames/rate for PCM.
SndResult sndSoundGetLengthMs(SndSound* sound, uint32_t* outMs);
// Stops every channel that plays this sound, then frees it. Safe on null.
SndResult sndSoundRelease(SndSound* sound);

// Starts the sound on a new channel of `group` (null: the master group).
SndResult sndSystemPlaySound(SndSystem* system, SndSound* sound, SndChannelGroup* group,
                             bool paused, SndChannel* outChannel);

// Starts `sound` on a new channel of the master group that takes over from
// `previous` without a gap: it waits, silent and at position 0, until
// previous's single pass ends, and then plays from its first sample on the
// output frame right after previous's last one, within the same period. The
// output keeps its rate and channel count; the new sound is resampled to it
// from its first sample. Nothing is decoded on the caller's thread: the
// decoder thread fills the channel while it waits.
//
// If previous has already ended, the channel starts with the next period. If
// previous loops, or is stopped instead of ending, the channel keeps waiting
// until it is stopped itself. A later call naming the same previous replaces
// this one as its successor (stop the one replaced). While it waits, a
// channel answers isPlaying true and position 0, and takes volume, mute and
// pause as any channel does.
SndResult sndSystemPlaySoundAfter(SndSystem* system, SndSound* sound, SndChannel previous, bool paused,
                                  SndChannel* outChannel);

// ---- Channels ---------------------------------------------------------------

enum SndLoopMode : int { SND_LOOP_OFF = 1, SND_LOOP_NORMAL = 2 };

SndResult sndChannelSetPaused(SndChannel channel, bool paused);
SndResult sndChannelGetPaused(SndChannel channel, bool* outPaused);
SndResult sndChannelSetVolume(SndChannel channel, float linearGain);  // 0 .. any; ramped
SndResult sndChannelGetVolume(SndChannel channel, float* outGain);
SndResult sndChannelSetMute(SndChannel channel, bool muted);           // ramped
SndResult sndChannelGetMute(SndChannel channel, bool* outMuted);
SndResult sndChannelSetLoopMode(SndChannel channel, SndLoopMode mode);
SndResult sndChannelStop(SndChannel channel);                           // ramped out
SndResult sndChannelGetPositionMs(SndChannel channel, uint32_t* outMs);
SndResult sndChannelSetPositionMs(SndChannel channel, uint32_t ms);
SndResult sndChannelIsPlaying(SndChannel channel, bool* outPlaying);
// Whether a channel started by sndSystemPlaySoundAfter still waits for the
// one it follows; false once it has taken over, and for any other channel.
SndResult sndChannelGetWaiting(SndChannel channel, bool* outWaiting);

// ---- Testing ----------------------------------------------------------------

enum SndFailPoint : int {
    SND_FAIL_SYSTEM_CREATE = 1,
    SND_FAIL_SYSTEM_INIT = 2,
    SND_FAIL_DSP_CREATE = 3,
    SND_FAIL_PLAY_SOUND = 4,
};

// Makes the next call at `point` fail with SND_ERR_INTERNAL. For tests of the
// callers' failure paths; affects one call only.
void sndTestFailNext(SndFailPoint point);
// Whether the real-time output is suspended because no channel needed it for
// a while (always false offline). For tests of the idle suspension.
SndResult sndTestOutputSuspended(SndSystem* system, bool* outSuspended);
// Whether the SDL device has been closed after a long suspension (always false
// for the silent and offline outputs).
SndResult sndTestOutputClosed(SndSystem* system, bool* outClosed);
// Sets how long a suspended device stays open before it is closed (default
// 5000 ms), so tests need not wait that long.
SndResult sndTestSetIdleCloseDelayMs(SndSystem* system, int delayMs);
// How many MP3 files this process has scanned whole to find their length and
// frame index; a sound made again from an unchanged file is not scanned again.
uint64_t sndTestMp3FilesScanned();
