// Where the scene's GLSL files are read from. A copy started from the build
// folder or a source checkout reads "shaders/" in its working directory; an
// installed copy is started from anywhere and reads the folder that was
// installed beside it or under its install prefix.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The working-directory folder, always the first candidate: when no candidate
// holds the files, paths are built on it, so what is logged about the missing
// files names "shaders/...".
inline constexpr const char* kWorkingShaderFolder = "shaders";

// Every file the scene reads from the shader folder.
const std::vector<std::string>& sceneShaderFiles();

// The folders to look in, in order: "shaders" in the working directory, then
// "shaders" beside the binary at executablePath (left out when that is ""),
// then installedFolder (left out when "").
std::vector<std::string> shaderFolderCandidates(const std::string& executablePath,
                                                const std::string& installedFolder);

// The first candidate that holds every one of files (isFile answers for a
// path "<folder>/<file>"); the first candidate when none does, "" when there
// are no candidates.
std::string chooseShaderFolder(const std::vector<std::string>& candidates, const std::vector<std::string>& files,
                               const std::function<bool(const std::string&)>& isFile);

// The folder this process reads its shaders from, looked up on disk with the
// binary's own path (/proc/self/exe) and the install prefix it was built for.
std::string findShaderFolder();
