// The player's one context: everything the player is, in one object, made by
// playerCreate() and gone with playerDestroy(), the way Dear ImGui keeps its
// state in one context. Private to audio/: the rest of the program reads
// player_view.h and calls player_intents.h.
//
// Threads and who owns what:
//   program thread - every field below, except where said. The intents, the
//                    rules and playerUpdate() run here.
//   worker threads - run the jobs the controller submits (measure a length
//                    and read the tags, open a file to play, walk a folder
//                    or read a playlist for an add, write a playlist, look
//                    for remembered files that have gone). A job
//                    gets copies of what it needs (a path, a row key, the
//                    system to open with) and posts
//                    its result to `mailbox`; it never touches the state.
//   output starter - one thread that starts the sound output (a device, or a
//                    sound server that may take long to answer) and posts
//                    the result to `mailbox`.
// The mailbox is shared with the jobs (shared_ptr), so a job still running at
// destroy posts into a mailbox that nobody reads, never into freed memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/play_state_watch.h"
#include "audio/track_tags.h"
#include "audio/player_intents.h"
#include "audio/player_view.h"
#include "base/worker.h"

// The output has started (or failed to): the starter's result.
struct OutputStarted {
    EngineStart start;
};
// An added file was opened to play (sound set) or could not be (sound null).
struct SoundOpened {
    uint64_t generation = 0;  // the open it answers; an older one is stale
    std::string path;
    SndSound* sound = nullptr;  // owned by the message until taken
    ReplayGainTags replayGain;  // read with the open: the row may not be measured yet
};
// A row's length was measured and its tags read.
struct DurationMeasured {
    uint64_t rowKey = 0;
    std::string text;
    uint32_t lengthMs = 0;   // 0 when it cannot be measured
    TrackTags tags;          // all empty when the file has none; cover moved out to coverPath
    std::string coverPath;   // the embedded cover written to the cover folder, "" when none
};
// A row an add found on the worker: a path given as it is, a file of a
// folder walked, or an entry of a playlist.
struct FoundRow {
    std::string path;
    std::string title;          // the playlist's title for it; "" for the file's stem
    std::string missingReason;  // not empty: the file is not there, and why
};
// Part of an add's rows, in the order asked for (see path_adding.h).
struct RowsFound {
    uint64_t addId = 0;
    std::vector<FoundRow> rows;
    size_t estimate = 0;                // how many rows the whole add will have, about; 0: no news
    std::vector<std::string> logLines;  // what the worker has to say (folders skipped, entries left out)
    bool finished = false;              // the add's last message
};
// A playlist was written (error empty) or could not be.
struct PlaylistSaved {
    std::string path;
    size_t entries = 0;
    std::string error;
};
// Rows put back from the settings whose files have gone since (checked on
// the worker at the start): their keys and paths, in list order.
struct RememberedFilesGone {
    std::vector<uint64_t> rowKeys;
    std::vector<std::string> paths;
};
// The row after the playing one was opened ahead (sound set) or could not
// be (sound null); see next_track.h.
struct NextOpened {
    uint64_t generation = 0;    // the open it answers; an older one is stale
    SndSound* sound = nullptr;  // owned by the message until taken
    ReplayGainTags replayGain;  // the file's loudness tags; none for a built-in track
};
using PlayerMessage = std::variant<OutputStarted, SoundOpened, DurationMeasured, RowsFound, PlaylistSaved,
                                   RememberedFilesGone, NextOpened>;

enum class OutputState { Starting, Started };

// Paths to add, as one intent asked.
struct PathAdd {
    uint64_t id = 0;
    std::vector<std::string> paths;
    bool playFirst = false;
};

// One shuffled pass over the rows, by key (shuffle.h).
struct ShufflePass {
    std::vector<uint64_t> order;  // row keys in the order this pass plays them; empty: no pass yet
    size_t played = 0;            // order[0..played) have played this pass; order[played-1] is the current one
    std::vector<uint64_t> upcoming;  // the pass after this one, drawn early to look ahead; empty: not yet
};

// The row that plays after the playing one, opened ahead (next_track.h).
struct NextTrack {
    uint64_t rowKey = 0;        // the row opened (or being opened) ahead; 0: none
    SndChannel follows = 0;     // the engine channel it was opened to follow
    uint64_t generation = 0;    // grows with every open and drop; an older answer is stale
    bool opening = false;       // its open is on the worker
    bool failed = false;        // it could not be opened: the end of the track takes the usual way
    ReplayGainTags replayGain;  // its loudness tags, once opened
};

struct PlayerController {
    PlayerState state;
    AudioEngine engine;
    PlayStateWatch watch;
    uint64_t revision = 0;       // grows whenever something the player shows may have changed
    bool spectrumShown = true;   // someone can see the spectrum (see playerSetSpectrumShown)
    uint64_t nextRowKey = 1;     // the key the next row gets

    // The list (track_list.h): where each key's row is, by key (keys are
    // given one after another from 1; -1 for a key whose row has gone),
    // rebuilt after rows were removed or moved (stale) at the next lookup;
    // the rank the next added row gets in the unsorted order; the filter's
    // folded words.
    std::vector<int32_t> rowIndexByKey;
    bool rowIndexStale = false;
    uint64_t nextUnsortedRank = 0;
    std::vector<std::string> filterWords;

    std::mt19937_64 random;      // the shuffle's, seeded by playerCreate
    ShufflePass shuffle;

    // The output.
    unsigned outputFlags = 0;          // SND_INIT_* as the options asked
    OutputState output = OutputState::Starting;
    bool playWhenStarted = false;      // a play came while the output was starting
    std::thread outputStarter;         // joinable while it runs or until joined

    // The ReplayGain values of the track on the engine's channel, so a
    // change of the settings can work its factor out again.
    ReplayGainTags playingGain;

    // Opening an added file to play: one at a time; a newer play, a stop or
    // another row makes the one in flight stale.
    uint64_t openGeneration = 0;
    std::string openingPath;           // the file the open in flight is for
    NextTrack next;                    // the row after the playing one, for a gapless join
    // Where the play in hand (open in flight, or waiting for the output)
    // starts, and whether it stays paused there; forgotten with the open.
    uint32_t startAtMs = 0;
    bool startPaused = false;

    // Measuring lengths: the keys of rows still to measure, oldest first, and
    // how many measurements the worker has in hand.
    std::deque<uint64_t> toMeasure;
    size_t measuring = 0;
    size_t measuredSinceTrim = 0;      // lengths taken in since freed memory was last handed back
    SndSystem* probeSystem = nullptr;  // offline, for measuring only; jobs use it, the program thread owns it
    std::string coverDir;              // immutable once made: where jobs write embedded covers ("" for none)

    // Adding paths of any kind on the worker, one add at a time so rows keep
    // the order they were asked for in (path_adding.h).
    std::deque<PathAdd> addsWaiting;   // asked for, not yet handed to the worker
    // Rows the running add found that wait to be listed: an update lists a
    // bounded number of them, so a fast walk never makes one update long.
    std::deque<RowsFound> rowsHeldOver;
    uint64_t runningAddId = 0;         // the add on the worker; 0 when none
    bool playFirstFound = false;       // the running add plays its first row when it arrives
    std::shared_ptr<std::atomic<bool>> addCancel;  // the running add's; set by the program thread, read by its job
    uint64_t nextAddId = 1;
    size_t addSkipped = 0;             // rows the running add left out as listed already

    // The paths of the added rows, each with how many rows list it and the
    // add that first listed it (0 for rows listed otherwise): an add leaves
    // out the paths listed before it began, in constant time a row. Kept by
    // addTrack and the two removals; the built-in rows are not in it.
    struct ListedPath {
        uint32_t rows = 0;
        uint64_t addId = 0;
    };
    std::unordered_map<std::string, ListedPath> listedPaths;

    Worker worker;
    std::shared_ptr<Mailbox<PlayerMessage>> mailbox = std::make_shared<Mailbox<PlayerMessage>>();
    std::function<void()> wake;        // immutable once made; called by jobs on their thread
};

// The current player. Only valid between playerCreate and playerDestroy.
PlayerController& playerController();

// Marks the picture out of date.
inline void playerChanged(PlayerController& c) { ++c.revision; }
