/*
 * Keeps image bytes in files named by their content. The leading bytes give the extension and a
 * hash of the whole gives the name; a regular file already at that path is returned without
 * writing. Otherwise the bytes go to a temporary file in the same folder, which is renamed once
 * complete. Failures come back as an empty string, and a temporary file is unlinked when a later
 * step fails.
 */
#include "audio/cover_cache.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "audio/track_tags.h"

namespace {

bool startsWith(const std::string& bytes, const char* prefix, size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), prefix, length) == 0;
}

// Makes `dir` and any missing folder above it, each 0700.
bool makeFolders(const std::string& dir) {
    // Starting at 1 skips the root slash: "/a/b" is tried as "/a", then as "/a/b", where npos
    // marks the last step.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? dir : dir.substr(0, slash);
        struct stat info {};
        if (stat(part.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            if (slash == std::string::npos) break;
            continue;
        }
        // EEXIST is tolerated because another thread or process may have made the folder since the
        // stat. If a plain file holds the name, the next mkdir or the final stat fails instead.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, so the loop cannot spin without progress.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string sha256Hex(const std::string& bytes) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                             bytes.size());
    std::string out = hex != nullptr ? hex : "";
    g_free(hex);
    return out;
}

}  // namespace

std::string coverCacheDir() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/tessra/covers";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/tessra/covers";
    return {};
}

const char* coverExtension(const std::string& bytes) {
    if (startsWith(bytes, "\xFF\xD8\xFF", 3)) return "jpg";
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) return "png";
    if (startsWith(bytes, "GIF87a", 6) || startsWith(bytes, "GIF89a", 6)) return "gif";
    // RIFF also opens other formats such as WAV, so the tag at offset 8 decides.
    if (startsWith(bytes, "RIFF", 4) && bytes.size() >= 12 && bytes.compare(8, 4, "WEBP") == 0) return "webp";
    if (startsWith(bytes, "BM", 2)) return "bmp";
    return "";
}

std::string storeCover(const std::string& dir, const std::string& bytes) {
    const char* extension = coverExtension(bytes);
    if (dir.empty() || *extension == '\0' || bytes.size() > kCoverMaxBytes) return {};
    const std::string hash = sha256Hex(bytes);
    if (hash.empty()) return {};
    const std::string path = dir + "/" + hash + "." + extension;
    // Named by content: a file already there holds these bytes (a partial
    // one never gets this name, see below).
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
    if (!makeFolders(dir)) return {};
    std::string temp = dir + "/." + hash + ".XXXXXX";
    const int fd = mkstemp(temp.data());  // 0600
    if (fd < 0) return {};
    // Flushed before the rename, so the final name is not given to data still unwritten.
    const bool written = writeAll(fd, bytes) && fsync(fd) == 0;
    // close comes first so that it runs even after a failed write; rename runs only when
    // everything before it succeeded.
    if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return {};
    }
    return path;
}
