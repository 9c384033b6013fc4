// Playlist files: reading M3U/M3U8 and PLS, writing M3U8.
//
// Reading: each entry becomes an absolute path. A relative entry is taken
// against the playlist's own folder, a "file://" URI is percent-decoded (only
// an empty host or "localhost": a file on this machine), and any other URI
// (http://, a remote host) is left out with its reason. An #EXTINF line (M3U)
// or TitleN (PLS) gives the entry a title. Line ends may be LF or CRLF, and a
// UTF-8 byte order mark is skipped. Paths are kept byte for byte; a title that
// is not UTF-8 is taken as Latin-1 (what old M3U files are written in) and
// converted, so it can be drawn.
//
// Writing: "#EXTM3U", then "#EXTINF:<seconds>,<title>" and the path for each
// entry; a path under the playlist's folder is written relative to it, any
// other one absolute. A path that a line could not carry (a line end in it)
// is written as a file:// URI. The file is replaced atomically: written to a
// temporary beside it, flushed to the disk, then renamed over it.
//
// Pure of the player: runs on a worker thread (it reads and writes files) and
// touches nothing but its arguments.
#pragma once

#include <string>
#include <vector>

struct PlaylistEntry {
    std::string path;   // absolute
    std::string title;  // from #EXTINF or TitleN, UTF-8; "" when none
    int seconds = -1;   // the length the file gives, -1 when unknown
};

struct PlaylistRead {
    std::vector<PlaylistEntry> entries;
    std::vector<std::string> leftOut;  // entries that name no local file, each with why
};

enum class PlaylistFormat { M3u, Pls };

// Whether the file is a playlist by its name: .m3u, .m3u8, .pls in any case.
bool isPlaylistPath(const std::string& path);
// The format for such a name (M3u for anything but .pls).
PlaylistFormat playlistFormatOf(const std::string& path);

// The playlist's text read as `format`; relative entries are taken against
// `folder` (absolute, the playlist's folder).
PlaylistRead parsePlaylist(const std::string& text, PlaylistFormat format, const std::string& folder);

// Reads the playlist file at `path` (absolute). False, with why in *error,
// when it cannot be read; an empty playlist reads as true with no entries.
bool readPlaylistFile(const std::string& path, PlaylistRead& out, std::string* error);

// The M3U8 text for the entries, to be saved in `folder` (absolute).
std::string formatM3u8(const std::vector<PlaylistEntry>& entries, const std::string& folder);

// Writes formatM3u8 to `path` (absolute) atomically. False, with why in
// *error, when it could not be written; the file at `path` is then as it was.
// With `replace` false a file already at `path` is never written over (the
// error then says so).
bool writeM3u8File(const std::string& path, const std::vector<PlaylistEntry>& entries, std::string* error,
                   bool replace = true);

// Where a playlist the user named `chosen` is saved: a name without an
// extension gets ".m3u8", the format written. `replace` says whether a file
// already there may be written over: only when the chooser named it as it
// is (and so asked first), never when the extension was added here.
struct PlaylistSaveTarget {
    std::string path;
    bool replace = true;
};
PlaylistSaveTarget playlistSaveTarget(const std::string& chosen);

// "file://" URI text <-> a local path. fileUriToPath is false for another
// scheme, a remote host, a path that is not absolute or one holding a NUL.
bool fileUriToPath(const std::string& uri, std::string& path);
std::string pathToFileUri(const std::string& path);

// The folder part of an absolute path ("/a/b.m3u" -> "/a"; "/x" -> "/").
std::string folderOf(const std::string& path);
