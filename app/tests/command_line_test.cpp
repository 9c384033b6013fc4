/*
 * Table-driven checks of how the program's arguments become an action, a file list and an error
 * text, and of the fixed texts printed for help, version and usage errors. Each row is turned into
 * a C-style argv and parsed with a working directory given as a string, so the results don't
 * depend on where the test runs. A second test compares the printed texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "base/tessra_version.h"

namespace {

struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program name
    std::string workingDirectory;
    CommandLineAction action;
    std::vector<std::string> files;      // expected when the action is Run
    // Must not be empty in a UsageError row: an empty part is found in every text and would check
    // nothing.
    std::string errorPart;               // expected inside errorText for UsageError
};

// Rows are independent, and a new case needs only a new row. In "\xff\xfe.mp3" the dot ends the
// hex escape; a hex digit placed there would be read as part of it.
const ParseCase kParseCases[] = {
    {"nothing", {}, "/home/u", CommandLineAction::Run, {}, ""},
    {"absolute kept as given", {"/music/a.mp3"}, "/home/u", CommandLineAction::Run, {"/music/a.mp3"}, ""},
    {"relative made absolute", {"a.mp3", "sub/b.wav"}, "/home/u", CommandLineAction::Run,
     {"/home/u/a.mp3", "/home/u/sub/b.wav"}, ""},
    {"root as working directory", {"a.mp3"}, "/", CommandLineAction::Run, {"/a.mp3"}, ""},
    {"dots left for the kernel", {"./a.mp3", "../b.mp3"}, "/home/u", CommandLineAction::Run,
     {"/home/u/./a.mp3", "/home/u/../b.mp3"}, ""},
    {"order kept, duplicates kept", {"b", "/x/a", "b"}, "/d", CommandLineAction::Run, {"/d/b", "/x/a", "/d/b"}, ""},
    {"UTF-8, spaces and a line end byte for byte", {"Björk – Jóga.mp3", "two\nlines .wav"}, "/home/ü",
     CommandLineAction::Run, {"/home/ü/Björk – Jóga.mp3", "/home/ü/two\nlines .wav"}, ""},
    {"bytes that are not UTF-8", {"\xff\xfe.mp3"}, "/d", CommandLineAction::Run, {"/d/\xff\xfe.mp3"}, ""},
    {"-- ends options", {"--", "-x.mp3", "--help", "-"}, "/d", CommandLineAction::Run,
     {"/d/-x.mp3", "/d/--help", "/d/-"}, ""},
    {"second -- is a file", {"--", "--"}, "/d", CommandLineAction::Run, {"/d/--"}, ""},
    {"help", {"--help"}, "/d", CommandLineAction::PrintHelp, {}, ""},
    {"short help", {"-h"}, "/d", CommandLineAction::PrintHelp, {}, ""},
    {"version", {"--version"}, "/d", CommandLineAction::PrintVersion, {}, ""},
    {"first deciding option wins", {"--version", "--help"}, "/d", CommandLineAction::PrintVersion, {}, ""},
    {"help after files still helps", {"a.mp3", "--help"}, "/d", CommandLineAction::PrintHelp, {}, ""},
    {"help before an unknown option", {"--help", "--bogus"}, "/d", CommandLineAction::PrintHelp, {}, ""},
    {"unknown long option", {"--bogus"}, "/d", CommandLineAction::UsageError, {}, "unknown option '--bogus'"},
    {"unknown short option", {"a.mp3", "-x"}, "/d", CommandLineAction::UsageError, {}, "unknown option '-x'"},
    {"option with a value is unknown", {"--help=yes"}, "/d", CommandLineAction::UsageError, {},
     "unknown option '--help=yes'"},
    {"version is long only", {"-v"}, "/d", CommandLineAction::UsageError, {}, "unknown option '-v'"},
    {"lone dash", {"-"}, "/d", CommandLineAction::UsageError, {}, "standard input"},
    {"empty argument", {""}, "/d", CommandLineAction::UsageError, {}, "empty file name"},
    {"empty argument after --", {"--", ""}, "/d", CommandLineAction::UsageError, {}, "empty file name"},
    {"relative without a working directory", {"a.mp3"}, "", CommandLineAction::UsageError, {}, "'a.mp3'"},
    {"absolute without a working directory", {"/m/a.mp3"}, "", CommandLineAction::Run, {"/m/a.mp3"}, ""},
};

// The checks are EXPECTs, so a failing row doesn't stop the later ones, and the trace names the
// row that failed.
TEST(CommandLine, ParsesEveryArgumentListInTheTable) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        // Holds pointers into the table's own strings, which outlive the call.
        std::vector<const char*> argv = {"tessra"};
        for (const std::string& argument : c.arguments) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        // The count leaves out the closing null: {"a.mp3", "-x"} makes four entries and is passed
        // as 3.
        const CommandLine result = parseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), c.workingDirectory);
        EXPECT_EQ(result.action, c.action);
        // Compared for every action, so "help after files still helps" also requires that the
        // a.mp3 before --help is not returned.
        EXPECT_EQ(result.files, c.files);
        if (c.action == CommandLineAction::UsageError) {
            EXPECT_NE(result.errorText.find(c.errorPart), std::string::npos) << result.errorText;
            // The message has to stay on one line, because the usage text puts its own line end
            // after it.
            EXPECT_EQ(result.errorText.find('\n'), std::string::npos);
        } else {
            EXPECT_EQ(result.errorText, "");
        }
    }
}

TEST(CommandLine, TextsNameTheOptionsAndTheBuildVersion) {
    EXPECT_EQ(commandLineVersionText(), std::string("Tessra ") + kTessraVersion + "\n");
    const std::string help = commandLineHelpText();
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(help.rfind("Usage: tessra [OPTION]... [FILE]...\n", 0), 0u);
    // The two spaces after "--" keep that entry from being satisfied by "--help" or "--version".
    for (const char* option : {"-h, --help", "--version", "--  "}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(commandLineUsageErrorText("unknown option '-x'"),
              "tessra: unknown option '-x'\nUsage: tessra [OPTION]... [FILE]...\n"
              "Try 'tessra --help' for more information.\n");
}

}  // namespace
