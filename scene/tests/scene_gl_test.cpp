// The shader loader, scene set-up and the per-frame scene step on a real
// OpenGL 3.3 core context (Mesa's software renderer under a private Xvfb).
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/message_log.h"
#include "scene/scene_content.h"
#include "scene/scene_frame.h"
#include "scene/shader_loader.h"
#include "tests/harness/gl_test_context.h"

namespace {

// Position depends on "view", so the uniform stays active after linking and checkSceneProgram can
// find it.
const char* const kVertexOk =
    "#version 330 core\nuniform mat4 view;\nlayout(location = 0) in vec3 p;\n"
    "void main() { gl_Position = view * vec4(p, 1.0); }\n";
const char* const kVertexWithoutView =
    "#version 330 core\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n";
const char* const kFragmentOk =
    "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
// Invalid in either stage, so it serves as both the vertex and the fragment source.
const char* const kBroken = "#version 330 core\nvoid main() { this is not glsl }\n";
// Compiles, but cannot link: the function it calls is declared and never defined.
const char* const kFragmentCallsMissing =
    "#version 330 core\nout vec4 c;\nvec4 helper();\nvoid main() { c = helper(); }\n";

// Shares one OpenGL context among the tests, and gives each test its own temporary folder and its
// own starting point in the message log. Tests write shader files into the folder, run the scene
// code and compare newLines() with the exact lines expected. A test with several cases moves
// firstLine_ forward before each one, so that earlier output is not counted again.
class SceneGl : public ::testing::Test {
protected:
    // A failure to open the context is only stored here; SetUp then reports it for each test.
    static void SetUpTestSuite() {
        std::string error;
        contextOpen_ = openGlTestContext(context_, error);
        if (!contextOpen_) contextError_ = error;
    }
    static void TearDownTestSuite() { closeGlTestContext(context_); }

    void SetUp() override {
        // Must come before the OpenGL calls below: a fatal failure here leaves SetUp and keeps the
        // test body from running without a context.
        ASSERT_TRUE(contextOpen_) << contextError_;
        // Process id and test name keep test processes running at the same time out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("tessra-scene-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "shaders");
        // Discards errors left by an earlier test, which would otherwise be logged as this test's
        // own.
        while (glGetError() != GL_NO_ERROR) {
        }
        firstLine_ = messageLog().lines.size();
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        // Deletes programs that setupScene left in the globals, so the next test starts with both
        // names at 0. The lines this logs fall before the next test's firstLine_.
        cleanupScene();
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // loader opens the file. Binary mode keeps the bytes as given, including a zero byte.
    void write(const char* name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Copies the lines logged since firstLine_, leaving the log itself untouched. This relies on
    // the log not having shrunk since the mark was taken.
    std::vector<std::string> newLines() const {
        const auto& lines = messageLog().lines;
        return std::vector<std::string>(lines.begin() + static_cast<long>(firstLine_), lines.end());
    }

    static GlTestContext context_;
    static bool contextOpen_;
    static std::string contextError_;
    std::filesystem::path dir_;
    size_t firstLine_ = 0;
};

GlTestContext SceneGl::context_;
bool SceneGl::contextOpen_ = false;
std::string SceneGl::contextError_;

// Walks loadShaderProgram through its failures in the order it can meet them: open, empty source,
// compile, link. A successful load comes last and must log nothing.
TEST_F(SceneGl, LoaderFailureLinesAreExact) {
    write("ok.vert", kVertexOk);
    write("ok.frag", kFragmentOk);
    write("empty.frag", "");
    write("broken.vert", kBroken);
    write("broken.frag", kBroken);
    write("missing_fn.frag", kFragmentCallsMissing);
    const std::string prefixCompile = "Shader compilation failed: ";
    const std::string empty = "Shader source is empty, could not load shaders.";

    // Both files missing: both open failures, vertex first, then the empty-source line.
    EXPECT_EQ(loadShaderProgram(path("none.vert"), path("none.frag")), 0u);
    EXPECT_EQ(newLines(), (std::vector<std::string>{"Failed to open shader file: " + path("none.vert"),
                                                    "Failed to open shader file: " + path("none.frag"),
                                                    empty}));

    firstLine_ = messageLog().lines.size();
    EXPECT_EQ(loadShaderProgram(path("ok.vert"), path("empty.frag")), 0u);
    // The empty file does open, so there is no open failure, just the line about the source.
    EXPECT_EQ(newLines(), (std::vector<std::string>{empty}));

    // Both stages broken: two compile lines, vertex first, no link attempt.
    firstLine_ = messageLog().lines.size();
    EXPECT_EQ(loadShaderProgram(path("broken.vert"), path("broken.frag")), 0u);
    std::vector<std::string> lines = newLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        // rfind with position 0 can match only at the start, so this tests that the line begins
        // with the prefix.
        EXPECT_EQ(line.rfind(prefixCompile, 0), 0u) << line;
        EXPECT_GT(line.size(), prefixCompile.size());       // carries the driver's log
        EXPECT_LE(line.size(), prefixCompile.size() + 511);  // cut to the 512-byte buffer
    }

    firstLine_ = messageLog().lines.size();
    // Both stages compile here, so the single line comes from the link step.
    EXPECT_EQ(loadShaderProgram(path("ok.vert"), path("missing_fn.frag")), 0u);
    lines = newLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Shader linking failed: ", 0), 0u) << lines[0];

    firstLine_ = messageLog().lines.size();
    const unsigned program = loadShaderProgram(path("ok.vert"), path("ok.frag"));
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(newLines().empty());
    // Programs loaded directly are not in the scene's globals, so cleanupScene would not free
    // them.
    glDeleteProgram(program);
}

TEST_F(SceneGl, TextAfterAZeroByteIsNotCompiled) {
    write("ok.frag", kFragmentOk);
    // The zero byte is added as a one-character string, because a literal containing it would be
    // cut off there when converted. readShaderFile returns the whole file; the text after the zero
    // is dropped when the source goes to OpenGL as a C string.
    write("zero.vert", std::string(kVertexOk) + std::string(1, '\0') + "garbage that would not compile");
    const unsigned program = loadShaderProgram(path("zero.vert"), path("ok.frag"));
    EXPECT_NE(program, 0u);
    glDeleteProgram(program);
}

// setupScene reads "shaders/..." relative to the working directory.
class WorkingDirectory {
public:
    // saved_ is initialised before the body changes directory, so it holds the old one.
    explicit WorkingDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    // Runs when the test body ends, before TearDown removes the folder the process was working in.
    ~WorkingDirectory() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// Three stages: no files, only the fog files, then clean-up. No candidate folder is expected to be
// complete in the first two, so findShaderFolder falls back to the relative "shaders" and the
// logged paths start with it.
TEST_F(SceneGl, SetupStopsAtTheFirstProgramThatFailsToLoad) {
    WorkingDirectory cwd(dir_);
    setupScene(500, 600);
    EXPECT_EQ(newLines(), (std::vector<std::string>{
                              "Setting up scene...", "Failed to open shader file: shaders/fog_vertex.glsl",
                              "Failed to open shader file: shaders/fog_fragment.glsl",
                              "Shader source is empty, could not load shaders.", "Failed to load fog shader."}));
    EXPECT_EQ(fogProgram, 0u);
    EXPECT_EQ(arrowProgram, 0u);
    EXPECT_TRUE(arrowItems.empty());

    write("shaders/fog_vertex.glsl", kVertexOk);
    write("shaders/fog_fragment.glsl", kFragmentOk);
    firstLine_ = messageLog().lines.size();
    // The fog program loads this time, but the missing arrow files end the set-up before the sets
    // are filled.
    setupScene(500, 600);
    EXPECT_NE(fogProgram, 0u);
    EXPECT_EQ(arrowProgram, 0u);
    EXPECT_TRUE(arrowItems.empty());
    EXPECT_EQ(newLines().back(), "Failed to load arrow shader.");

    // Only the fog program exists: clean-up deletes just that one.
    firstLine_ = messageLog().lines.size();
    // Copied first, because cleanupScene sets the global to 0 and the old name is needed to ask
    // OpenGL about it.
    const unsigned fog = fogProgram;
    cleanupScene();
    EXPECT_EQ(glIsProgram(fog), GL_FALSE);
    EXPECT_EQ(fogProgram, 0u);
    EXPECT_EQ(newLines(), (std::vector<std::string>{"Cleaning up scene resources.",
                                                    "Scene resources cleaned up successfully."}));
}

TEST_F(SceneGl, SetupWithTheShippedShadersFillsBothSets) {
    // SetUp has already created "shaders", so the shipped files are copied into an existing
    // folder. All four files are then present, which makes the working directory's folder the
    // first complete candidate.
    std::filesystem::copy(TESSRA_SHADERS_DIR, dir_ / "shaders", std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    WorkingDirectory cwd(dir_);
    setupScene(500, 600);
    EXPECT_EQ(newLines(), (std::vector<std::string>{"Setting up scene...", "Scene setup complete."}));
    EXPECT_NE(fogProgram, 0u);
    EXPECT_NE(arrowProgram, 0u);
    EXPECT_EQ(arrowItems.size(), 500u);
    EXPECT_EQ(fogParticles.size(), 5000u);

    // The shipped fog program validates and keeps "view": a frame logs nothing.
    firstLine_ = messageLog().lines.size();
    checkSceneProgram(fogProgram);
    // The streamed front() is evaluated only when the check fails, which is when there is a line
    // to show.
    EXPECT_TRUE(newLines().empty()) << newLines().front();
}

TEST_F(SceneGl, SceneStepLogsEachProblemOncePerFrame) {
    write("ok.vert", kVertexOk);
    write("noview.vert", kVertexWithoutView);
    write("ok.frag", kFragmentOk);
    const unsigned withoutView = loadShaderProgram(path("noview.vert"), path("ok.frag"));
    ASSERT_NE(withoutView, 0u);

    firstLine_ = messageLog().lines.size();
    // Two calls stand for two frames. Nothing remembers that a problem was already logged, so the
    // same line comes twice. The program itself is valid, so no other line appears.
    checkSceneProgram(withoutView);
    checkSceneProgram(withoutView);
    EXPECT_EQ(newLines(), (std::vector<std::string>{"View matrix uniform not found.",
                                                    "View matrix uniform not found."}));
    glDeleteProgram(withoutView);

    // No program at all: not valid, the GL_INVALID_VALUE of validating name 0,
    // and no "view".
    firstLine_ = messageLog().lines.size();
    checkSceneProgram(0);
    // The double space is expected: the prefix ends in one and reportGlErrors adds another. The
    // lookup of "view" raises an error of its own after the drain, which stays pending until the
    // next test's SetUp discards it.
    EXPECT_EQ(newLines(), (std::vector<std::string>{
                              "Shader program not valid",
                              "OpenGL error after validating shader program:  OpenGL error: 1281",
                              "View matrix uniform not found."}));
}

TEST_F(SceneGl, ReportGlErrorsDrainsThePendingErrors) {
    // With nothing pending the loop body never runs, so not even the prefix is logged.
    reportGlErrors("p:");
    EXPECT_TRUE(newLines().empty());
    // Mesa keeps one pending error at a time, so one is all a test can raise.
    glEnable(0xFFFF);  // GL_INVALID_ENUM
    reportGlErrors("p:");
    EXPECT_EQ(newLines(), (std::vector<std::string>{"p: OpenGL error: 1280"}));
    // Shows that the error was taken off, not just read.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
