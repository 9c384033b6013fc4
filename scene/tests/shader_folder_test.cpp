#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "scene/shader_folder.h"

namespace {

struct CandidateCase {
    const char* executable;
    const char* installed;
    std::vector<std::string> expected;
};

TEST(ShaderFolder, CandidatesStartInTheWorkingDirectory) {
    const CandidateCase cases[] = {
        {"/usr/bin/tessra", "/usr/share/tessra/shaders",
         {"shaders", "/usr/bin/shaders", "/usr/share/tessra/shaders"}},
        {"/home/me/tessra/build/tessra", "", {"shaders", "/home/me/tessra/build/shaders"}},
        {"", "/opt/t/share/tessra/shaders", {"shaders", "/opt/t/share/tessra/shaders"}},  // no /proc
        {"", "", {"shaders"}},
        {"/tessra", "", {"shaders", "/shaders"}},  // a binary in the root folder
        {"tessra", "", {"shaders"}},               // no folder part: nothing beside it to name
    };
    for (const CandidateCase& c : cases)
        EXPECT_EQ(shaderFolderCandidates(c.executable, c.installed), c.expected) << c.executable;
}

struct ChoiceCase {
    const char* name;
    std::set<std::string> existingFiles;
    const char* expected;
};

TEST(ShaderFolder, ChoosesTheFirstFolderThatHoldsEveryFile) {
    const std::vector<std::string> candidates = {"shaders", "/opt/bin/shaders", "/usr/share/tessra/shaders"};
    const std::vector<std::string> files = {"a.glsl", "b.glsl"};
    const ChoiceCase cases[] = {
        {"working directory wins", {"shaders/a.glsl", "shaders/b.glsl", "/opt/bin/shaders/a.glsl",
                                    "/opt/bin/shaders/b.glsl"}, "shaders"},
        {"beside the binary", {"/opt/bin/shaders/a.glsl", "/opt/bin/shaders/b.glsl",
                               "/usr/share/tessra/shaders/a.glsl", "/usr/share/tessra/shaders/b.glsl"},
         "/opt/bin/shaders"},
        {"installed", {"/usr/share/tessra/shaders/a.glsl", "/usr/share/tessra/shaders/b.glsl"},
         "/usr/share/tessra/shaders"},
        // A folder missing one file is passed over rather than half-loaded.
        {"partial folders skipped", {"shaders/a.glsl", "/opt/bin/shaders/b.glsl",
                                     "/usr/share/tessra/shaders/a.glsl", "/usr/share/tessra/shaders/b.glsl"},
         "/usr/share/tessra/shaders"},
        // Nothing complete: the working folder, so the failures name "shaders/...".
        {"none complete", {"shaders/a.glsl", "/opt/bin/shaders/b.glsl"}, "shaders"},
        {"nothing at all", {}, "shaders"},
    };
    for (const ChoiceCase& c : cases) {
        const auto isFile = [&](const std::string& path) { return c.existingFiles.count(path) > 0; };
        EXPECT_EQ(chooseShaderFolder(candidates, files, isFile), c.expected) << c.name;
    }
    EXPECT_EQ(chooseShaderFolder({}, files, [](const std::string&) { return true; }), "");
}

// The install copies every *.glsl of the source's shaders/; the list the
// folder is judged by must be exactly those, or an installed copy would never
// find a complete folder (or would accept one missing a file the scene reads).
TEST(ShaderFolder, SceneFilesAreTheShippedOnes) {
    std::set<std::string> shipped;
    for (const auto& entry : std::filesystem::directory_iterator(TESSRA_SHADERS_DIR))
        if (entry.path().extension() == ".glsl") shipped.insert(entry.path().filename().string());
    const std::vector<std::string>& files = sceneShaderFiles();
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), shipped);
    EXPECT_EQ(files.size(), shipped.size());  // no name twice
}

}  // namespace
