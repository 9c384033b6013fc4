// Benchmarks of the sound library against bare libmpg123 on the same data, in
// the same run, on a 4-minute 192 kbit/s MP3:
//   LoadToFirstMix   - from the bytes to the first mixed samples, with and
//                      without a LAME tag; the ratio to mpg123_scan alone.
//   OfflinePlayback  - decode, resample, mix and a 60 Hz spectrum of the whole
//                      track; the ratio to a bare libmpg123 decode.
//   LoadedMemory     - heap held by a loaded sound beyond its byte count.
//   SilentOutputCpu  - CPU used while the track plays in real time through the
//                      silent output, as a percentage of one core.
#include "sound.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The two files are read on first use and kept for the life of the process, indexed by the flag
// (false 0, true 1), so disk reading stays outside the timed spans and later runs reuse the same
// bytes. A file that can't be read leaves its vector empty, which callers must check before
// measuring.
const std::vector<char>& trackBytes(bool tagged) {
    static std::vector<char> cache[2];
    std::vector<char>& bytes = cache[tagged];
    if (bytes.empty()) {
        std::string path = std::string(TESSRA_BENCH_FIXTURES) +
                           (tagged ? "/bench_4min_192k.mp3" : "/bench_4min_192k_notag.mp3");
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    return bytes;
}

// Read cursor over bytes it doesn't own: the vector must outlive every handle opened on the
// stream. Both callbacks keep pos between 0 and the size, which the subtraction in streamRead
// relies on.
struct MemoryStream {
    const std::vector<char>* bytes;
    size_t pos = 0;
};

// Copies at most what is left and reports that count; 0 tells libmpg123 the data has ended. With
// 1000 bytes, pos 900 and a request for 300, it copies 100 and moves pos to 1000, and the next
// call returns 0.
mpg123_ssize_t streamRead(void* handle, void* out, size_t count) {
    MemoryStream* s = static_cast<MemoryStream*>(handle);
    size_t left = s->bytes->size() - s->pos;
    if (count > left) count = left;
    memcpy(out, s->bytes->data() + s->pos, count);
    s->pos += count;
    return (mpg123_ssize_t)count;
}

// Follows lseek: returns the new absolute position, or -1 with pos unchanged when the target lies
// outside the data. The end itself is allowed. For 1000 bytes, SEEK_END with -128 lands on 872.
off_t streamSeek(void* handle, off_t offset, int whence) {
    MemoryStream* s = static_cast<MemoryStream*>(handle);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (off_t)s->pos : (off_t)s->bytes->size();
    if (base + offset < 0 || base + offset > (off_t)s->bytes->size()) return -1;
    s->pos = (size_t)(base + offset);
    return (off_t)s->pos;
}

// A bare libmpg123 handle over the bytes, as the library itself would open it.
mpg123_handle* openBare(MemoryStream* stream) {
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0.0);
    // The reader has to be replaced before the handle is opened. No cleanup callback is given
    // because the stream belongs to the caller, as a local that outlives the handle.
    mpg123_replace_reader_handle(handle, streamRead, streamSeek, nullptr);
    mpg123_open_handle(handle, stream);
    return handle;
}

// Times opening plus a scan of the whole track, leaving out the handle's deletion. LoadToFirstMix
// sets its own load time against this.
double bareScanSeconds(const std::vector<char>& bytes) {
    MemoryStream stream{&bytes};
    auto start = Clock::now();
    mpg123_handle* handle = openBare(&stream);
    mpg123_scan(handle);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    mpg123_delete(handle);
    return seconds;
}

double bareDecodeSeconds(const std::vector<char>& bytes) {
    MemoryStream stream{&bytes};
    // Room for eight stereo MP3 frames of 1152 samples, 18432 floats. Being static and set up
    // before the clock starts, it adds no allocation to the measured time.
    static std::vector<float> buffer(1152 * 2 * 8);
    auto start = Clock::now();
    mpg123_handle* handle = openBare(&stream);
    size_t done = 0;
    int result = MPG123_OK;
    // MPG123_NEW_FORMAT only announces the output format, normally on the first read, so decoding
    // goes on past it. The end of the track or an error ends the loop.
    while (result == MPG123_OK || result == MPG123_NEW_FORMAT)
        result = mpg123_read(handle, buffer.data(), buffer.size() * sizeof(float), &done);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    mpg123_delete(handle);
    return seconds;
}

// A system that mixes only when sndSystemRender is called, with a spectrum DSP on its master group
// so that the whole mix passes through it. The format is set before the init, and the DSP is
// created after it.
struct Offline {
    SndSystem* system = nullptr;
    SndDsp* fft = nullptr;
    explicit Offline(int rate = 48000) {
        sndSystemCreate(&system);
        sndSystemSetOfflineFormat(system, rate, 2);
        sndSystemInit(system, 512, SND_INIT_OFFLINE);
        SndChannelGroup* master = nullptr;
        sndSystemCreateDsp(system, SND_DSP_FFT, &fft);
        sndSystemGetMasterGroup(system, &master);
        sndGroupAddDsp(master, 0, fft);
    }
    ~Offline() {
        sndSystemClose(system);
        sndSystemRelease(system);
    }
};

void LoadToFirstMix(benchmark::State& state) {
    mpg123_init();
    bool tagged = state.range(0) == 1;
    const std::vector<char>& bytes = trackBytes(tagged);
    if (bytes.empty()) return state.SkipWithError("benchmark MP3 missing");
    Offline offline;
    std::vector<float> out(2 * 512);
    double oursTotal = 0, scanTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        SndSound* sound = nullptr;
        SndChannel channel = 0;
        sndSoundCreateFromMemory(offline.system, bytes.data(), bytes.size(), &sound);
        sndSystemPlaySound(offline.system, sound, nullptr, false, &channel);
        // The first blocks may be pure silence, so rendering repeats until some sample is
        // non-zero; the time to decode and mix that silence counts too.
        bool heard = false;
        while (!heard) {
            sndSystemRender(offline.system, out.data(), 512);
            for (float s : out) heard |= s != 0.0f;
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        sndSoundRelease(sound);
        oursTotal += seconds;
        // The bare scan runs in the same iteration, after our time is taken, so both totals cover
        // the same number of runs and their quotient is the ratio of the means: 30 ms against 20
        // ms gives 1.5.
        scanTotal += bareScanSeconds(bytes);
    }
    state.counters["ms"] = oursTotal / (double)state.iterations() * 1000.0;
    state.counters["mpg123_scan_ms"] = scanTotal / (double)state.iterations() * 1000.0;
    state.counters["ratio_to_scan"] = oursTotal / scanTotal;
}
BENCHMARK(LoadToFirstMix)->Arg(1)->Arg(0)->ArgNames({"lame_tag"})->UseManualTime()->Unit(benchmark::kMillisecond);

// Arguments: the output rate (48000 resamples the 44.1 kHz track, 44100 does
// not) and whether the spectrum is read at 60 Hz of audio time.
void OfflinePlayback(benchmark::State& state) {
    mpg123_init();
    const std::vector<char>& bytes = trackBytes(true);
    if (bytes.empty()) return state.SkipWithError("benchmark MP3 missing");
    int rate = (int)state.range(0);
    bool spectrum = state.range(1) != 0;
    double oursTotal = 0, bareTotal = 0;
    // One block is a sixtieth of a second in stereo: 800 frames (1600 floats) at 48000, 735 frames
    // (1470 floats) at 44100. One spectrum read per block therefore makes 60 per second of audio.
    std::vector<float> out(2 * (size_t)(rate / 60));
    for (auto _ : state) {
        Offline offline(rate);
        SndSound* sound = nullptr;
        SndChannel channel = 0;
        sndSoundCreateFromMemory(offline.system, bytes.data(), bytes.size(), &sound);
        // The clock starts after loading, so only playing the track is timed here.
        auto start = Clock::now();
        sndSystemPlaySound(offline.system, sound, nullptr, false, &channel);
        bool playing = true;
        while (playing) {
            sndSystemRender(offline.system, out.data(), rate / 60);
            // Without the spectrum argument only this read is skipped; the DSP stays attached to
            // the master group in both cases.
            if (spectrum) {
                void* data = nullptr;
                sndDspGetParameterData(offline.fft, SND_FFT_SPECTRUM_DATA, &data);
                benchmark::DoNotOptimize(data);
            }
            sndChannelIsPlaying(channel, &playing);
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        oursTotal += seconds;
        bareTotal += bareDecodeSeconds(bytes);
    }
    state.counters["bare_decode_ms"] = bareTotal / (double)state.iterations() * 1000.0;
    state.counters["ratio_to_bare_decode"] = oursTotal / bareTotal;
}
BENCHMARK(OfflinePlayback)
    ->Args({48000, 1})
    ->Args({48000, 0})
    ->Args({44100, 1})
    ->Args({44100, 0})
    ->ArgNames({"rate", "spectrum"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// libmpg123 left to itself: its own file reader and its default 16-bit output.
void Mpg123DefaultDecode(benchmark::State& state) {
    mpg123_init();
    std::string path = std::string(TESSRA_BENCH_FIXTURES) + "/bench_4min_192k.mp3";
    // Counted in shorts to match the 16-bit default output. With no manual time set, this
    // benchmark's figure includes making, opening and deleting the handle as well as the file
    // reads.
    std::vector<short> buffer(1152 * 2 * 8);
    for (auto _ : state) {
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET, 0.0);
        mpg123_open(handle, path.c_str());
        size_t done = 0;
        int result = MPG123_OK;
        while (result == MPG123_OK || result == MPG123_NEW_FORMAT)
            result = mpg123_read(handle, buffer.data(), buffer.size() * sizeof(short), &done);
        mpg123_delete(handle);
    }
}
BENCHMARK(Mpg123DefaultDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

// Heap in use: small blocks plus the large ones malloc maps directly.
size_t heapInUse() {
    // The fields of mallinfo2 are size_t, where the older mallinfo has int fields that wrap on
    // large heaps.
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void LoadedMemory(benchmark::State& state) {
    const std::vector<char>& bytes = trackBytes(true);
    if (bytes.empty()) return state.SkipWithError("benchmark MP3 missing");
    Offline offline;
    double extra = 0;
    for (auto _ : state) {
        malloc_trim(0);
        size_t before = heapInUse();
        SndSound* sound = nullptr;
        sndSoundCreateFromMemory(offline.system, bytes.data(), bytes.size(), &sound);
        size_t after = heapInUse();
        // Converted to double before subtracting, since unsigned values would wrap if the heap
        // grew by less than the file's size. Growth of 5,800,000 bytes for a 5,760,000-byte file
        // gives 40,000. The last iteration's figure is the one reported.
        extra = (double)after - (double)before - (double)bytes.size();
        sndSoundRelease(sound);
    }
    state.counters["file_bytes"] = (double)bytes.size();
    state.counters["held_beyond_file_bytes"] = extra;
}
BENCHMARK(LoadedMemory)->Iterations(3);

// User plus system time of the whole process, so work done on the library's own threads is
// included, not just the caller's.
double cpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

void SilentOutputCpu(benchmark::State& state) {
    const std::vector<char>& bytes = trackBytes(true);
    if (bytes.empty()) return state.SkipWithError("benchmark MP3 missing");
    for (auto _ : state) {
        SndSystem* system = nullptr;
        sndSystemCreate(&system);
        sndSystemInit(system, 512, SND_INIT_SILENT_OUTPUT);
        SndSound* sound = nullptr;
        SndChannel channel = 0;
        sndSoundCreateFromMemory(system, bytes.data(), bytes.size(), &sound);
        sndSystemPlaySound(system, sound, nullptr, false, &channel);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settle
        double cpuStart = cpuSeconds();
        auto wallStart = Clock::now();
        // This thread sleeps through the window, so the CPU time counted is nearly all playback.
        // Ten seconds after the settling time is well within the four-minute track, so it doesn't
        // end during the measurement.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        double cpu = cpuSeconds() - cpuStart;
        double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        state.SetIterationTime(wall);
        // 0.05 s of CPU over 10 s of wall time gives 0.5. Several busy threads could take it past
        // 100.
        state.counters["cpu_percent_of_one_core"] = cpu / wall * 100.0;
        sndSoundRelease(sound);
        sndSystemClose(system);
        sndSystemRelease(system);
    }
}
BENCHMARK(SilentOutputCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
