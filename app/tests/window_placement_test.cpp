/*
 * Checks that a saved window position is read back from sound and damaged files, and that it ends
 * up somewhere visible. The fixture gives its tests a scratch path; the table test fills the file
 * by hand, the writer test through appendWindowPlacement, and loadWindowPlacementFrom reads it
 * back. Table rows also go straight to parseWindowPlacement, so the file and text routes must
 * agree. The last test uses no file: it passes rectangles to keepWindowOnScreen.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/window_onscreen.h"
#include "app/window_placement.h"

namespace {

class PlacementFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("tessra-placement-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                    .string();
        // A run that died before TearDown may have left a file here. The missing-file test needs
        // it gone, and the writer test compares the whole contents. Removing an absent file is no
        // error.
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    void write(const std::string& text) {
        // Opening truncates, so each table row replaces the one before. Binary mode keeps CR LF
        // and zero bytes as given, and the stream closes on return, before the loader opens the
        // file.
        std::ofstream file(path_, std::ios::binary);
        file << text;
    }
    std::string read() const {
        std::ifstream file(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::string path_;
};

struct FileCase {
    const char* name;
    std::string text;
    // When false, the row's x and y are ignored and the test expects its own start values back.
    bool found;
    int32_t x;  // expected when found
    int32_t y;
};

// Damaged and odd files: whatever they hold, the result is either both
// coordinates from a line that parsed, or "no placement" with x, y untouched.
const FileCase kFileCases[] = {
    // (std::string, so the junk case can hold a zero byte)
    {"one record", "[Window]\nPosX=710\nPosY=240\n", true, 710, 240},
    {"CR LF line ends", "[Window]\r\nPosX=710\r\nPosY=240\r\n", true, 710, 240},
    {"last record wins", "[Window]\nPosX=1\nPosY=2\n[Window]\nPosX=3\nPosY=4\n[Window]\nPosX=-120\nPosY=35\n",
     true, -120, 35},
    {"blanks, sign and trailing text", "PosX=  42abc\nPosY=\t+7 px\n", true, 42, 7},
    {"key anywhere in the line", "  window PosX=5\n#PosY=6\n", true, 5, 6},
    {"comments and headers change nothing", "; saved\n[Window]\nPosX=9\n[Other]\nPosY=8\n", true, 9, 8},
    {"both keys on a line count as PosX", "PosX=1 PosY=2\nPosY=3\n", true, 1, 3},
    {"value after the line's first '='", "a=b PosX=5\nPosX=11\nPosY=12\n", true, 11, 12},
    {"32-bit limits", "PosX=-2147483648\nPosY=2147483647\n", true, INT32_MIN, INT32_MAX},
    {"no final line end", "PosX=10\nPosY=20", true, 10, 20},
    {"empty file", "", false, 0, 0},
    {"only a header", "[Window]\n", false, 0, 0},
    {"PosY missing", "[Window]\nPosX=10\n", false, 0, 0},
    {"PosX missing", "[Window]\nPosY=10\n", false, 0, 0},
    {"not a number", "PosX=abc\nPosY=10\n", false, 0, 0},
    {"sign without digits", "PosX=-\nPosY=10\n", false, 0, 0},
    {"empty value", "PosX=\nPosY=10\n", false, 0, 0},
    {"just past INT32_MAX", "PosX=2147483648\nPosY=10\n", false, 0, 0},
    {"just past INT32_MIN", "PosX=-2147483649\nPosY=10\n", false, 0, 0},
    {"would wrap 64 bits", "PosX=99999999999999999999999\nPosY=10\n", false, 0, 0},
    {"damaged last record keeps the earlier value", "PosX=100\nPosY=200\nPosX=oops\nPosY=99999999999\n",
     true, 100, 200},
    {"truncated last record", "[Window]\nPosX=100\nPosY=200\n[Window]\nPosX=3", true, 3, 200},
    {"binary junk", std::string("\x01\xff\x00PosX=1\n", 10), false, 0, 0},
};

TEST_F(PlacementFile, ReaderHandlesEveryFileInTheTable) {
    for (const FileCase& c : kFileCases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        // Start values that no row expects, so a reader that stores PosX=10 and then fails for
        // lack of PosY is caught.
        int32_t x = 12345;
        int32_t y = 67890;
        ASSERT_EQ(loadWindowPlacementFrom(path_, x, y), c.found);
        EXPECT_EQ(x, c.found ? c.x : 12345);
        EXPECT_EQ(y, c.found ? c.y : 67890);
        // The text parser, which the fuzz target drives, reads the same.
        int32_t textX = 12345;
        int32_t textY = 67890;
        // Compared with the loader's x and y, so on a row without a placement both routes must
        // leave the start values alone.
        ASSERT_EQ(parseWindowPlacement(c.text, textX, textY), c.found);
        EXPECT_EQ(textX, x);
        EXPECT_EQ(textY, y);
    }
}

TEST_F(PlacementFile, MissingFileMeansNoPlacement) {
    int32_t x = 1;
    int32_t y = 2;
    // Nothing has written to path_ since SetUp removed it, so there is no file to open.
    EXPECT_FALSE(loadWindowPlacementFrom(path_, x, y));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
}

TEST_F(PlacementFile, WriterAppendsOneRecordPerSaveAndTheReaderTakesTheLast) {
    ASSERT_TRUE(appendWindowPlacement(path_, 710, 240));
    EXPECT_EQ(read(), "[Window]\nPosX=710\nPosY=240\n");
    ASSERT_TRUE(appendWindowPlacement(path_, -120, 35));
    // Both ends of int32_t must survive the trip through text, here as the last of three records.
    ASSERT_TRUE(appendWindowPlacement(path_, INT32_MIN, INT32_MAX));
    EXPECT_EQ(read(),
              "[Window]\nPosX=710\nPosY=240\n[Window]\nPosX=-120\nPosY=35\n"
              "[Window]\nPosX=-2147483648\nPosY=2147483647\n");
    int32_t x = 0;
    int32_t y = 0;
    ASSERT_TRUE(loadWindowPlacementFrom(path_, x, y));
    EXPECT_EQ(x, INT32_MIN);
    EXPECT_EQ(y, INT32_MAX);
}

TEST_F(PlacementFile, WriterReportsAFolderItCannotWriteTo) {
    EXPECT_FALSE(appendWindowPlacement("/nonexistent-folder/config.ini", 1, 2));
}

}  // namespace

// ---- Keeping the window on screen ------------------------------------------------

struct OnScreenCase {
    const char* name;
    ScreenRect window;
    // Empty when no work area is known; the position must then come back as it went in.
    std::vector<ScreenRect> areas;
    int32_t x;  // where it ends up
    int32_t y;
};

TEST(WindowOnScreen, SavedPositionsAreKeptOrPulledOntoTheNearestWorkArea) {
    const ScreenRect left{0, 0, 1920, 1080};
    const ScreenRect right{1920, 0, 1280, 1024};
    const ScreenRect panelled{0, 30, 1920, 1050};  // a panel takes the top 30 pixels
    // With a 500 by 227 window on the left area, x = -400 leaves 100 pixels showing and is kept,
    // while -470 leaves 30 and is pulled to 0. Off the right, 1850 becomes 1920 - 500 = 1420; off
    // the bottom, 1060 becomes 1080 - 227 = 853. One row lists the right area first, so taking the
    // first entry would fail. INT32_MAX plus a height does not fit in 32 bits, so that sum must
    // not be formed in int32_t.
    const OnScreenCase cases[] = {
        {"inside", {710, 240, 500, 227}, {left}, 710, 240},
        {"on the second monitor", {2500, 300, 500, 227}, {left, right}, 2500, 300},
        {"across both monitors", {1700, 100, 500, 227}, {left, right}, 1700, 100},
        {"mostly off the left, a usable strip left", {-400, 100, 500, 227}, {left}, -400, 100},
        {"mostly off the bottom, the top strip visible", {100, 1040, 500, 227}, {left}, 100, 1040},
        {"too little off the left", {-470, 100, 500, 227}, {left}, 0, 100},
        {"off the right", {1850, 100, 500, 227}, {left}, 1420, 100},
        {"under the bottom edge", {100, 1060, 500, 227}, {left}, 100, 853},
        {"the menu bar above the top", {100, -20, 500, 227}, {left}, 100, 0},
        {"the menu bar under a panel", {100, 10, 500, 227}, {panelled}, 100, 30},
        {"an unplugged monitor, down left", {-470, 1060, 500, 227}, {left}, 0, 853},
        {"an unplugged monitor, far right", {5000, 200, 500, 227}, {left, right}, 2700, 200},
        {"nearest of two", {-3000, 2000, 500, 227}, {right, left}, 0, 853},
        {"a window larger than the area", {-900, -900, 2000, 1200}, {left}, 0, 0},
        {"no work area known", {-5000, -5000, 500, 227}, {}, -5000, -5000},
        {"the ends of the range", {INT32_MIN, INT32_MAX, 500, 227}, {left}, 0, 853},
    };
    for (const OnScreenCase& c : cases) {
        const ScreenRect placed = keepWindowOnScreen(c.window, c.areas);
        EXPECT_EQ(placed.x, c.x) << c.name;
        EXPECT_EQ(placed.y, c.y) << c.name;
        // Only the position may change: even the 2000 by 1200 window, larger than its area, keeps
        // its size.
        EXPECT_EQ(placed.width, c.window.width) << c.name;
        EXPECT_EQ(placed.height, c.window.height) << c.name;
    }
}
