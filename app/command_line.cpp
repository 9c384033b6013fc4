/*
 * Decides from the argument list what the program does, prints the text that help, version and
 * usage errors call for, and keeps a normal run's files. handleProgramCommandLine drives it: it
 * fetches the working directory, lets parseCommandLine decide without printing anything, then
 * either writes one text and returns an exit status or moves the files into gStartupFiles.
 * startupFiles returns a reference to that same vector, so a later handleProgramCommandLine run
 * would change what its callers see.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "base/tessra_version.h"

namespace {

constexpr const char* kUsageLine = "Usage: tessra [OPTION]... [FILE]...\n";

CommandLine usageError(std::string text) {
    CommandLine result;
    result.action = CommandLineAction::UsageError;
    result.errorText = std::move(text);
    return result;
}

CommandLine justAction(CommandLineAction action) {
    CommandLine result;
    result.action = action;
    return result;
}

// getcwd's answer, or "" when the folder has gone or cannot be named.
std::string currentWorkingDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            // getcwd ends the path with a NUL and leaves the rest of the buffer as it was; cutting
            // there lets callers append to the string and look at its last character.
            buffer.resize(std::string_view(buffer.c_str()).size());
            return buffer;
        }
        // ERANGE means the buffer was too small, so it doubles from 256 bytes; the last size tried
        // is 2 MiB. Other errors give up at once.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return "";
        buffer.resize(buffer.size() * 2);
    }
}

void writeAll(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

std::vector<std::string> gStartupFiles;  // program thread

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, const std::string& workingDirectory) {
    CommandLine result;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        // A null entry is read as an empty argument and so ends as a usage error below.
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        // The size test lets a lone "-" through to its own message. After "--" this branch is
        // skipped, so in "-- --" the second one is a file name.
        if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--") {
                optionsEnded = true;
            } else if (argument == "-h" || argument == "--help") {
                // A fresh result drops files already collected: "a.mp3 --help" carries none.
                return justAction(CommandLineAction::PrintHelp);
            } else if (argument == "--version") {
                return justAction(CommandLineAction::PrintVersion);
            } else {
                return usageError("unknown option '" + std::string(argument) + "'");
            }
            continue;
        }
        if (argument.empty()) return usageError("an empty file name");
        if (!optionsEnded && argument == "-") {
            return usageError("'-' (standard input) is not supported; write ./- for a file of that name");
        }
        if (argument[0] == '/') {
            result.files.emplace_back(argument);
            continue;
        }
        // Checked per relative name, so absolute paths still work without a working directory. It
        // also guarantees that back() below has a character to read.
        if (workingDirectory.empty()) {
            return usageError("cannot tell the working directory, so '" + std::string(argument) +
                              "' cannot be found; give an absolute path");
        }
        std::string path = workingDirectory;
        // In "/" the name a.mp3 becomes "/a.mp3", not "//a.mp3"; in "/music" it becomes
        // "/music/a.mp3".
        if (path.back() != '/') path += '/';
        path += argument;
        result.files.push_back(std::move(path));
    }
    return result;
}

std::string commandLineHelpText() {
    return std::string(kUsageLine) +
           "Play music files in Tessra. The FILEs are added to the track list and the\n"
           "first one plays. A FILE may be a folder (the audio files under it are\n"
           "added) or an M3U, M3U8 or PLS playlist (its entries are added). When\n"
           "Tessra is already running, the files go to that copy.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "  --             end of options: every later argument is a FILE\n";
}

std::string commandLineVersionText() { return std::string("Tessra ") + kTessraVersion + "\n"; }

std::string commandLineUsageErrorText(const std::string& errorText) {
    return "tessra: " + errorText + "\n" + kUsageLine + "Try 'tessra --help' for more information.\n";
}

std::optional<int> handleProgramCommandLine(int argc, char** argv) {
    CommandLine commandLine = parseCommandLine(argc, argv, currentWorkingDirectory());
    switch (commandLine.action) {
    case CommandLineAction::Run:
        gStartupFiles = std::move(commandLine.files);
        return std::nullopt;
    case CommandLineAction::PrintHelp:
        writeAll(stdout, commandLineHelpText());
        return 0;
    case CommandLineAction::PrintVersion:
        writeAll(stdout, commandLineVersionText());
        return 0;
    case CommandLineAction::UsageError:
        writeAll(stderr, commandLineUsageErrorText(commandLine.errorText));
        return kUsageErrorExitCode;
    }
    // Reached only if action holds a value outside the enumerators; each case above returns.
    return kUsageErrorExitCode;
}

const std::vector<std::string>& startupFiles() { return gStartupFiles; }
