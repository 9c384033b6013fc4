/*
 * Turns playlist text into a list of local tracks, and such a list back into text on disk. Reading
 * runs from the opened file through a size-capped byte buffer to one of two line parsers, which
 * pass what they gather to a shared step that resolves it to a path or records why it was left
 * out. Writing builds the whole text first, then puts it in a temporary file that is flushed and
 * renamed into place. The reading and writing halves mirror each other: the form chosen for a path
 * on saving depends on how the M3U parser trims, skips and resolves lines. Apart from a counter
 * for temporary names, no state outlives a call.
 */
#include "audio/playlist_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include "audio/regular_file.h"


namespace {

// A playlist larger than this is not read: 10,000 entries of long paths fit
// many times over, and a mistaken multi-gigabyte file is not loaded whole.
constexpr off_t kLargestPlaylistBytes = 64 * 1024 * 1024;

// Changes only 'A' to 'Z' ('A' is 65, 'a' is 97), whatever the locale, so bytes of UTF-8 sequences
// pass through as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    return true;
}

bool endsWithNoCase(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (lowerAscii(text[text.size() - length + i]) != lowerAscii(suffix[i])) return false;
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Strips only spaces and tabs; text of nothing but blanks gives "".
std::string trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// "scheme://" at the start: letters, digits, '+', '-', '.' after a letter.
bool hasUriScheme(const std::string& text) {
    // The full "://" is required, so a file name that merely has a colon in it, such as "Disc 1:
    // Intro.mp3", stays a path.
    const size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    if (!((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) return false;
    for (size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The digit's value, 0 to 15, or -1 for any other character, which the URI decoder uses to tell a
// real escape from a plain '%'.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict check by decoding each sequence: the lead byte sets how many bytes follow and the lowest
// code point that length may carry. C3 A9 gives 3 << 6 | 0x29 = 0xE9, which is at least 0x80 and
// passes. Empty text is valid.
bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        uint32_t lowest = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            lowest = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            lowest = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            lowest = 0x10000;
        } else {
            return false;
        }
        // The last byte of the sequence is at i + more, so a sequence cut off by the end of the
        // text fails here, before the loop below could index past it.
        if (i + more >= text.size()) return false;
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
        // three following bytes.
        uint32_t code = c & (0x3F >> more);
        for (size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Refuses overlong forms (C0 AF decodes to 0x2F, below 0x80), values past the end of
        // Unicode, and the surrogate range, which UTF-8 may not encode.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

// A Latin-1 byte is its own code point, so each one from 0x80 up becomes exactly two bytes: E9
// turns into C3 A9. Twice the input size is therefore the most the result can need.
std::string latin1ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string displayableTitle(const std::string& text) {
    const std::string title = trimmed(text);
    return isValidUtf8(title) ? title : latin1ToUtf8(title);
}

// An entry's text as a local path, or false with why it names none.
bool resolveEntry(const std::string& text, const std::string& folder, std::string& path, std::string& why) {
    if (startsWithNoCase(text, "file:")) {
        if (fileUriToPath(text, path)) return true;
        why = "not a file on this computer: " + text;
        return false;
    }
    if (hasUriScheme(text)) {
        why = "not a file on this computer: " + text;
        return false;
    }
    // System calls take a path as a C string, which ends at its first NUL, so such an entry would
    // open a different name than the one listed.
    if (text.find('\0') != std::string::npos) {
        why = "a path with a NUL byte";
        return false;
    }
    // The text is not empty here: the M3U parser skips blank lines, and the PLS parser passes on
    // only entries with a file value.
    if (text[0] == '/') {
        path = text;
        return true;
    }
    // "./" names the playlist's folder itself: dropped, so a name written
    // with it (one starting with '#') reads back as it was.
    size_t start = 0;
    while (text.compare(start, 2, "./") == 0) start += 2;
    const std::string relative = text.substr(start);
    path = folder.empty() || folder.back() == '/' ? folder + relative : folder + "/" + relative;
    return true;
}

// Each call adds to exactly one list: the entry to `entries`, or the reason to `leftOut`. One bad
// entry thus never stops the rest from loading.
void addEntry(PlaylistRead& out, const std::string& text, const std::string& folder, std::string title,
              int seconds) {
    PlaylistEntry entry;
    std::string why;
    if (!resolveEntry(text, folder, entry.path, why)) {
        out.leftOut.push_back(why);
        return;
    }
    entry.title = std::move(title);
    entry.seconds = seconds;
    out.entries.push_back(std::move(entry));
}

// The lines of the text, each without its LF or CRLF; a leading byte order mark is skipped.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // A last line without a line end still counts, and a final LF adds no empty line after it:
    // "a\r\nb\n" gives "a" and "b". A CR on its own does not end a line.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t lineEnd = end;
        if (lineEnd > at && text[lineEnd - 1] == '\r') --lineEnd;
        lines.push_back(text.substr(at, lineEnd - at));
        at = end + 1;
    }
    return lines;
}

// "#EXTINF:<seconds>[ attributes],<title>": the title follows the first comma
// outside double quotes (attributes may hold commas in quotes).
void readExtinf(const std::string& line, int& seconds, std::string& title) {
    const std::string body = line.substr(std::strlen("#EXTINF:"));
    char* end = nullptr;
    const long value = std::strtol(body.c_str(), &end, 10);
    // No digits, a negative number or one of 2^30 and up all become -1, unknown. strtol clamps on
    // overflow, so huge numbers fail the bound too, and the cast always fits an int. Parsing stops
    // at the first non-digit: "123.7" gives 123.
    seconds = end != body.c_str() && value >= 0 && value < (1L << 30) ? static_cast<int>(value) : -1;
    bool quoted = false;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '"') quoted = !quoted;
        if (body[i] == ',' && !quoted) {
            title = displayableTitle(body.substr(i + 1));
            return;
        }
    }
    title.clear();
}

PlaylistRead parseM3u(const std::string& text, const std::string& folder) {
    PlaylistRead out;
    // Title and length wait here for the next path line. Blank lines and other '#' lines leave
    // them alone; a later #EXTINF overwrites them.
    std::string title;
    int seconds = -1;
    for (const std::string& raw : linesOf(text)) {
        const std::string line = trimmed(raw);
        if (line.empty()) continue;
        if (startsWithNoCase(line, "#EXTINF:")) {
            readExtinf(line, seconds, title);
            continue;
        }
        if (line[0] == '#') continue;  // #EXTM3U, other extensions, comments
        addEntry(out, line, folder, title, seconds);
        // Cleared even when the entry was left out, so its title cannot slip onto the next path.
        title.clear();
        seconds = -1;
    }
    return out;
}

// "[playlist]", then FileN=, TitleN=, LengthN= in any order; entries go by N.
PlaylistRead parsePls(const std::string& text, const std::string& folder) {
    struct Numbered {
        std::string file;
        std::string title;
        int seconds = -1;
        bool hasFile = false;
    };
    // Ordered by numeric value, so File2 comes before File10, and gaps in the numbering do not
    // matter. The lines of one entry meet under its number in whatever order they arrive.
    std::map<long, Numbered> byNumber;
    for (const std::string& raw : linesOf(text)) {
        const std::string line = trimmed(raw);
        // Splits at the first '=' only, so a path or title may hold more of them.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        const char* kinds[] = {"file", "title", "length"};
        for (int kind = 0; kind < 3; ++kind) {
            const size_t length = std::strlen(kinds[kind]);
            if (!startsWithNoCase(key, kinds[kind]) || key.size() == length) continue;
            char* end = nullptr;
            const long number = std::strtol(key.c_str() + length, &end, 10);
            // The whole rest of the key must be a number: "File12" counts, "File1x" does not.
            if (*end != '\0') continue;
            Numbered& entry = byNumber[number];
            if (kind == 0) {
                entry.file = value;
                // "File1=" with nothing after it names no track. Such a number, like one with only
                // a title or length, is skipped below without a reason being recorded.
                entry.hasFile = !value.empty();
            } else if (kind == 1) {
                entry.title = displayableTitle(value);
            } else {
                const long seconds = std::strtol(value.c_str(), &end, 10);
                entry.seconds = end != value.c_str() && seconds >= 0 && seconds < (1L << 30) ? static_cast<int>(seconds) : -1;
            }
        }
    }
    PlaylistRead out;
    for (auto& [number, entry] : byNumber)
        if (entry.hasFile) addEntry(out, entry.file, folder, std::move(entry.title), entry.seconds);
    return out;
}

// Whether `path` lies under `folder` (both absolute); the part below it in *relative.
bool pathUnder(const std::string& path, const std::string& folder, std::string* relative) {
    // The closing slash makes the match stop at a folder boundary: "/music" must not claim
    // "/music2/a.mp3".
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    // A path equal to the prefix is refused as well, so *relative is never empty on success and
    // the caller may look at its first character.
    if (prefix.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
    *relative = path.substr(prefix.size());
    return true;
}

// The line that names `path` in a playlist saved in `folder`: relative under
// it, else absolute; a URI when a line could not carry it as it is (a line
// end in it, or blanks at its end, which reading trims).
std::string pathLine(const std::string& path, const std::string& folder) {
    // The emptiness test has to precede back(), which is undefined on an empty string.
    const bool plain = path.find_first_of("\r\n") == std::string::npos && !path.empty() && !isSpace(path.back());
    if (!plain) return pathToFileUri(path);
    std::string relative;
    if (!pathUnder(path, folder, &relative)) return path;
    // Read back, a line starting with '#' would be a comment, one with a
    // scheme a URI, and leading blanks would be trimmed.
    if (relative[0] == '#' || isSpace(relative[0]) || hasUriScheme(relative)) return "./" + relative;
    return relative;
}

// A line end inside a title would make the rest of it read back as a path line, so each one
// becomes a space.
std::string oneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// write() may take only part of the data, so this goes on from where it stopped, and retries when
// a signal interrupts the call. On false, part of the text may already be in the file.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool isPlaylistPath(const std::string& path) {
    return endsWithNoCase(path, ".m3u") || endsWithNoCase(path, ".m3u8") || endsWithNoCase(path, ".pls");
}

PlaylistFormat playlistFormatOf(const std::string& path) {
    return endsWithNoCase(path, ".pls") ? PlaylistFormat::Pls : PlaylistFormat::M3u;
}

PlaylistRead parsePlaylist(const std::string& text, PlaylistFormat format, const std::string& folder) {
    return format == PlaylistFormat::Pls ? parsePls(text, folder) : parseM3u(text, folder);
}

// `out` is replaced only on success; on failure it keeps what it held.
bool readPlaylistFile(const std::string& path, PlaylistRead& out, std::string* error) {
    struct stat info;
    const int fd = openRegularFileAt(AT_FDCWD, path.c_str(), info);
    if (fd < 0) {
        // openRegularFileAt zeroes `info` first, so a nonzero mode means that something was opened
        // and then turned down. Otherwise nothing was learned about it and errno has the reason.
        if (error != nullptr) *error = info.st_mode != 0 ? "not a file" : std::strerror(errno);
        return false;
    }
    if (info.st_size > kLargestPlaylistBytes) {
        if (error != nullptr) *error = "too large for a playlist";
        close(fd);
        return false;
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error != nullptr) *error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // The size was checked before reading, but the file may grow meanwhile. Stopping here
        // keeps the text within one buffer of the limit.
        if (text.size() > static_cast<size_t>(kLargestPlaylistBytes)) break;
    }
    close(fd);
    out = parsePlaylist(text, playlistFormatOf(path), folderOf(path));
    return true;
}

std::string formatM3u8(const std::vector<PlaylistEntry>& entries, const std::string& folder) {
    std::string text = "#EXTM3U\n";
    for (const PlaylistEntry& entry : entries) {
        // Any negative length is written as -1. Commas in the title need no escaping, since
        // reading splits at the first one outside quotes, which is the one put here after the
        // number.
        text += "#EXTINF:" + std::to_string(entry.seconds < 0 ? -1 : entry.seconds) + "," + oneLine(entry.title) + "\n";
        text += pathLine(entry.path, folder) + "\n";
    }
    return text;
}

PlaylistSaveTarget playlistSaveTarget(const std::string& chosen) {
    const size_t slash = chosen.find_last_of('/');
    // Only the last path component is searched for a dot: "/a.b/mix" has none there, so it becomes
    // "/a.b/mix.m3u8" with `replace` false.
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (chosen.find('.', nameStart) != std::string::npos) return {chosen, true};
    return {chosen + ".m3u8", false};
}

namespace {

// rename() that never writes over a file already at `to`: EEXIST then.
int renameWithoutReplacing(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors mean that the exclusive rename is not supported. Any other, EEXIST
    // included, is the real answer and goes to the caller.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system that cannot rename exclusively: look first.
    struct stat there;
    // lstat does not follow links, so a symbolic link at `to` counts as taken even when its target
    // is gone. Setting EEXIST gives the caller the same error as renameat2 would.
    if (lstat(to, &there) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

}  // namespace

bool writeM3u8File(const std::string& path, const std::vector<PlaylistEntry>& entries, std::string* error,
                   bool replace) {
    // With the process id, this keeps temporary names apart between threads and between processes
    // saving the same playlist.
    static std::atomic<unsigned> serial{0};
    const std::string temporary =
        path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1));
    // The error text is taken first because close and unlink may change errno. Pass -1 when the
    // descriptor is already closed.
    auto fail = [&](int fd) {
        if (error != nullptr) *error = std::strerror(errno);
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        return false;
    };
    // Made with the permissions the user's umask gives a new file, like any
    // file a program saves.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    // Does not go through fail(): O_EXCL may have refused because the name exists, and unlinking
    // would then delete a file this call did not create.
    if (fd < 0) {
        if (error != nullptr) *error = std::strerror(errno);
        return false;
    }
    // The data must be on the disk before the rename; otherwise a crash could leave the new name
    // pointing at an empty or partial file.
    if (!writeAll(fd, formatM3u8(entries, folderOf(path))) || fsync(fd) != 0) return fail(fd);
    // On Linux the descriptor is released even when close reports an error, so it must not be
    // closed again.
    if (close(fd) != 0) return fail(-1);
    if (replace ? rename(temporary.c_str(), path.c_str()) != 0
                : renameWithoutReplacing(temporary.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST && !replace) {
            unlink(temporary.c_str());
            if (error != nullptr) *error = "a file of that name is there already; choose it by its full name to replace it";
            return false;
        }
        return fail(-1);
    }
    // The rename itself reaches the disk with the folder.
    const int folderFd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or flush the folder does not change the result, as the new playlist is
    // already in place under its name.
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

bool fileUriToPath(const std::string& uri, std::string& path) {
    if (!startsWithNoCase(uri, "file:")) return false;
    std::string rest = uri.substr(5);
    // The query and fragment are not part of a file's name (a '#' or '?' in
    // one is written %23, %3F).
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.compare(0, 2, "//") == 0) {
        const size_t slash = rest.find('/', 2);
        if (slash == std::string::npos) return false;
        const std::string host = rest.substr(2, slash - 2);
        if (!host.empty() && !(host.size() == std::strlen("localhost") && startsWithNoCase(host, "localhost")))
            return false;
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return false;
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
        // A '%' without two hex digits after it is kept as a plain character, so "/100%.mp3"
        // passes unchanged.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            decoded += rest[i];
        }
    }
    // Checked after decoding, since "%00" turns into a NUL only there.
    if (decoded.find('\0') != std::string::npos) return false;
    path = std::move(decoded);
    return true;
}

// Works byte by byte, escaping all but ASCII letters, digits and "/-_.~", so a line feed becomes
// "%0A" and the UTF-8 for é "%C3%A9". The unsigned copy matters: a negative char would index kHex
// out of range.
std::string pathToFileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                          c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// The result ends in a slash only for the root, which is why code joining a name to it checks for
// one first. A bare name gives "".
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}
