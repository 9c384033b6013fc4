#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/player_settings.h"
#include "base/message_log.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

bool sameSettings(const PlayerSettings& a, const PlayerSettings& b) {
    return a.trackPaths == b.trackPaths && a.volume == b.volume && a.muted == b.muted && a.repeat == b.repeat &&
           a.repeatAll == b.repeatAll && a.showAudioLibrary == b.showAudioLibrary;
}

PlayerSettings withTracks(std::vector<std::string> paths) {
    PlayerSettings settings;
    settings.trackPaths = std::move(paths);
    return settings;
}

TEST(PlayerSettingsText, WritesTheDocumentedLayout) {
    PlayerSettings settings;
    settings.volume = 0.35f;
    settings.repeatAll = true;
    settings.showAudioLibrary = true;
    settings.trackPaths = {"/music/a.mp3", "/music/odd\\name\n2.wav"};
    EXPECT_EQ(formatPlayerSettings(settings),
              "tessra-settings 1\nvolume=0.35\nmuted=0\nrepeat=0\nrepeatAll=1\nshowAudioLibrary=1\n"
              "track=/music/a.mp3\ntrack=/music/odd\\\\name\\x0A2.wav\n");
}

TEST(PlayerSettingsText, EverySettingRoundTrips) {
    PlayerSettings allOn;
    allOn.volume = 1.0f;
    allOn.muted = allOn.repeat = allOn.repeatAll = allOn.showAudioLibrary = true;
    PlayerSettings quiet;
    quiet.volume = 0.0f;
    PlayerSettings tiny;
    tiny.volume = std::numeric_limits<float>::denorm_min();
    PlayerSettings odd;
    odd.volume = 0.1f + 0.2f;  // needs every digit to come back exactly
    odd.trackPaths = {
        "/m/Björk – Jóga.mp3",
        "/m/line\nend",
        "/m/cr\r",
        "\r\n",
        "/m/back\\slash\\",
        "/m/looks escaped \\x41 \\\\",
        "/m/tab\tdel\x7f bell\x07",
        "/m/key=value=",
        "  /m/spaces around  ",
        "/m/\xff\xfe not UTF-8",
        "relative/kept.mp3",
        "/m/a.mp3",
        "/m/a.mp3",  // duplicates stay
    };
    for (const PlayerSettings& settings : {PlayerSettings{}, allOn, quiet, tiny, odd}) {
        PlayerSettings read = withTracks({"/stale"});
        read.volume = 0.9f;
        ASSERT_TRUE(parsePlayerSettings(formatPlayerSettings(settings), read));
        EXPECT_TRUE(sameSettings(read, settings)) << formatPlayerSettings(settings);
    }
}

TEST(PlayerSettingsText, VolumeIsWrittenWithinRange) {
    struct Case {
        float written;
        float read;
    };
    const Case cases[] = {{1.5f, 1.0f},
                          {-0.25f, 0.0f},
                          {std::numeric_limits<float>::infinity(), 1.0f},
                          {std::nanf(""), 0.5f}};
    for (const Case& c : cases) {
        PlayerSettings settings;
        settings.volume = c.written;
        PlayerSettings read;
        ASSERT_TRUE(parsePlayerSettings(formatPlayerSettings(settings), read)) << c.written;
        EXPECT_EQ(read.volume, c.read);
    }
}

struct ParseCase {
    const char* name;
    std::string text;
    bool valid;
    PlayerSettings expected;  // when valid
};

PlayerSettings volumeAndTracks(float volume, std::vector<std::string> paths) {
    PlayerSettings settings = withTracks(std::move(paths));
    settings.volume = volume;
    return settings;
}

PlayerSettings mutedOnly() {
    PlayerSettings settings;
    settings.muted = true;
    return settings;
}

TEST(PlayerSettingsText, ReadsOrRejectsEveryTextInTheTable) {
    const ParseCase cases[] = {
        {"version line alone gives defaults", "tessra-settings 1\n", true, {}},
        {"no final line end", "tessra-settings 1\nvolume=0.25", true, volumeAndTracks(0.25f, {})},
        {"keys in any order, tracks keep theirs", "tessra-settings 1\ntrack=/b\nvolume=1\ntrack=/a\n", true,
         volumeAndTracks(1.0f, {"/b", "/a"})},
        {"CR LF line ends", "tessra-settings 1\r\nmuted=1\r\n", true, mutedOnly()},
        {"blank lines skipped", "tessra-settings 1\n\n\nmuted=1\n\n", true, mutedOnly()},
        {"unknown key skipped", "tessra-settings 1\nshuffle=1\nmuted=1\n", true, mutedOnly()},
        {"later line wins", "tessra-settings 1\nmuted=0\nmuted=1\n", true, mutedOnly()},
        {"lower-case hex and raw tab", "tessra-settings 1\ntrack=/a\\x0a\tb\n", true,
         volumeAndTracks(0.5f, {"/a\n\tb"})},
        {"exponent form", "tessra-settings 1\nvolume=2.5e-1\n", true, volumeAndTracks(0.25f, {})},
        {"empty", "", false, {}},
        {"no version line", "volume=0.5\n", false, {}},
        {"blank before the version", "\ntessra-settings 1\n", false, {}},
        {"other version", "tessra-settings 2\nvolume=0.5\n", false, {}},
        {"version with trailing text", "tessra-settings 1 \n", false, {}},
        {"line without '='", "tessra-settings 1\nmuted\n", false, {}},
        {"volume not a number", "tessra-settings 1\nvolume=loud\n", false, {}},
        {"volume empty", "tessra-settings 1\nvolume=\n", false, {}},
        {"volume with trailing text", "tessra-settings 1\nvolume=0.5 \n", false, {}},
        {"volume with a sign", "tessra-settings 1\nvolume=+0.5\n", false, {}},
        {"volume above 1", "tessra-settings 1\nvolume=1.0001\n", false, {}},
        {"volume below 0", "tessra-settings 1\nvolume=-0.1\n", false, {}},
        {"volume NaN", "tessra-settings 1\nvolume=nan\n", false, {}},
        {"volume infinite", "tessra-settings 1\nvolume=inf\n", false, {}},
        {"volume beyond float", "tessra-settings 1\nvolume=1e400\n", false, {}},
        {"flag 2", "tessra-settings 1\nrepeat=2\n", false, {}},
        {"flag as a word", "tessra-settings 1\nrepeatAll=true\n", false, {}},
        {"flag empty", "tessra-settings 1\nshowAudioLibrary=\n", false, {}},
        {"unknown escape", "tessra-settings 1\ntrack=/a\\n\n", false, {}},
        {"short hex escape", "tessra-settings 1\ntrack=/a\\x4\n", false, {}},
        {"bad hex digits", "tessra-settings 1\ntrack=/a\\xZZ\n", false, {}},
        {"backslash at the end", "tessra-settings 1\ntrack=/a\\\n", false, {}},
        {"empty track", "tessra-settings 1\ntrack=\n", false, {}},
        {"damage after good lines", "tessra-settings 1\nvolume=0.5\ntrack=/a\nmuted=yes\n", false, {}},
        {"binary junk", "\x7f" "ELF\x00\x01"s, false, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSettings read = withTracks({"/untouched"});
        read.volume = 0.75f;
        const PlayerSettings before = read;
        ASSERT_EQ(parsePlayerSettings(c.text, read), c.valid);
        EXPECT_TRUE(sameSettings(read, c.valid ? c.expected : before));
    }
}

// A private folder for the files of one test, removed afterwards.
class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tessra-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/config/tessra/settings";
        logStart_ = messageLog().lines.size();
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }

    void write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    static std::string read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::vector<std::string> newLogLines() const {
        const std::vector<std::string>& lines = messageLog().lines;
        return std::vector<std::string>(lines.begin() + static_cast<long>(logStart_), lines.end());
    }
    std::vector<std::string> filesIn(const std::string& dir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    std::string path_;
    size_t logStart_ = 0;
};

TEST_F(SettingsFolder, SaveMakesPrivateFoldersAndLoadGivesItBack) {
    write(dir_ + "/music/a b.mp3", "x");
    write(dir_ + "/music/line\nend.wav", "x");
    PlayerSettings settings = withTracks({dir_ + "/music/line\nend.wav", dir_ + "/music/a b.mp3"});
    settings.volume = 0.8f;
    settings.repeat = true;
    ASSERT_TRUE(savePlayerSettingsTo(path_, settings));
    for (const std::string& folder : {dir_ + "/config", dir_ + "/config/tessra"}) {
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_EQ(read(path_), formatPlayerSettings(settings));
    EXPECT_EQ(filesIn(dir_ + "/config/tessra"), std::vector<std::string>{"settings"});
    EXPECT_TRUE(sameSettings(loadPlayerSettingsFrom(path_), settings));

    // A second save replaces the first whole.
    ASSERT_TRUE(savePlayerSettingsTo(path_, PlayerSettings{}));
    EXPECT_EQ(read(path_), formatPlayerSettings(PlayerSettings{}));
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(SettingsFolder, MissingFileGivesDefaultsQuietly) {
    EXPECT_TRUE(sameSettings(loadPlayerSettingsFrom(path_), PlayerSettings{}));
    EXPECT_TRUE(newLogLines().empty());
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SettingsFolder, FailedWriteLeavesTheOldFileAndNoLeftovers) {
    const std::string old = formatPlayerSettings(withTracks({"/old.mp3"}));
    write(path_, old);
    // A file size limit stands in for a full disk: the write fails part-way.
    PlayerSettings big = withTracks(std::vector<std::string>(200, "/music/" + std::string(100, 'x')));
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved4k = savePlayerSettingsTo(path_, big);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved4k);
    EXPECT_EQ(read(path_), old);
    EXPECT_EQ(filesIn(dir_ + "/config/tessra"), std::vector<std::string>{"settings"});

    // A folder that cannot be made: a plain file stands where it should be.
    write(dir_ + "/blocked", "not a folder");
    EXPECT_FALSE(savePlayerSettingsTo(dir_ + "/blocked/tessra/settings", big));
    EXPECT_FALSE(savePlayerSettingsTo("settings-without-folder", big));
    EXPECT_FALSE(fs::exists("settings-without-folder"));
}

TEST_F(SettingsFolder, ReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const std::string old = formatPlayerSettings(withTracks({"/old.mp3"}));
    write(path_, old);
    fs::permissions(dir_ + "/config/tessra", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(savePlayerSettingsTo(path_, PlayerSettings{}));
    fs::permissions(dir_ + "/config/tessra", fs::perms::owner_all);
    EXPECT_EQ(read(path_), old);
    EXPECT_EQ(filesIn(dir_ + "/config/tessra"), std::vector<std::string>{"settings"});
}

TEST_F(SettingsFolder, DamagedFileIsKeptAsBadAndDefaultsStart) {
    write(path_ + ".bad", "an older damaged file");
    write(path_, "tessra-settings 1\nvolume=11\ntrack=/m/a.mp3\n");
    EXPECT_TRUE(sameSettings(loadPlayerSettingsFrom(path_), PlayerSettings{}));
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(read(path_ + ".bad"), "tessra-settings 1\nvolume=11\ntrack=/m/a.mp3\n");
    EXPECT_EQ(newLogLines(), std::vector<std::string>{"Settings file was damaged; kept as " + path_ +
                                                      ".bad and started with defaults."});
    // The next start finds no file and says nothing more.
    EXPECT_TRUE(sameSettings(loadPlayerSettingsFrom(path_), PlayerSettings{}));
    EXPECT_EQ(newLogLines().size(), 1u);
}

TEST_F(SettingsFolder, UnreadableFileIsLeftAloneWithOneLine) {
    fs::create_directories(path_);  // a folder where the file should be cannot be read as one
    EXPECT_TRUE(sameSettings(loadPlayerSettingsFrom(path_), PlayerSettings{}));
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_FALSE(fs::exists(path_ + ".bad"));
    ASSERT_EQ(newLogLines().size(), 1u);
    EXPECT_NE(newLogLines()[0].find("Settings file could not be read"), std::string::npos);
}

TEST_F(SettingsFolder, VanishedTracksAreSkippedWithOneLineEach) {
    write(dir_ + "/music/kept.mp3", "x");
    write(dir_ + "/music/file", "x");
    fs::create_symlink(dir_ + "/music/nowhere.mp3", dir_ + "/music/dangling.mp3");
    const std::vector<std::string> remembered = {
        dir_ + "/music/gone.mp3",          // deleted
        dir_ + "/music/kept.mp3",
        dir_ + "/music/file/inside.mp3",   // a file where a folder was
        dir_ + "/music/dangling.mp3",      // a link to nothing
        dir_ + "/music/kept.mp3",
        dir_ + "/unmounted/drive/b.mp3",   // its whole folder has gone
    };
    ASSERT_TRUE(savePlayerSettingsTo(path_, withTracks(remembered)));
    const PlayerSettings loaded = loadPlayerSettingsFrom(path_);
    EXPECT_EQ(loaded.trackPaths, (std::vector<std::string>{dir_ + "/music/kept.mp3", dir_ + "/music/kept.mp3"}));
    EXPECT_EQ(newLogLines(), (std::vector<std::string>{
                                 "Remembered file is gone: " + dir_ + "/music/gone.mp3",
                                 "Remembered file is gone: " + dir_ + "/music/file/inside.mp3",
                                 "Remembered file is gone: " + dir_ + "/music/dangling.mp3",
                                 "Remembered file is gone: " + dir_ + "/unmounted/drive/b.mp3",
                             }));
}

TEST(PlayerSettingsPath, ConfigHomeWhenAbsoluteElseHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string configValue = savedConfig != nullptr ? savedConfig : "";
    const std::string homeValue = savedHome != nullptr ? savedHome : "";

    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(playerSettingsPath(), "/cfg/tessra/settings");
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
        if (value == nullptr) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", value, 1);
        }
        EXPECT_EQ(playerSettingsDirectory(), "/home/someone/.config/tessra") << (value ? value : "(unset)");
    }
    // Without a usable HOME the password database's home is used.
    setenv("HOME", "relative", 1);
    const std::string fallback = playerSettingsDirectory();
    EXPECT_TRUE(fallback.empty() || (fallback[0] == '/' && fallback.find("relative") == std::string::npos))
        << fallback;

    if (savedConfig != nullptr) {
        setenv("XDG_CONFIG_HOME", configValue.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    if (savedHome != nullptr) {
        setenv("HOME", homeValue.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

}  // namespace
