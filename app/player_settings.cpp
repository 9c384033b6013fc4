/*
 * Turns a PlayerSettings into a small line-based text and back, and keeps that text in one file
 * under the user's configuration folder. Saving formats the settings, writes them to a temporary
 * file beside the target and renames it into place, so a reader finds the old text or the new one,
 * not a half-written mix. Loading reads a bounded regular file and parses it all or nothing; text
 * that does not parse is moved aside, and the outcome tells the caller what became of the file.
 * Format and parse mirror each other, so a new key needs both sides.
 */
#include "app/player_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/message_log.h"

namespace {

// Upper case is what gets written; hexValue takes either case when reading back.
constexpr const char* kHexDigits = "0123456789ABCDEF";

// The parameter is unsigned on purpose: as a signed char, a byte from 0x80 up would be negative,
// pass c < 0x20, and have every non-ASCII letter escaped.
bool needsEscape(unsigned char c) { return c == '\\' || c < 0x20 || c == 0x7F; }

// The file holds one entry per line, so a raw newline in a path would end its entry early. Control
// bytes become \x and two hex digits, and a backslash is doubled so it cannot be taken for the
// start of an escape. A newline (byte 10) comes out as \x0A; bytes from 0x80 up pass unchanged,
// which keeps UTF-8 names readable.
std::string escapePath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (needsEscape(byte)) {
            out += "\\x";
            // The high four bits come first: byte 0x1B gives 1 and then B, the order unescapePath
            // puts them together in.
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// The -1 for anything but a hex digit is what lets unescapePath test both digits before it does
// arithmetic with them.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes escapePath. A backslash must start either a doubled backslash or \x with two hex digits;
// anything else, such as a backslash at the end of the text, returns false and leaves `path`
// partly filled, so callers must not use it then.
bool unescapePath(std::string_view text, std::string& path) {
    path.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            path += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            path += '\\';
            i += 1;
            continue;
        }
        // The bound i + 3 < size makes sure both digits exist before they are looked at. For \x0A
        // the digits are 0 and 10, so the byte is 0 * 16 + 10 = 10, a newline.
        if (i + 3 < text.size() && text[i + 1] == 'x' && hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
            path += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

// Strict: "true", "01" or an empty value fail, and `flag` then keeps what it had.
bool parseFlag(std::string_view text, bool& flag) {
    if (text != "0" && text != "1") return false;
    flag = (text == "1");
    return true;
}

// from_chars ignores the locale, so a decimal comma in the user's language does not matter. The
// whole text has to be used up: "0.5x" stops at the x and is refused, as is "1.5" for its range.
// `volume` changes only on success.
bool parseVolume(std::string_view text, float& volume) {
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    if (!(value >= 0.0f && value <= 1.0f)) return false;  // NaN fails too
    volume = value;
    return true;
}

// Clamps before writing, because parseVolume refuses anything outside 0 to 1 and one such value
// would make the whole file unreadable. to_chars without a precision writes the shortest text that
// reads back as the same float, so a saved volume compares equal after a load.
std::string formatVolume(float volume) {
    if (std::isnan(volume)) volume = PlayerSettings{}.volume;
    volume = std::fmin(std::fmax(volume, 0.0f), 1.0f);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), volume);
    return std::string(buffer, result.ptr);
}

// ---- ReplayGain: a value that will not do falls back to the default -------------

void parseReplayGainModeOr(std::string_view text, ReplayGainMode& mode) {
    // The default goes in first and a matching name replaces it, so an unknown name resets the
    // mode instead of keeping an earlier line's value.
    mode = ReplayGainSettings{}.mode;
    for (const ReplayGainMode m : {ReplayGainMode::Off, ReplayGainMode::Track, ReplayGainMode::Album,
                                   ReplayGainMode::Auto})
        if (text == replayGainModeName(m)) mode = m;
}

// Unlike parseVolume, this reports no failure: text that is no number, or one outside the limits,
// becomes 0 dB and the rest of the file still loads.
void parseReplayGainDbOr(std::string_view text, float& db) {
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool ok = error == std::errc() && end == text.data() + text.size() && !text.empty() &&
                    value >= kReplayGainMinDb && value <= kReplayGainMaxDb;  // NaN fails too
    db = ok ? value : 0.0f;
}

void parseReplayGainClipOr(std::string_view text, bool& prevent) {
    if (!parseFlag(text, prevent)) prevent = ReplayGainSettings{}.preventClipping;
}

std::string formatReplayGainDb(float db) {
    // Written as a negated range test so that NaN, which fails both comparisons, also ends up as
    // 0.
    if (!(db >= kReplayGainMinDb && db <= kReplayGainMaxDb)) db = 0.0f;
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), db);
    return std::string(buffer, result.ptr);
}

std::string formatReplayGain(const ReplayGainSettings& rg) {
    return std::string("replayGain=") + replayGainModeName(rg.mode) + "\n" +
           "replayGainPreamp=" + formatReplayGainDb(rg.preampDb) + "\n" +
           "replayGainUntagged=" + formatReplayGainDb(rg.untaggedDb) + "\n" +
           "replayGainClip=" + (rg.preventClipping ? "1" : "0") + "\n";
}

// The folder part of a path with at least one '/'; "" when there is none.
std::string parentOf(const std::string& path) {
    // "/a/b" gives "/a", and "/a" gives "/" rather than an empty text, since the root is a folder
    // of its own.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// strerror_r is used because strerror may share one buffer between threads, and settings are also
// written from a thread of their own.
std::string errorText(int error) {
    char buffer[256];
    // The GNU strerror_r: it returns the text, in buffer or a static string.
    return strerror_r(error, buffer, sizeof(buffer));
}

// Makes every missing folder on the way to dir, each 0700.
bool makeDirectories(const std::string& dir, std::string& reason) {
    struct stat info {};
    if (dir.empty()) {
        reason = "no folder";
        return false;
    }
    // stat follows symbolic links, so a link to a folder counts as that folder.
    if (stat(dir.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        reason = dir + " is not a folder";
        return false;
    }
    const std::string parent = parentOf(dir);
    // Parents are made first, by recursion, until one exists. With only /home/u there, a call for
    // /home/u/.config/x makes /home/u/.config and then x. The parent != dir test ends the
    // recursion at "/", which is its own parent.
    if (!parent.empty() && parent != dir && !makeDirectories(parent, reason)) return false;
    // EEXIST counts as success: another process may have made the folder between the stat above
    // and this call.
    if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
    reason = "cannot make " + dir + ": " + errorText(errno);
    return false;
}

// write may take only part of the text, so the loop goes on from what was taken, and starts again
// when a signal interrupts it. On false, errno holds the reason for the caller's message.
bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno; without this the message would show some older,
        // unrelated error.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// A rename is a change to the folder, so the folder itself has to be flushed, through a descriptor
// of its own. errno is kept across close, which could otherwise replace the fsync error the caller
// reports.
bool syncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

// Follows path through symbolic links to the file a write should replace:
// path itself when it is no link. The target may be missing (it is then
// made); anything there that is not a regular file is refused.
bool resolveWriteTarget(const std::string& path, std::string& target, std::string& reason) {
    // The links are followed by hand because rename would replace a link itself with a plain file,
    // cutting it off from the file it led to. Each round looks at one name with lstat and either
    // stops there or moves `target` one link on.
    target = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0) {
            // Nothing there yet, as on a first save or with a dangling link: the name is still
            // good as the place to write.
            if (errno == ENOENT) return true;
            reason = "cannot look at " + target + ": " + errorText(errno);
            return false;
        }
        if (S_ISREG(info.st_mode)) return true;
        if (!S_ISLNK(info.st_mode)) {
            reason = target + " is not a regular file";
            return false;
        }
        if (links == 40) {  // the kernel's own limit for one lookup
            reason = "too many symbolic links from " + path;
            return false;
        }
        std::string linkText(4096, '\0');
        const ssize_t length = readlink(target.c_str(), linkText.data(), linkText.size());
        // readlink cuts a long text short without an error, so a result that fills the buffer may
        // be incomplete and is refused.
        if (length < 0 || static_cast<size_t>(length) >= linkText.size()) {
            reason = "cannot read the link " + target + (length < 0 ? ": " + errorText(errno) : "");
            return false;
        }
        linkText.resize(static_cast<size_t>(length));
        if (linkText.empty()) {
            reason = "the link " + target + " is empty";
            return false;
        }
        // A relative link is relative to the folder the link sits in.
        const std::string folder = parentOf(target);
        if (linkText[0] == '/' || folder.empty()) {
            target = linkText;
        } else {
            // A link at /home/u/.config/x/settings that says ../y/settings leads to
            // /home/u/.config/x/../y/settings; the kernel resolves the "..".
            target = folder + "/" + linkText;
        }
    }
}

// Missing stands apart from Failed because no file is the normal first start, while a file that is
// there but cannot be read must not be saved over.
enum class ReadOutcome { Read, Missing, Failed };

// Reads the whole file at path when it is a regular file of at most
// kPlayerSettingsMaxBytes; `reason` says why not when the outcome is Failed.
// The open never blocks (a pipe with no writer, a device), and nothing but a
// regular file is read at all.
ReadOutcome readSettingsFile(const std::string& path, std::string& text, std::string& reason) {
    // `text` must come in empty, since the chunks are appended to it and the size limit counts
    // what it already holds.
    struct stat info {};
    // Looked at before opening, so a device is not even opened.
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return ReadOutcome::Missing;
        reason = errorText(errno);
        return ReadOutcome::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        return ReadOutcome::Failed;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadOutcome::Missing;
        reason = errorText(errno);
        return ReadOutcome::Failed;
    }
    // What was opened is what counts: the name may have changed since.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        close(fd);
        return ReadOutcome::Failed;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = errorText(errno);
            close(fd);
            return ReadOutcome::Failed;
        }
        if (n == 0) break;
        // Checked against the bytes actually read, before they are appended, so a file that grows
        // while it is read cannot pass the limit.
        if (text.size() + static_cast<size_t>(n) > kPlayerSettingsMaxBytes) {
            reason = "larger than " + std::to_string(kPlayerSettingsMaxBytes >> 20) + " MiB";
            close(fd);
            text.clear();
            return ReadOutcome::Failed;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return ReadOutcome::Read;
}

// Six letters or digits are what mkostemp puts in place of XXXXXX. A damaged file kept with the
// ending "bad" is too short to match, so the cleanup leaves it.
bool isTemporarySuffix(std::string_view suffix) {
    if (suffix.size() != 6) return false;
    for (const char c : suffix) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// One table serves both writing and reading, so the names cannot drift apart. AsAdded has no
// entry: an unsorted list is stored by leaving the sort lines out.
constexpr struct {
    TrackSortField field;
    const char* name;
} kSortNames[] = {
    {TrackSortField::Title, "title"},   {TrackSortField::Artist, "artist"},  {TrackSortField::Album, "album"},
    {TrackSortField::Length, "length"}, {TrackSortField::FileName, "file"},
};

const char* sortFieldName(TrackSortField field) {
    for (const auto& entry : kSortNames)
        if (entry.field == field) return entry.name;
    return "";
}

bool parseSortField(std::string_view text, TrackSortField& field) {
    for (const auto& entry : kSortNames) {
        if (text == entry.name) {
            field = entry.field;
            return true;
        }
    }
    return false;
}

// Takes digits only, with no sign or spaces, and fails on overflow. `count` may have been changed
// even when this returns false.
bool parseCount(std::string_view text, uint64_t limit, uint64_t& count) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() && count <= limit;
}

// "4 3 0 1 2": places separated by one space each.
bool parsePlaces(std::string_view text, std::vector<uint32_t>& places) {
    places.clear();
    while (!text.empty()) {
        const size_t space = text.find(' ');
        uint64_t place = 0;
        // With no space left, substr(0, npos) takes the rest as the last place. A doubled or
        // leading space gives an empty piece, which parseCount refuses. An empty text is a valid,
        // empty list.
        if (!parseCount(text.substr(0, space), UINT32_MAX, place)) return false;
        places.push_back(static_cast<uint32_t>(place));
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
        if (text.empty()) return false;  // a trailing space
    }
    return true;
}

// With the right size, every place below `count` and none twice, each place must occur exactly
// once. {4, 3, 0, 1, 2} passes for 5; {0, 0, 1} fails for 3 at the second 0.
bool isPermutation(const std::vector<uint32_t>& places, size_t count) {
    if (places.size() != count) return false;
    std::vector<bool> seen(count, false);
    for (const uint32_t place : places) {
        if (place >= count || seen[place]) return false;
        seen[place] = true;
    }
    return true;
}

// "<shared>:<escaped rest>": the path shares its first <shared> bytes with
// the one before it.
bool parseFrontCodedPath(std::string_view text, std::vector<std::string>& paths) {
    // After "/music/a.flac", the text "7:b.flac" keeps the 7 bytes "/music/" and gives
    // "/music/b.flac". The first colon ends the number, so colons in the path do no harm. The
    // limit is the length of the previous path, so the first entry can only share 0 bytes.
    const size_t colon = text.find(':');
    uint64_t shared = 0;
    const size_t before = paths.empty() ? 0 : paths.back().size();
    if (colon == std::string_view::npos || !parseCount(text.substr(0, colon), before, shared)) return false;
    std::string rest;
    if (!unescapePath(text.substr(colon + 1), rest)) return false;
    std::string path = paths.empty() ? std::string() : paths.back().substr(0, shared);
    path += rest;
    if (path.empty()) return false;
    paths.push_back(std::move(path));
    return true;
}

// HOME counts only when absolute, as a relative one would depend on the current folder; otherwise
// the user database is asked. Empty means no home was found, and playerSettingsPath passes that on
// as an empty path.
std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "";
}

}  // namespace

// The version line has to come first, as the parser checks it before any key. The order of the
// "t=" lines matters too: each builds on the path before it.
std::string formatPlayerSettings(const PlayerSettings& settings) {
    std::string text = std::string(kPlayerSettingsVersionLine) + "\n";
    text += "volume=" + formatVolume(settings.volume) + "\n";
    text += std::string("muted=") + (settings.muted ? "1" : "0") + "\n";
    text += std::string("repeat=") + (settings.repeat ? "1" : "0") + "\n";
    text += std::string("repeatAll=") + (settings.repeatAll ? "1" : "0") + "\n";
    text += std::string("shuffle=") + (settings.shuffle ? "1" : "0") + "\n";
    text += std::string("showAudioLibrary=") + (settings.showAudioLibrary ? "1" : "0") + "\n";
    text += formatReplayGain(settings.replayGain);
    // The cut is made before escaping, so the limit counts the filter's own bytes and no escape
    // can be split. If it falls between the two bytes of an é, the next byte is a continuation
    // byte and the first half is dropped as well.
    std::string filter = settings.filterText.substr(0, kSavedFilterMaxBytes);
    if (filter.size() < settings.filterText.size())
        while (!filter.empty() && (static_cast<unsigned char>(settings.filterText[filter.size()]) & 0xC0) == 0x80)
            filter.pop_back();  // not into the middle of a character
    text += "filter=" + escapePath(filter) + "\n";
    // An unsorted list gets no "shown=" line, and parsePlayerSettings refuses one that has it
    // without a sort.
    if (settings.sort.field != TrackSortField::AsAdded) {
        text += std::string("sort=") + sortFieldName(settings.sort.field) + "\n";
        text += std::string("sortDescending=") + (settings.sort.descending ? "1" : "0") + "\n";
        text += "shown=";
        for (size_t i = 0; i < settings.shownOrder.size(); ++i) {
            if (i > 0) text += ' ';
            text += std::to_string(settings.shownOrder[i]);
        }
        text += "\n";
    }
    text += std::string("playOn=") + (settings.playOn ? "1" : "0") + "\n";
    text += std::string("resume=") + (settings.resume ? "1" : "0") + "\n";
    const ResumePoint& at = settings.resumeAt;
    // Without a track the resume lines are left out, and a load then keeps the defaults of
    // ResumePoint.
    if (!at.track.empty()) {
        text += "resumeTrack=" + escapePath(at.track) + "\n";
        text += "resumePositionMs=" + std::to_string(at.positionMs) + "\n";
        text += std::string("resumePlaying=") + (at.playing ? "1" : "0") + "\n";
        text += std::string("resumePaused=") + (at.paused ? "1" : "0") + "\n";
        text += std::string("resumeTries=") + (at.tried ? "1" : "0") + "\n";
    }
    const std::string* previous = nullptr;
    for (const std::string& path : settings.trackPaths) {
        size_t shared = 0;
        // Counts equal bytes of the raw paths, not of the escaped text, as parseFrontCodedPath
        // cuts the unescaped previous path. The split may fall inside a UTF-8 character; joining
        // the two parts restores it.
        if (previous != nullptr)
            while (shared < previous->size() && shared < path.size() && (*previous)[shared] == path[shared]) ++shared;
        text += "t=" + std::to_string(shared) + ":" + escapePath(path.substr(shared)) + "\n";
        previous = &path;
    }
    return text;
}

bool parsePlayerSettings(const std::string& text, PlayerSettings& settings) {
    // Everything is collected here and moved to `settings` only at the end, so a false return
    // leaves the caller's settings untouched. Keys the file lacks keep their defaults.
    PlayerSettings read;
    std::string_view rest = text;
    int version = 0;
    bool haveShown = false;
    // The version == 0 part lets an empty text enter the loop once and meet the version check
    // instead of passing as valid settings.
    while (!rest.empty() || version == 0) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a newline is taken as well: the rest is then used up entirely.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A CR of the file's own line end (a raw one in a path is always escaped).
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (version == 0) {
            if (line == kPlayerSettingsVersionLine) version = 2;
            else if (line == kPlayerSettingsVersion1Line) version = 1;
            else return false;
            continue;
        }
        if (line.empty()) continue;
        // The first '=' splits the line, so a path or filter may contain more of them; escapePath
        // leaves them as they are.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) return false;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        bool ok = true;
        if (key == "volume") {
            ok = parseVolume(value, read.volume);
        } else if (key == "muted") {
            ok = parseFlag(value, read.muted);
        } else if (key == "repeat") {
            ok = parseFlag(value, read.repeat);
        } else if (key == "repeatAll") {
            ok = parseFlag(value, read.repeatAll);
        } else if (key == "showAudioLibrary") {
            ok = parseFlag(value, read.showAudioLibrary);
        } else if (version == 1) {
            // Version 1 writes each path in full under "track". Its other keys, beyond the flags
            // and volume tested above, are skipped.
            if (key == "track") {
                std::string path;
                ok = unescapePath(value, path) && !path.empty();
                if (ok) read.trackPaths.push_back(std::move(path));
            }
        } else if (key == "shuffle") {
            ok = parseFlag(value, read.shuffle);
        } else if (key == "replayGain") {
            parseReplayGainModeOr(value, read.replayGain.mode);
        } else if (key == "replayGainPreamp") {
            parseReplayGainDbOr(value, read.replayGain.preampDb);
        } else if (key == "replayGainUntagged") {
            parseReplayGainDbOr(value, read.replayGain.untaggedDb);
        } else if (key == "replayGainClip") {
            parseReplayGainClipOr(value, read.replayGain.preventClipping);
        } else if (key == "filter") {
            ok = unescapePath(value, read.filterText);
        } else if (key == "sort") {
            // The table cannot yield AsAdded today; the second test keeps it refused should an
            // entry be added.
            ok = parseSortField(value, read.sort.field) && read.sort.field != TrackSortField::AsAdded;
        } else if (key == "sortDescending") {
            ok = parseFlag(value, read.sort.descending);
        } else if (key == "shown") {
            ok = parsePlaces(value, read.shownOrder);
            // Remembered apart from the list, because an empty "shown=" leaves shownOrder empty
            // and must still be refused when there is no sort.
            haveShown = true;
        } else if (key == "t") {
            ok = parseFrontCodedPath(value, read.trackPaths);
        } else if (key == "playOn") {
            ok = parseFlag(value, read.playOn);
        } else if (key == "resume") {
            ok = parseFlag(value, read.resume);
        } else if (key == "resumeTrack") {
            ok = unescapePath(value, read.resumeAt.track);
        } else if (key == "resumePositionMs") {
            uint64_t ms = 0;
            ok = parseCount(value, UINT32_MAX, ms);
            read.resumeAt.positionMs = static_cast<uint32_t>(ms);
        } else if (key == "resumePlaying") {
            ok = parseFlag(value, read.resumeAt.playing);
        } else if (key == "resumePaused") {
            ok = parseFlag(value, read.resumeAt.paused);
        } else if (key == "resumeTries") {
            ok = parseFlag(value, read.resumeAt.tried);
        }
        // One bad value refuses the whole file. An unknown key leaves `ok` true and is passed
        // over, and the ReplayGain values fall back on their own.
        if (!ok) return false;
    }
    // A place to resume means nothing with Resume at Start off.
    if (!read.resume) read.resumeAt = ResumePoint{};
    // Can only be checked after the loop, since the paths come after "shown=" in the file. The
    // order covers the built-in rows too, though their paths are not stored: with 2 saved paths it
    // needs kBuiltInTrackCount + 2 places.
    if (read.sort.field == TrackSortField::AsAdded) {
        read.sort.descending = false;
        if (haveShown) return false;
    } else if (!isPermutation(read.shownOrder, kBuiltInTrackCount + read.trackPaths.size())) {
        return false;
    }
    settings = std::move(read);
    return true;
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks. An empty result means
// there is nowhere to keep settings.
std::string playerSettingsDirectory() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') return std::string(configHome) + "/tessra";
    const std::string home = homeDirectory();
    return home.empty() ? "" : home + "/.config/tessra";
}

std::string playerSettingsPath() {
    const std::string dir = playerSettingsDirectory();
    return dir.empty() ? "" : dir + "/settings";
}

// The order is what protects the old file: write, fsync, close, rename, then flush the folder.
// Renaming before the fsync could leave an empty or partial file under the real name after a
// crash. `reason` may be null and is set only on failure.
bool savePlayerSettingsTo(const std::string& path, const PlayerSettings& settings, std::string* reason) {
    std::string why;
    std::string target;
    const bool saved = [&] {
        if (path.empty()) {
            why = "no home folder";
            return false;
        }
        if (!makeDirectories(parentOf(path), why) || !resolveWriteTarget(path, target, why)) return false;
        const std::string dir = parentOf(target);
        // Made in the target's own folder because rename cannot cross file systems. mkostemp
        // writes the chosen name into this string, so later steps use the real name.
        std::string temporary = target + ".XXXXXX";
        const int fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            why = "cannot make a file in " + dir + ": " + errorText(errno);
            return false;
        }
        const std::string text = formatPlayerSettings(settings);
        // The limit the reader applies, so a list too long to load again does not replace a file
        // that still loads.
        if (text.size() > kPlayerSettingsMaxBytes) {
            why = "larger than " + std::to_string(kPlayerSettingsMaxBytes >> 20) + " MiB, which would not be read back";
            close(fd);
            unlink(temporary.c_str());
            return false;
        }
        bool ok = writeAll(fd, text) && fsync(fd) == 0;
        if (!ok) why = "cannot write " + temporary + ": " + errorText(errno);
        // close runs whatever `ok` says, so the descriptor is not leaked, but its error counts
        // only if nothing failed before; the first reason is the one kept.
        if (close(fd) != 0 && ok) {
            why = "cannot write " + temporary + ": " + errorText(errno);
            ok = false;
        }
        if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
            why = "cannot replace " + target + ": " + errorText(errno);
            ok = false;
        }
        // Covers a failed write, close or rename alike: the temporary goes, and the old file
        // stands as it was.
        if (!ok) {
            unlink(temporary.c_str());
            return false;
        }
        // Without this the rename itself may not survive a crash.
        if (!syncDirectory(dir)) {
            why = "cannot flush " + dir + ": " + errorText(errno);
            return false;
        }
        return true;
    }();
    if (!saved && reason != nullptr) *reason = why;
    return saved;
}

// Settings other than the defaults come back only with the outcome Read. LeftAlone marks a file
// that is still in place and must not be written over; SetAside means the name is free again.
PlayerSettingsLoad loadPlayerSettingsFrom(const std::string& path) {
    PlayerSettingsLoad load;
    std::string text;
    std::string reason;
    switch (readSettingsFile(path, text, reason)) {
    case ReadOutcome::Missing:
        return load;
    case ReadOutcome::Failed:
        logMessage("Settings file could not be read (" + reason + "): " + path +
                   "; started with defaults, and settings will not be saved over it.");
        load.file = PlayerSettingsFile::LeftAlone;
        return load;
    case ReadOutcome::Read:
        break;
    }
    if (!parsePlayerSettings(text, load.settings)) {
        // rename replaces an earlier ".bad" file, so only the latest damaged one is kept.
        const std::string keptPath = path + ".bad";
        if (rename(path.c_str(), keptPath.c_str()) == 0) {
            logMessage("Settings file was damaged; kept as " + keptPath + " and started with defaults.");
            load.file = PlayerSettingsFile::SetAside;
        } else {
            logMessage("Settings file was damaged and could not be kept as " + keptPath + " (" +
                       errorText(errno) + "); started with defaults, and settings will not be saved over it.");
            load.file = PlayerSettingsFile::LeftAlone;
        }
        return load;
    }
    load.file = PlayerSettingsFile::Read;
    load.text = std::move(text);
    return load;
}

// Clears temporaries that a save cut off by a kill or crash left behind. startPlayerSession calls
// it before it starts the saver, so no save of this process has its temporary in use. Returns how
// many were removed; a folder that cannot be opened gives 0.
int removeLeftoverSettingsTemporaries(const std::string& path) {
    const std::string dir = parentOf(path);
    if (dir.empty()) return 0;
    // For "/a/settings" the folder "/a" has size 2, so the name starts at 3, past the slash. For
    // "/settings" the folder "/" is itself the slash, so it starts at 1.
    const std::string prefix = path.substr(dir.size() == 1 ? 1 : dir.size() + 1) + ".";
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) return 0;
    const uid_t me = geteuid();
    int removed = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix ||
            !isTemporarySuffix(name.substr(prefix.size())))
            continue;
        struct stat info {};
        if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only regular files of this user go. The look does not follow links, so a link with a
        // matching name is left alone.
        if (!S_ISREG(info.st_mode) || info.st_uid != me) continue;
        if (unlinkat(dirfd(folder), entry->d_name, 0) == 0) ++removed;
    }
    closedir(folder);
    return removed;
}
