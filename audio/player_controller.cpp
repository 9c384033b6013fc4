// The player controller: the intents, the once-per-iteration update, and the
// life cycle of the player's context (player_context.h).
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <malloc.h>
#include <sys/stat.h>

#include "audio/cover_cache.h"
#include "audio/duration_probe.h"
#include "audio/embedded_tracks.h"
#include "audio/next_track.h"
#include "audio/path_adding.h"
#include "audio/playback.h"
#include "audio/playlist_file.h"
#include "audio/player_context.h"
#include "audio/player_intents.h"
#include "audio/track_list.h"
#include "base/message_log.h"

namespace {

// The current player, made by playerCreate. Tests make a fresh one each.
std::unique_ptr<PlayerController> gPlayer;

// Measurements the worker may hold at once: enough that both threads stay
// busy between two updates (a frame apart while the list fills), and under
// the queue's capacity. An open to play goes before them.
constexpr size_t kMeasuringAtOnce = 48;
// After this many lengths and tags have been read, the end of the reading
// hands the memory its jobs freed back to the system (see playerUpdate).
constexpr size_t kTrimAfterMeasured = 1000;
// Rows an update lists at most, give or take one post of an add (256): a
// few milliseconds of the program thread.
constexpr size_t kRowsListedPerUpdate = 512;
// Jobs the worker queues before it refuses more.
constexpr size_t kWorkerQueueCapacity = 64;
// How long destroy waits for work in progress (a file on a stalled mount).
constexpr std::chrono::milliseconds kWorkerStopGrace{1000};
// How long destroy waits for an output still starting (SDL waiting on a
// session bus that does not answer) before it leaves without it.
constexpr double kOutputStopGraceSeconds = 0.2;
// The shortest time playerSecondsUntilDue() reports while a track plays:
// about one mixer period.
constexpr double kShortestWaitSeconds = 0.005;

unsigned outputFlagsFor(PlayerOutput output) {
    switch (output) {
    case PlayerOutput::Silent: return SND_INIT_SILENT_OUTPUT;
    case PlayerOutput::Offline: return SND_INIT_OFFLINE;
    case PlayerOutput::Device: break;
    }
    return SND_INIT_NORMAL;
}

// Reads where the channel of the last play stands. A stopped channel answers
// nothing and reads 0.
void readPlayback(PlayerController& c) {
    PlayerState& player = c.state;
    const AudioEngine& engine = c.engine;
    if (!engine.channel || !engine.sound) return;
    uint32_t positionMs = 0;
    uint32_t lengthMs = 0;
    bool paused = false;
    if (sndChannelGetPositionMs(engine.channel, &positionMs) != SND_OK) positionMs = 0;
    if (sndSoundGetLengthMs(engine.sound, &lengthMs) != SND_OK) lengthMs = 0;
    if (!player.isPlaying || sndChannelGetPaused(engine.channel, &paused) != SND_OK) paused = false;
    if (positionMs != player.positionMs || lengthMs != player.lengthMs || paused != player.paused) playerChanged(c);
    player.positionMs = positionMs;
    player.lengthMs = lengthMs;
    player.paused = paused;
}

void readSpectrumLevels(PlayerController& c) {
    PlayerState& player = c.state;
    float levels[kSpectrumBarCount];
    std::memcpy(levels, player.spectrumLevels, sizeof levels);
    readSpectrum(c.engine, levels);
    if (std::memcmp(levels, player.spectrumLevels, sizeof levels) != 0) {
        std::memcpy(player.spectrumLevels, levels, sizeof levels);
        playerChanged(c);
    }
}

// The worker's part of adding a row: its length and its tags, with an
// embedded cover written to the cover folder. Runs on a worker thread.
DurationMeasured measureAndReadTags(SndSystem* system, const std::string& coverDir, const std::string& path,
                                    uint64_t key) {
    DurationMeasured measured;
    measured.rowKey = key;
    measured.text = probeLengthMs(system, path, measured.lengthMs) ? formatDuration(measured.lengthMs) : "--:--";
    measured.tags = readTrackTags(path);
    if (!measured.tags.cover.empty()) measured.coverPath = storeCover(coverDir, measured.tags.cover);
    measured.tags.cover.clear();
    measured.tags.cover.shrink_to_fit();
    return measured;
}

// Takes in a row's length and tags. The title changes only when the file
// has a title tag, so an untagged file keeps the name it was listed with.
void applyMeasured(TrackRecord& row, DurationMeasured& measured) {
    row.durationText = std::move(measured.text);
    row.durationPending = false;
    row.lengthMs = measured.lengthMs;
    TrackTags& tags = measured.tags;
    if (!tags.title.empty()) row.title = rowTitleOf(row.id, tags.title, tags.artist);
    row.tagTitle = std::move(tags.title);
    row.artist = std::move(tags.artist);
    row.album = std::move(tags.album);
    row.trackNumber = tags.trackNumber;
    row.year = tags.year;
    row.replayGain = tags.replayGain;
    row.coverPath = std::move(measured.coverPath);
}

// Hands rows still to measure to the worker, a few at a time.
void measureWaitingRows(PlayerController& c) {
    while (c.measuring < kMeasuringAtOnce && !c.toMeasure.empty()) {
        const uint64_t key = c.toMeasure.front();
        const TrackRecord* row = findRow(c, key);
        if (row == nullptr || !row->durationPending) {
            c.toMeasure.pop_front();  // removed since, or measured another way
            continue;
        }
        SndSystem* system = c.probeSystem;
        auto mailbox = c.mailbox;
        auto wake = c.wake;
        const std::string path = row->id;
        const std::string coverDir = c.coverDir;
        if (!submitToWorker(c.worker, [system, coverDir, path, key, mailbox, wake] {
                mailbox->post(measureAndReadTags(system, coverDir, path, key));
                if (wake) wake();
            }))
            return;  // the worker is full: tried again at the next update
        c.toMeasure.pop_front();
        ++c.measuring;
    }
}

// Looks on the worker for the files of rows [first, end) that have gone
// since they were remembered: deleted, a file where a folder was, a link to
// nothing, a folder no longer mounted. A file that cannot be checked for
// another reason (no permission, say) stays: playing it says what is wrong.
void checkRememberedFiles(PlayerController& c, size_t first) {
    RememberedFilesGone rows;
    for (size_t i = first; i < c.state.tracks.size(); ++i) {
        rows.rowKeys.push_back(c.state.tracks[i].key);
        rows.paths.push_back(c.state.tracks[i].id);
    }
    if (rows.rowKeys.empty()) return;
    auto mailbox = c.mailbox;
    auto wake = c.wake;
    const bool queued = submitToWorker(c.worker, [rows = std::move(rows), mailbox, wake]() mutable {
        RememberedFilesGone gone;
        for (size_t i = 0; i < rows.paths.size(); ++i) {
            struct stat info {};
            if (stat(rows.paths[i].c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) continue;
            gone.rowKeys.push_back(rows.rowKeys[i]);
            gone.paths.push_back(std::move(rows.paths[i]));
        }
        if (gone.rowKeys.empty()) return;
        mailbox->post(std::move(gone));
        if (wake) wake();
    });
    if (!queued) logMessage("Remembered files could not be checked; a file that has gone stays listed.");
}

void applyFilesGone(PlayerController& c, const RememberedFilesGone& gone) {
    std::vector<uint64_t> keys;
    for (size_t i = 0; i < gone.rowKeys.size(); ++i) {
        if (findRow(c, gone.rowKeys[i]) == nullptr) continue;  // removed meanwhile
        logMessage("Remembered file is gone: " + gone.paths[i]);
        keys.push_back(gone.rowKeys[i]);
    }
    removeRowsWithKeys(c, keys);
}

void takeOutput(PlayerController& c, const EngineStart& start) {
    if (c.outputStarter.joinable()) c.outputStarter.join();
    adoptAudioEngine(c.engine, start);
    c.output = OutputState::Started;
    if (c.playWhenStarted) {
        c.playWhenStarted = false;
        playSelected(c, {c.startAtMs, c.startPaused});
    }
}

void applyMessage(PlayerController& c, PlayerMessage& message) {
    if (auto* started = std::get_if<OutputStarted>(&message)) {
        takeOutput(c, started->start);
    } else if (auto* opened = std::get_if<SoundOpened>(&message)) {
        finishOpening(c, *opened);
    } else if (auto* measured = std::get_if<DurationMeasured>(&message)) {
        if (c.measuring > 0) --c.measuring;
        ++c.measuredSinceTrim;
        const int32_t row = rowIndexOfKey(c, measured->rowKey);
        if (row >= 0) {
            applyMeasured(c.state.tracks[static_cast<size_t>(row)], *measured);
            rowTextChanged(c, row);  // the filter finds it by its tags from now on
        }
    } else if (auto* found = std::get_if<RowsFound>(&message)) {
        c.rowsHeldOver.push_back(std::move(*found));
    } else if (auto* saved = std::get_if<PlaylistSaved>(&message)) {
        applyPlaylistSaved(c, *saved);
    } else if (auto* gone = std::get_if<RememberedFilesGone>(&message)) {
        applyFilesGone(c, *gone);
    } else if (auto* next = std::get_if<NextOpened>(&message)) {
        finishNextOpening(c, *next);
    }
}

// Lists the rows adds found, in the order found, up to about
// kRowsListedPerUpdate of them; true when it listed any.
bool listHeldOverRows(PlayerController& c) {
    size_t listed = 0;
    bool any = false;
    while (!c.rowsHeldOver.empty() && listed < kRowsListedPerUpdate) {
        RowsFound found = std::move(c.rowsHeldOver.front());
        c.rowsHeldOver.pop_front();
        listed += found.rows.size();
        applyRowsFound(c, found);
        any = true;
    }
    return any;
}

// Applies what the worker and the output starter finished; true when there was any.
bool applyMessages(PlayerController& c) {
    std::vector<PlayerMessage> messages = c.mailbox->take();
    for (PlayerMessage& message : messages) applyMessage(c, message);
    const bool listed = listHeldOverRows(c);
    return !messages.empty() || listed;
}

// True for a track that plays or is paused, on a channel that answers: the
// one the pause control acts on. `paused` says which of the two.
bool trackIsPausable(const PlayerController& c, bool& paused) {
    paused = false;
    return c.state.isPlaying && channelIsPlaying(c.engine.channel) &&
           sndChannelGetPaused(c.engine.channel, &paused) == SND_OK;
}

// After an intent: the picture is out of date, and what the intent changed
// about pausing is read now rather than at the next update.
void intentDone(PlayerController& c) {
    bool paused = false;
    c.state.paused = trackIsPausable(c, paused) && paused;
    // What plays after this track may have changed with it.
    refreshNextTrack(c);
    playerChanged(c);
}

// Room for `more` rows at once, growing by at least double so that adding a
// row at a time stays cheap.
void makeRoomForRows(std::vector<TrackRecord>& rows, size_t more) {
    const size_t needed = rows.size() + more;
    if (needed > rows.capacity()) rows.reserve(std::max(needed, 2 * rows.capacity()));
}

// Puts the rows in the remembered order when it is a permutation of them all.
void restoreListOrder(PlayerController& c, const PlayerRestore& restore) {
    const size_t count = c.state.tracks.size();
    if (restore.sort.field == TrackSortField::AsAdded || restore.shownOrder.size() != count) return;
    std::vector<bool> seen(count, false);
    std::vector<int32_t> order;
    order.reserve(count);
    for (const uint32_t place : restore.shownOrder) {
        if (place >= count || seen[place]) return;
        seen[place] = true;
        order.push_back(static_cast<int32_t>(place));
    }
    c.state.sort = restore.sort;
    applyListOrder(c, order);
}

void releaseUnreadMessages(PlayerController& c) {
    for (PlayerMessage& message : c.mailbox->take()) {
        if (auto* opened = std::get_if<SoundOpened>(&message)) sndSoundRelease(opened->sound);
        if (auto* next = std::get_if<NextOpened>(&message)) sndSoundRelease(next->sound);
        if (auto* started = std::get_if<OutputStarted>(&message)) sndSystemRelease(started->start.system);
    }
}

}  // namespace

// ---- The view ------------------------------------------------------------------------

PlayerController& playerController() { return *gPlayer; }

const PlayerState& playerState() { return gPlayer->state; }

const std::string& chosenRowId(const PlayerState& player) {
    static const std::string kNone;
    if (player.currentIndex < 0 || player.currentIndex >= static_cast<int32_t>(player.tracks.size())) return kNone;
    return player.tracks[static_cast<size_t>(player.currentIndex)].id;
}

int32_t shownRowCount(const PlayerState& player) {
    return static_cast<int32_t>(player.filterText.empty() ? player.tracks.size() : player.filteredRows.size());
}

int32_t shownRowAt(const PlayerState& player, int32_t i) {
    return player.filterText.empty() ? i : player.filteredRows[static_cast<size_t>(i)];
}

bool chosenRowIsAdded(const PlayerState& player) {
    // A sorted list may have a built-in row anywhere: the row says.
    return player.currentIndex >= 0 && player.currentIndex < static_cast<int32_t>(player.tracks.size()) &&
           !player.tracks[static_cast<size_t>(player.currentIndex)].builtIn;
}

std::string nowPlayingTitle(const PlayerState& player) {
    if (!player.isPlaying) return "No Track Loaded";
    const TrackRecord& row = player.tracks[static_cast<size_t>(player.currentIndex)];
    if (row.builtIn) return row.id;
    // The row's own title when its tags gave it one, or a playlist did (its
    // #EXTINF or PLS title); else the file's stem.
    if (!row.tagTitle.empty() || row.title != trackDisplayName(row.id)) return row.title;
    return pathStem(row.id);
}

LoopMode loopModeOf(const PlayerState& player) {
    if (player.repeat) return LoopMode::Track;
    return player.repeatAll ? LoopMode::Playlist : LoopMode::None;
}

float volumeStep(float volume, bool up) {
    const int step = up ? kVolumeStepPercent : -kVolumeStepPercent;
    return (std::round(volume * 100.0f) + static_cast<float>(step)) / 100.0f;
}

// ---- Life cycle ----------------------------------------------------------------------

void playerCreate(const PlayerOptions& options) {
    if (gPlayer) playerDestroy();
    gPlayer = std::make_unique<PlayerController>();
    PlayerController& c = *gPlayer;
    for (const TrackEntry& track : kBuiltInTracks) {
        TrackRecord row;
        row.id = track.title;
        row.title = track.title;
        row.durationText = track.durationText;
        row.builtIn = true;
        row.key = c.nextRowKey++;
        c.state.tracks.push_back(std::move(row));
    }
    noteRowsAppended(c, 0);
    c.random.seed(options.shuffleSeed != 0
                      ? options.shuffleSeed
                      : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    c.wake = options.wake;
    c.coverDir = coverCacheDir();
    c.outputFlags = outputFlagsFor(options.output);
    // Lengths are measured on an output-less system of the worker's own, so
    // they need not wait for the device.
    if (sndSystemCreate(&c.probeSystem) != SND_OK || sndSystemInit(c.probeSystem, 1, SND_INIT_OFFLINE) != SND_OK) {
        sndSystemRelease(c.probeSystem);
        c.probeSystem = nullptr;
    }
    startWorker(c.worker, options.workerThreads, kWorkerQueueCapacity);
    if (options.workerThreads == 0) {
        takeOutput(c, startAudioEngine(c.outputFlags));
        return;
    }
    // Opening a device may wait on a sound server, or on the session bus
    // that SDL asks first: never on the program thread.
    const unsigned flags = c.outputFlags;
    auto mailbox = c.mailbox;
    auto wake = c.wake;
    c.outputStarter = std::thread([flags, mailbox, wake] {
        mailbox->post(OutputStarted{startAudioEngine(flags)});
        if (wake) wake();
    });
}

bool playerAwaitOutput(double seconds) {
    PlayerController& c = *gPlayer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (c.output == OutputState::Starting) {
        if (c.mailbox->empty()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (applyMessages(c)) playerChanged(c);
    }
    return true;
}

void playerDestroy() {
    if (!gPlayer) return;
    PlayerController& c = *gPlayer;
    // A folder still being walked stops at its next file.
    if (c.addCancel) c.addCancel->store(true);
    const bool workerLeft = stopWorker(c.worker, kWorkerStopGrace);
    // Nothing starts playing on the way out: an open still in flight, or a
    // play waiting for the output, is forgotten.
    c.playWhenStarted = false;
    ++c.openGeneration;
    c.state.opening = false;
    if (c.output == OutputState::Starting) playerAwaitOutput(kOutputStopGraceSeconds);
    if (c.outputStarter.joinable()) {
        // Still waiting on the device: left to end with the process.
        c.outputStarter.detach();
        logMessage("The sound output did not start; closing without it.");
    }
    releaseUnreadMessages(c);
    shutdownAudioEngine(c.engine);
    // A job left running may still hold the measuring system; it then finds
    // its handle gone, which the library reports instead of crashing.
    sndSystemRelease(c.probeSystem);
    if (!workerLeft) logMessage("A file being read did not answer; closing without it.");
    gPlayer.reset();
}

void playerRestore(const PlayerRestore& restore) {
    PlayerController& c = *gPlayer;
    PlayerState& player = c.state;
    makeRoomForRows(player.tracks, restore.trackPaths.size());
    const size_t firstRestored = player.tracks.size();
    for (const std::string& path : restore.trackPaths) addTrack(c, path);
    // Before their lengths are measured: the check is a stat per file.
    checkRememberedFiles(c, firstRestored);
    player.volume = std::isnan(restore.volume) ? 0.5f : std::clamp(restore.volume, 0.0f, 1.0f);
    player.muted = restore.muted;
    player.repeat = restore.repeat;
    player.repeatAll = restore.repeatAll;
    player.shuffle = restore.shuffle;
    player.replayGain = restore.replayGain;
    player.replayGain.preampDb = replayGainSettingDb(restore.replayGain.preampDb);
    player.replayGain.untaggedDb = replayGainSettingDb(restore.replayGain.untaggedDb);
    player.playOn = restore.playOn;
    player.resumeAtStart = restore.resumeAtStart;
    restoreListOrder(c, restore);
    setListFilter(c, restore.filterText);
    measureWaitingRows(c);
    playerChanged(c);
}

// ---- Once per loop iteration ---------------------------------------------------------

void playerUpdate() {
    PlayerController& c = *gPlayer;
    if (applyMessages(c)) playerChanged(c);
    // A join the mixer made since the last update, before the watch looks:
    // the sound never stopped.
    if (takeOverIfJoined(c)) {
        playerChanged(c);
        readPlayback(c);
    }
    const bool playing = channelIsPlaying(c.engine.channel);
    if (playing != c.watch.wasPlaying) playerChanged(c);
    notePlayState(c.watch, playing);

    readPlayback(c);
    // Only a track that is playing can finish, and only once its channel has
    // stopped advancing. A stopped channel reads 0, and a sound shorter than
    // a millisecond has a length of 0: without both checks either would be
    // taken for an end in every update, stopping (or, with Repeat, seeking
    // and restarting the decoder) again each time.
    if (c.state.isPlaying && c.state.positionMs >= c.state.lengthMs && !channelIsPlaying(c.engine.channel)) {
        // The next track may have taken over since the look above.
        if (!takeOverIfJoined(c)) onTrackFinished(c);
        playerChanged(c);
        readPlayback(c);
    }
    refreshNextTrack(c);
    if (c.spectrumShown) readSpectrumLevels(c);
    // An add goes to the worker before more lengths to measure fill its queue.
    startWaitingAdd(c);
    measureWaitingRows(c);
    c.state.rowsToMeasure = c.toMeasure.size() + c.measuring;
    // Reading thousands of files leaves the allocator holding the pages its
    // jobs used and freed, spread over the worker threads' arenas; a player
    // kept open all day should not keep them. Handed back on the worker.
    if (c.state.rowsToMeasure == 0 && !c.state.adding.running && c.measuredSinceTrim >= kTrimAfterMeasured) {
        c.measuredSinceTrim = 0;
        submitToWorker(c.worker, [] { malloc_trim(0); });
    }
}

void playerSetSpectrumShown(bool shown) {
    PlayerController& c = *gPlayer;
    if (shown && !c.spectrumShown) readSpectrumLevels(c);
    c.spectrumShown = shown;
}

bool playerNeedsFrames() { return audioNeedsFrames(gPlayer->engine); }

double playerSecondsUntilDue() {
    PlayerController& c = *gPlayer;
    if (channelIsPlaying(c.engine.channel) != c.watch.wasPlaying || !c.mailbox->empty() || !c.rowsHeldOver.empty())
        return 0.0;
    // Rows wait to be measured only while the worker was full; it wakes the
    // loop as it answers.
    if (!c.toMeasure.empty() && c.measuring < kMeasuringAtOnce) return 0.0;
    if (addIsWaitingToStart(c)) return 0.0;
    bool paused = true;
    if (!c.state.isPlaying || sndChannelGetPaused(c.engine.channel, &paused) != SND_OK || paused)
        return std::numeric_limits<double>::infinity();
    // A pass reads at least a millisecond below its length until it parks (a
    // parked one is due through the watch above); a looping one never ends,
    // but waking at its length costs nothing and keeps the loop simple. The
    // floor keeps a loop of a sound shorter than that (length 0) from being
    // due in every iteration.
    const uint32_t left = c.state.lengthMs > c.state.positionMs ? c.state.lengthMs - c.state.positionMs : 0;
    const double untilEnd = std::max(static_cast<double>(left) / 1000.0, kShortestWaitSeconds);
    return std::min(untilEnd, std::max(secondsUntilNextTrackDue(c), kShortestWaitSeconds));
}

uint64_t playerRevision() { return gPlayer->revision; }

// ---- Intents -------------------------------------------------------------------------

void playerChooseRow(int32_t row) {
    PlayerController& c = *gPlayer;
    chooseRow(c, row);
    intentDone(c);
}

void playerPlayRow(int32_t row) {
    PlayerController& c = *gPlayer;
    // Not a row: nothing to play (playSelected would play the row chosen before).
    if (row < 0 || row >= static_cast<int32_t>(c.state.tracks.size())) return;
    chooseRow(c, row);
    playSelected(c);
    intentDone(c);
}

void playerPlay() {
    PlayerController& c = *gPlayer;
    logMessage("Play button clicked.");
    playSelected(c);
    intentDone(c);
}

void playerPlayChosenRow() {
    const int32_t row = gPlayer->state.currentIndex;
    if (row >= 0) playerPlayRow(row);
    else playerPlay();
}

void playerTogglePause() {
    PlayerController& c = *gPlayer;
    togglePause(c.engine);
    intentDone(c);
}

void playerPlayPause() {
    // A track that plays or is paused is paused or resumed; a parked or
    // stopped one is started again, as the Play button would.
    bool paused = false;
    if (trackIsPausable(*gPlayer, paused)) {
        playerTogglePause();
        return;
    }
    playerPlay();
}

void playerResume() {
    bool paused = false;
    if (!trackIsPausable(*gPlayer, paused)) {
        playerPlay();
        return;
    }
    if (paused) playerTogglePause();
    else intentDone(*gPlayer);
}

void playerPause() {
    bool paused = false;
    if (trackIsPausable(*gPlayer, paused) && !paused) playerTogglePause();
    else intentDone(*gPlayer);
}

void playerStop() {
    PlayerController& c = *gPlayer;
    stopPlayback(c);
    intentDone(c);
}

void playerNext() {
    PlayerController& c = *gPlayer;
    nextTrack(c);
    intentDone(c);
}

void playerPrevious() {
    PlayerController& c = *gPlayer;
    previousTrack(c);
    intentDone(c);
}

void playerSeekMs(uint32_t ms) {
    PlayerController& c = *gPlayer;
    seekTo(c, ms);
    // Where it landed, until the next update reads the channel: a second
    // seek in the same iteration steps on from here, not from before.
    if (c.state.isPlaying) c.state.positionMs = std::min(ms, c.state.lengthMs);
    intentDone(c);
}

bool playerSeekBy(int64_t offsetMs, uint32_t* landedMs) {
    const PlayerState& player = gPlayer->state;
    if (!player.isPlaying || player.lengthMs == 0) return false;
    const int64_t from = std::min<int64_t>(player.positionMs, player.lengthMs);
    // Saturating: a desktop may send any 64-bit offset.
    const int64_t to = offsetMs > 0 ? (offsetMs > player.lengthMs ? int64_t{player.lengthMs} : from + offsetMs)
                                    : (offsetMs < -from ? 0 : from + offsetMs);
    const auto target = static_cast<uint32_t>(std::clamp<int64_t>(to, 0, player.lengthMs));
    playerSeekMs(target);
    if (landedMs != nullptr) *landedMs = target;
    return true;
}

void playerSetVolume(float volume) {
    PlayerController& c = *gPlayer;
    // NaN (a typed "nan") counts as silence rather than reaching the mixer.
    c.state.volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    setVolume(c.engine, c.state.volume);
    intentDone(c);
}

void playerStepVolume(bool up) { playerSetVolume(volumeStep(gPlayer->state.volume, up)); }

void playerToggleMute() {
    PlayerController& c = *gPlayer;
    c.state.muted = !c.state.muted;
    applyMute(c.engine, c.state.muted);
    intentDone(c);
}

void playerToggleRepeat() {
    PlayerController& c = *gPlayer;
    toggleRepeat(c);
    intentDone(c);
}

void playerToggleRepeatAll() {
    PlayerController& c = *gPlayer;
    toggleRepeatAll(c);
    intentDone(c);
}

void playerSetLoopMode(LoopMode mode) {
    PlayerController& c = *gPlayer;
    const bool repeat = mode == LoopMode::Track;
    // Repeat wins over Repeat All, so for Track Repeat All may stay as it is.
    const bool repeatAll = mode == LoopMode::Track ? c.state.repeatAll : mode == LoopMode::Playlist;
    if (c.state.repeat != repeat) toggleRepeat(c);
    if (c.state.repeatAll != repeatAll) toggleRepeatAll(c);
    intentDone(c);
}

void playerAddFiles(const std::vector<std::string>& paths) {
    PlayerController& c = *gPlayer;
    makeRoomForRows(c.state.tracks, paths.size());
    const uint64_t addId = c.nextAddId++;
    size_t listed = 0;
    for (const std::string& path : paths) {
        if (pathListedBefore(c, path, addId)) ++listed;
        else addTrack(c, path, addId);
    }
    if (listed > 0) logMessage(addedWithListedText(paths.size() - listed, listed));
    measureWaitingRows(c);
    intentDone(c);
}

void playerOpenFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // A playlist is read on the worker, like any add of one.
    if (std::any_of(paths.begin(), paths.end(), isPlaylistPath)) {
        playerAddPaths(paths, true);
        return;
    }
    playerAddFiles(paths);
    // The first file's row, new or listed before.
    PlayerController& c = *gPlayer;
    const int32_t row = firstRowOfPath(c, paths.front());
    if (row < 0) return;
    playFoundRow(c, row);
    intentDone(c);
}

void playerRemoveChosenRow() {
    PlayerController& c = *gPlayer;
    removeSelectedAddedTrack(c);
    intentDone(c);
}

void playerAddPaths(const std::vector<std::string>& paths, bool playFirst) {
    PlayerController& c = *gPlayer;
    if (paths.empty()) return;
    c.addsWaiting.push_back(PathAdd{c.nextAddId++, paths, playFirst});
    c.state.adding.running = true;
    startWaitingAdd(c);
    intentDone(c);
}

void playerCancelAdding() {
    PlayerController& c = *gPlayer;
    cancelAdding(c);
    intentDone(c);
}

bool playerFinishAdding(double seconds) {
    PlayerController& c = *gPlayer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (c.runningAddId != 0 || !c.addsWaiting.empty()) {
        startWaitingAdd(c);
        if (c.mailbox->empty() && c.rowsHeldOver.empty()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                cancelAdding(c, true);
                intentDone(c);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        applyMessages(c);
    }
    intentDone(c);
    return true;
}

void playerSavePlaylist(const std::string& path) {
    PlayerController& c = *gPlayer;
    savePlaylistOnWorker(c, path);
    intentDone(c);
}

void playerToggleShuffle() { playerSetShuffle(!gPlayer->state.shuffle); }

void playerSetShuffle(bool on) {
    PlayerController& c = *gPlayer;
    setShuffle(c, on);
    intentDone(c);
}

void playerTogglePlayOn() { playerSetPlayOn(!gPlayer->state.playOn); }

void playerSetPlayOn(bool on) {
    PlayerController& c = *gPlayer;
    setPlayOn(c, on);
    intentDone(c);
}

void playerToggleResumeAtStart() { playerSetResumeAtStart(!gPlayer->state.resumeAtStart); }

void playerSetResumeAtStart(bool on) {
    PlayerController& c = *gPlayer;
    setResumeAtStart(c, on);
    intentDone(c);
}

void playerResumeAt(const ResumePoint& point, const std::function<bool()>& recordTry) {
    PlayerController& c = *gPlayer;
    PlayerState& player = c.state;
    if (point.track.empty()) return;
    if (point.tried) {
        logMessage("Resume skipped: " + point.track + " did not start playing last time.");
        return;
    }
    const auto row = std::find_if(player.tracks.begin(), player.tracks.end(),
                                  [&point](const TrackRecord& t) { return t.id == point.track; });
    if (row == player.tracks.end()) {
        logMessage("Resume skipped: " + point.track + " is no longer in the list.");
        return;
    }
    chooseRow(c, static_cast<int32_t>(row - player.tracks.begin()));
    if (point.playing) {
        player.resumeTrying = true;
        if (recordTry && !recordTry()) {
            player.resumeTrying = false;
            logMessage("Resume skipped: the attempt could not be recorded in the settings.");
            intentDone(c);
            return;
        }
        logMessage("Resuming " + point.track + " at " + formatDuration(point.positionMs) + ".");
        playSelected(c, {point.positionMs, point.paused});
    }
    intentDone(c);
}

void playerSetFilter(const std::string& text) {
    PlayerController& c = *gPlayer;
    setListFilter(c, text);
    intentDone(c);
}

void playerSortRows(TrackSort sort) {
    PlayerController& c = *gPlayer;
    sortList(c, sort);
    intentDone(c);
}

bool playerMoveRow(int32_t from, int32_t to) {
    PlayerController& c = *gPlayer;
    const bool moved = moveListRow(c, from, to);
    if (moved) intentDone(c);
    return moved;
}
