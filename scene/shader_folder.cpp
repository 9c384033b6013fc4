#include "scene/shader_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

// The build gives the folder that `cmake --install` puts the shaders in;
// without it (a build outside CMake) only the first two places are looked at.
#ifndef TESSRA_INSTALLED_SHADERS_DIR
#define TESSRA_INSTALLED_SHADERS_DIR ""
#endif

namespace {

// The folder part of a path: "/usr/bin/tessra" gives "/usr/bin", "/tessra"
// gives "/", a bare name gives "".
std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The running binary's path, "" when the kernel does not tell (no /proc).
std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return "";
    return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

const std::vector<std::string>& sceneShaderFiles() {
    static const std::vector<std::string> files = {"fog_vertex.glsl", "fog_fragment.glsl", "arrow_vertex.glsl",
                                                   "arrow_fragment.glsl"};
    return files;
}

std::vector<std::string> shaderFolderCandidates(const std::string& executablePath,
                                                const std::string& installedFolder) {
    std::vector<std::string> candidates = {kWorkingShaderFolder};
    const std::string binaryFolder = folderOf(executablePath);
    if (!binaryFolder.empty()) candidates.push_back(joinPath(binaryFolder, "shaders"));
    if (!installedFolder.empty()) candidates.push_back(installedFolder);
    return candidates;
}

std::string chooseShaderFolder(const std::vector<std::string>& candidates, const std::vector<std::string>& files,
                               const std::function<bool(const std::string&)>& isFile) {
    for (const std::string& folder : candidates) {
        bool complete = true;
        for (const std::string& file : files) complete = complete && isFile(joinPath(folder, file));
        if (complete) return folder;
    }
    return candidates.empty() ? "" : candidates.front();
}

std::string findShaderFolder() {
    return chooseShaderFolder(shaderFolderCandidates(executablePath(), TESSRA_INSTALLED_SHADERS_DIR),
                              sceneShaderFiles(), isRegularFile);
}
