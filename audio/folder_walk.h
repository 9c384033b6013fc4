// Walking a folder for the audio files under it, in the order a person
// expects to see them: each folder's subfolders first, then its own files,
// both in natural order ("track 2" before "track 10"). A file counts as audio
// by its first bytes (what the sound library can decode), never by its name
// alone. Symbolic links are followed, but a folder already on the walk (a
// link back up the tree, or the same folder reached twice) is skipped, as is
// a folder that cannot be read.
//
// Runs on a worker thread: it reads the disk, and a big tree takes seconds.
// It touches nothing but its arguments, reports what it found in batches
// through a callback, and stops soon after `cancel` turns true.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Orders names the way people count: runs of digits compare by their value
// ("2" < "10", "007" == "7" by value, then the one with fewer leading zeros
// first), letters compare without regard to ASCII case, and names equal by
// those rules fall back to byte order so the order is total. Negative, zero
// or positive like strcmp.
int naturalCompare(const std::string& a, const std::string& b);
inline bool naturalLess(const std::string& a, const std::string& b) { return naturalCompare(a, b) < 0; }

// Bytes read from the start of a file to tell whether it is audio.
inline constexpr size_t kAudioProbeBytes = 4096;

// Whether these first bytes of a file start a stream the sound library
// plays: an ID3v2 tag or a run of three MPEG audio frames, FLAC, Ogg, WAV (RIFF,
// RIFX, RF64, BW64), AIFF, AU, CAF, NIST SPHERE or VOC. `size` is how many
// bytes the file had to give, at most kAudioProbeBytes. Time zone tables,
// terminal descriptions, X cursors and executables are never audio.
bool bytesLookLikeAudio(const uint8_t* bytes, size_t size);
// Reads the file's first bytes and asks bytesLookLikeAudio; false when it
// cannot be read.
bool fileLooksLikeAudio(const std::string& path);

struct FolderWalkOptions {
    const std::atomic<bool>* cancel = nullptr;  // may be null; read between entries
    size_t batchSize = 256;                     // audio files per onBatch call (the last may hold fewer)
    // Called with each batch of audio files found, in walk order, as full
    // paths (root + "/" + the names below it). May be empty: nothing is kept.
    std::function<void(std::vector<std::string>&& batch)> onBatch;
    // Called for each folder skipped and why ("a loop", strerror text).
    std::function<void(const std::string& folder, const std::string& why)> onSkippedFolder;
};

struct FolderWalkResult {
    size_t filesLookedAt = 0;  // regular files whose bytes were read
    size_t audioFiles = 0;     // of those, audio: what went out in batches
    size_t foldersSkipped = 0;
    bool cancelled = false;    // stopped early by the cancel flag
};

// The walk in two passes, so its folders are read once: listFolder reads
// every folder's entries (the count an add's progress line needs comes from
// this), walkListing then reads the first bytes of each file listed.
struct ListedFolder {
    std::string prefix;               // the folder's path, ending in "/"
    std::vector<std::string> files;   // its regular files, in natural order
};
struct FolderListing {
    std::vector<ListedFolder> folders;  // in walk order: a folder after those under it
    size_t files = 0;                   // regular files in all of them
    size_t foldersSkipped = 0;
    bool cancelled = false;
};
// Lists `root` and the folders under it; uses options.cancel and reports
// skipped folders (loops, unreadable ones, a root that is not a readable
// folder) through options.onSkippedFolder. Opens no file.
FolderListing listFolder(const std::string& root, const FolderWalkOptions& options);
// Reads the listed files' first bytes and sends the audio ones out in
// batches, in the listing's order; uses options.cancel and onBatch.
FolderWalkResult walkListing(const FolderListing& listing, const FolderWalkOptions& options);

// Walks `root` (a folder) as the header says: both passes. A root that is
// not a readable folder is reported through onSkippedFolder and yields
// nothing.
FolderWalkResult walkFolder(const std::string& root, const FolderWalkOptions& options);

