#include "app/player_settings.h"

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

constexpr const char* kHexDigits = "0123456789ABCDEF";

bool needsEscape(unsigned char c) { return c == '\\' || c < 0x20 || c == 0x7F; }

std::string escapePath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (needsEscape(byte)) {
            out += "\\x";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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
        if (i + 3 < text.size() && text[i + 1] == 'x' && hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
            path += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

bool parseFlag(std::string_view text, bool& flag) {
    if (text != "0" && text != "1") return false;
    flag = (text == "1");
    return true;
}

bool parseVolume(std::string_view text, float& volume) {
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    if (!(value >= 0.0f && value <= 1.0f)) return false;  // NaN fails too
    volume = value;
    return true;
}

std::string formatVolume(float volume) {
    if (std::isnan(volume)) volume = PlayerSettings{}.volume;
    volume = std::fmin(std::fmax(volume, 0.0f), 1.0f);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), volume);
    return std::string(buffer, result.ptr);
}

// The folder part of a path with at least one '/'; "" when there is none.
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes every missing folder on the way to dir, each 0700.
bool makeDirectories(const std::string& dir) {
    struct stat info {};
    if (dir.empty() || stat(dir.c_str(), &info) == 0) return !dir.empty() && S_ISDIR(info.st_mode);
    const std::string parent = parentOf(dir);
    if (!parent.empty() && parent != dir && !makeDirectories(parent)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

bool syncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

enum class ReadOutcome { Read, Missing, Failed };

// error is errno's value when the outcome is Failed.
ReadOutcome readWholeFile(const std::string& path, std::string& text, int& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    error = errno;
    if (fd < 0) return error == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            close(fd);
            return ReadOutcome::Failed;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return ReadOutcome::Read;
}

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

std::string formatPlayerSettings(const PlayerSettings& settings) {
    std::string text = std::string(kPlayerSettingsVersionLine) + "\n";
    text += "volume=" + formatVolume(settings.volume) + "\n";
    text += std::string("muted=") + (settings.muted ? "1" : "0") + "\n";
    text += std::string("repeat=") + (settings.repeat ? "1" : "0") + "\n";
    text += std::string("repeatAll=") + (settings.repeatAll ? "1" : "0") + "\n";
    text += std::string("showAudioLibrary=") + (settings.showAudioLibrary ? "1" : "0") + "\n";
    for (const std::string& path : settings.trackPaths) text += "track=" + escapePath(path) + "\n";
    return text;
}

bool parsePlayerSettings(const std::string& text, PlayerSettings& settings) {
    PlayerSettings read;
    std::string_view rest = text;
    bool first = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A CR of the file's own line end (a raw one in a path is always escaped).
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != kPlayerSettingsVersionLine) return false;
            first = false;
            continue;
        }
        if (line.empty()) continue;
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
        } else if (key == "track") {
            std::string path;
            ok = unescapePath(value, path) && !path.empty();
            if (ok) read.trackPaths.push_back(std::move(path));
        }
        if (!ok) return false;
    }
    if (first) return false;  // empty text: not even the version line
    settings = std::move(read);
    return true;
}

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

bool savePlayerSettingsTo(const std::string& path, const PlayerSettings& settings) {
    const std::string dir = parentOf(path);
    if (dir.empty() || !makeDirectories(dir)) return false;
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = writeAll(fd, formatPlayerSettings(settings)) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // Without this the rename itself may not survive a crash.
    return syncDirectory(dir);
}

PlayerSettings loadPlayerSettingsFrom(const std::string& path) {
    PlayerSettings settings;
    std::string text;
    int error = 0;
    switch (readWholeFile(path, text, error)) {
    case ReadOutcome::Missing:
        return settings;
    case ReadOutcome::Failed:
        logMessage("Settings file could not be read (" + std::string(std::strerror(error)) + "): " + path +
                   "; started with defaults.");
        return settings;
    case ReadOutcome::Read:
        break;
    }
    if (!parsePlayerSettings(text, settings)) {
        const std::string keptPath = path + ".bad";
        if (rename(path.c_str(), keptPath.c_str()) == 0) {
            logMessage("Settings file was damaged; kept as " + keptPath + " and started with defaults.");
        } else {
            logMessage("Settings file was damaged and could not be kept as " + keptPath +
                       "; started with defaults.");
        }
        return PlayerSettings{};
    }
    dropVanishedTracks(settings);
    return settings;
}

void dropVanishedTracks(PlayerSettings& settings) {
    std::vector<std::string> kept;
    kept.reserve(settings.trackPaths.size());
    for (std::string& path : settings.trackPaths) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            logMessage("Remembered file is gone: " + path);
            continue;
        }
        kept.push_back(std::move(path));
    }
    settings.trackPaths = std::move(kept);
}

bool savePlayerSettings(const PlayerSettings& settings) {
    const std::string path = playerSettingsPath();
    return !path.empty() && savePlayerSettingsTo(path, settings);
}

PlayerSettings loadPlayerSettings() {
    const std::string path = playerSettingsPath();
    return path.empty() ? PlayerSettings{} : loadPlayerSettingsFrom(path);
}
