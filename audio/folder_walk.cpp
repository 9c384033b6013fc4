#include "audio/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <utility>

#include "audio/regular_file.h"
#include "sound/mp3_header.h"

namespace {

// Deeper than any real music folder; each level holds one open folder, so
// the bound also keeps a pathological tree within the process's descriptors.
constexpr int kDeepestFolder = 100;
// A batch goes out after this long even when it is not full, so rows from a
// slow disk show as they are found.
constexpr std::chrono::milliseconds kLongestBatchWait{100};

unsigned char foldedAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool startsWith(const uint8_t* bytes, size_t size, size_t at, const char* text) {
    const size_t length = std::strlen(text);
    return at + length <= size && std::memcmp(bytes + at, text, length) == 0;
}

// An ID3v2 header whose fields are in range: "ID3", a version below 0xFF,
// and a size of four 7-bit bytes.
bool startsWithId3v2(const uint8_t* b, size_t size) {
    return size >= 10 && std::memcmp(b, "ID3", 3) == 0 && b[3] != 0xFF && b[4] != 0xFF &&
           ((b[6] | b[7] | b[8] | b[9]) & 0x80) == 0;
}

// MPEG audio frames of one stream in a row, each where the one before says
// it ends, starting within the probed bytes. A header is only eleven set
// bits and a few fields in range, so one, or even two chained by chance, turn
// up in time zone tables, executables and pictures; three seldom do.
constexpr int kMpegFramesInARow = 3;

bool startsWithMpegFrames(const uint8_t* bytes, size_t size) {
    for (size_t at = 0; at + 4 <= size; ++at) {
        Mp3FrameHeader first;
        if (!mp3ParseFrameHeader(bytes + at, &first)) continue;
        size_t next = at + static_cast<size_t>(first.frameBytes);
        int frames = 1;
        Mp3FrameHeader following;
        while (frames < kMpegFramesInARow && next + 4 <= size && mp3ParseFrameHeader(bytes + next, &following) &&
               mp3SameOutput(first, following)) {
            ++frames;
            next += static_cast<size_t>(following.frameBytes);
        }
        if (frames == kMpegFramesInARow) return true;
    }
    return false;
}

// Files of other kinds that live in the folders people add (a whole home or
// /usr) and whose tables can hold frame-like bytes: time zones, terminal
// descriptions, X cursors, executables and objects. Refused by their magic
// before any frame is looked for.
bool startsWithOtherMagic(const uint8_t* b, size_t size) {
    for (const char* magic : {"TZif", "Xcur", "\x7f" "ELF", "!<arch>\n"})
        if (startsWith(b, size, 0, magic)) return true;
    // Terminfo, legacy and 32-bit number formats (0x011A and 0x021E, little-endian).
    return size >= 2 && ((b[0] == 0x1A && b[1] == 0x01) || (b[0] == 0x1E && b[1] == 0x02));
}

struct WalkState {
    const FolderWalkOptions* options = nullptr;
    FolderWalkResult result;
    FolderListing* listing = nullptr;  // what the listing pass fills in
    const std::atomic<bool>* cancel = nullptr;
    std::set<std::pair<dev_t, ino_t>> visited;  // folders entered so far
    std::vector<std::string> batch;
    std::chrono::steady_clock::time_point batchStarted;
};

bool cancelled(WalkState& s) {
    if (s.cancel != nullptr && s.cancel->load(std::memory_order_relaxed)) s.result.cancelled = true;
    return s.result.cancelled;
}

void skipFolder(WalkState& s, const std::string& folder, const std::string& why) {
    ++s.result.foldersSkipped;
    if (s.listing != nullptr) ++s.listing->foldersSkipped;
    if (s.options != nullptr && s.options->onSkippedFolder) s.options->onSkippedFolder(folder, why);
}

void sendBatch(WalkState& s) {
    if (s.batch.empty()) return;
    if (s.options->onBatch) s.options->onBatch(std::move(s.batch));
    s.batch.clear();
}

void noteAudioFile(WalkState& s, std::string path) {
    if (s.batch.empty()) s.batchStarted = std::chrono::steady_clock::now();
    s.batch.push_back(std::move(path));
    ++s.result.audioFiles;
    if (s.batch.size() >= std::max<size_t>(s.options->batchSize, 1) ||
        std::chrono::steady_clock::now() - s.batchStarted >= kLongestBatchWait)
        sendBatch(s);
}

// The name was listed earlier and may be something else by now (a FIFO, a
// device): only a regular file is read.
bool fileAtLooksLikeAudio(int folderFd, const char* name) {
    struct stat info;
    const int fd = openRegularFileAt(folderFd, name, info);
    if (fd < 0) return false;
    uint8_t bytes[kAudioProbeBytes];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = pread(fd, bytes + got, sizeof bytes - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return bytesLookLikeAudio(bytes, got);
}

// Lists the open folder `fd` (taken over and closed here) named `path`, and
// the folders under it, into s.listing in walk order.
void listOpenFolder(WalkState& s, int fd, const std::string& path, int depth) {
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        skipFolder(s, path, std::strerror(errno));
        close(fd);
        return;
    }
    std::vector<std::string> folders;
    std::vector<std::string> files;
    while (!cancelled(s)) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        unsigned char type = entry->d_type;
        // A link is followed to what it names; some file systems give no type.
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat info;
            if (fstatat(dirfd(folder), name, &info, 0) != 0) continue;  // a dangling link
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) folders.emplace_back(name);
        else if (type == DT_REG) files.emplace_back(name);
    }
    std::sort(folders.begin(), folders.end(), naturalLess);
    std::sort(files.begin(), files.end(), naturalLess);
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";

    for (const std::string& name : folders) {
        if (cancelled(s)) break;
        const std::string child = prefix + name;
        if (depth + 1 > kDeepestFolder) {
            skipFolder(s, child, "too deep");
            continue;
        }
        const int childFd = openat(dirfd(folder), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat info;
        if (childFd < 0 || fstat(childFd, &info) != 0) {
            skipFolder(s, child, std::strerror(errno));
            if (childFd >= 0) close(childFd);
            continue;
        }
        if (!s.visited.emplace(info.st_dev, info.st_ino).second) {
            skipFolder(s, child, "already walked (a link loop)");
            close(childFd);
            continue;
        }
        listOpenFolder(s, childFd, child, depth + 1);
    }
    // A folder's own files come after everything in its subfolders.
    if (!files.empty() && !cancelled(s)) {
        s.listing->files += files.size();
        s.listing->folders.push_back(ListedFolder{prefix, std::move(files)});
    }
    closedir(folder);
}

void listRoot(WalkState& s, const std::string& root) {
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        skipFolder(s, root, std::strerror(errno));
        if (fd >= 0) close(fd);
        return;
    }
    s.visited.emplace(info.st_dev, info.st_ino);
    listOpenFolder(s, fd, root, 0);
}

}  // namespace

int naturalCompare(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    int tieBreak = 0;  // the first difference that does not decide by the rules: leading zeros, then case
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (isDigit(ca) && isDigit(cb)) {
            // Compare the runs by value: skip leading zeros, then the longer
            // run is larger, then the first differing digit decides.
            const size_t runStartA = i;
            const size_t runStartB = j;
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            const size_t zerosA = i - runStartA;
            const size_t zerosB = j - runStartB;
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && isDigit(static_cast<unsigned char>(b[endB]))) ++endB;
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            const int digits = a.compare(i, endA - i, b, j, endB - j);
            if (digits != 0) return digits < 0 ? -1 : 1;
            if (tieBreak == 0 && zerosA != zerosB) tieBreak = zerosA < zerosB ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const unsigned char fa = foldedAscii(ca);
        const unsigned char fb = foldedAscii(cb);
        if (fa != fb) return fa < fb ? -1 : 1;
        if (tieBreak == 0 && ca != cb) tieBreak = ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;  // a prefix goes first
    if (tieBreak != 0) return tieBreak;
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

bool bytesLookLikeAudio(const uint8_t* b, size_t size) {
    if (startsWithId3v2(b, size)) return true;
    if (startsWithOtherMagic(b, size)) return false;
    if (startsWith(b, size, 0, "fLaC") || startsWith(b, size, 0, "OggS")) return true;
    for (const char* riff : {"RIFF", "RIFX", "RF64", "BW64"})
        if (startsWith(b, size, 0, riff) && startsWith(b, size, 8, "WAVE")) return true;
    if (startsWith(b, size, 0, "FORM") && (startsWith(b, size, 8, "AIFF") || startsWith(b, size, 8, "AIFC")))
        return true;
    for (const char* other : {".snd", "dns.", "caff", "NIST_1A", "Creative Voice File", "wvpk", "MAC ", "MPCK",
                              "MP+", "TTA1"})
        if (startsWith(b, size, 0, other)) return true;
    // MP4: an audio brand, or one of the general brands music files carry
    // too (a video among them is refused when the sound is made).
    if (startsWith(b, size, 4, "ftyp"))
        for (const char* brand : {"M4A ", "M4B ", "mp42", "mp41", "isom", "iso2"})
            if (startsWith(b, size, 8, brand)) return true;
    // ASF (WMA): the header object's GUID.
    static const char asfHeader[] = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
    if (size >= 16 && std::memcmp(b, asfHeader, 16) == 0) return true;
    return startsWithMpegFrames(b, size);
}

bool fileLooksLikeAudio(const std::string& path) { return fileAtLooksLikeAudio(AT_FDCWD, path.c_str()); }

FolderListing listFolder(const std::string& root, const FolderWalkOptions& options) {
    FolderListing listing;
    WalkState s;
    s.options = &options;
    s.cancel = options.cancel;
    s.listing = &listing;
    listRoot(s, root);
    listing.cancelled = s.result.cancelled;
    return listing;
}

FolderWalkResult walkListing(const FolderListing& listing, const FolderWalkOptions& options) {
    WalkState s;
    s.options = &options;
    s.cancel = options.cancel;
    s.result.foldersSkipped = listing.foldersSkipped;
    s.result.cancelled = listing.cancelled;
    for (const ListedFolder& folder : listing.folders) {
        if (cancelled(s)) break;
        const int fd = open(folder.prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {  // gone since it was listed
            const size_t end = folder.prefix.size() > 1 ? folder.prefix.size() - 1 : folder.prefix.size();
            skipFolder(s, folder.prefix.substr(0, end), std::strerror(errno));
            continue;
        }
        for (const std::string& name : folder.files) {
            if (cancelled(s)) break;
            ++s.result.filesLookedAt;
            if (fileAtLooksLikeAudio(fd, name.c_str())) noteAudioFile(s, folder.prefix + name);
        }
        close(fd);
    }
    if (!s.result.cancelled) sendBatch(s);
    return s.result;
}

FolderWalkResult walkFolder(const std::string& root, const FolderWalkOptions& options) {
    return walkListing(listFolder(root, options), options);
}
