// What the program was asked to do on its command line:
//
//   tessra [OPTION]... [FILE]...
//
// Arguments are read left to right. "-h"/"--help" and "--version" decide at
// once (what follows them is not looked at), as does an unknown option (any
// other argument that starts with '-'), which is a usage error. "--" ends the
// options: every later argument is a file, even one that starts with '-'.
// A lone "-" before "--" is a usage error, because it usually means standard
// input, which Tessra does not read; a file really called "-" is "./-".
// An empty argument is a usage error too: it names no file.
//
// File names are kept byte for byte as given (UTF-8 or not) and made absolute
// by putting the working directory in front of relative ones; "." and ".."
// are left for the kernel to resolve, since collapsing "a/.." by text would be
// wrong when "a" is a symbolic link.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class CommandLineAction {
    Run,           // start (or hand the files to the running copy)
    PrintHelp,     // help text on stdout, exit 0
    PrintVersion,  // version line on stdout, exit 0
    UsageError,    // errorText and the usage on stderr, exit 2
};

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    std::vector<std::string> files;  // absolute, in the order given; only for Run
    std::string errorText;           // one line without a line end; only for UsageError
};

// Exit status for a usage error.
inline constexpr int kUsageErrorExitCode = 2;

// Parses argv[1..argc-1]. workingDirectory (absolute) is put in front of
// relative file names; when it is "" a relative file name is a usage error.
CommandLine parseCommandLine(int argc, const char* const* argv, const std::string& workingDirectory);

// The texts printed for each action, each ending in a line end.
std::string commandLineHelpText();
std::string commandLineVersionText();
std::string commandLineUsageErrorText(const std::string& errorText);

// The program's uses. Parses this process's arguments against its working
// directory and prints what the action asks for. An exit status when the
// program should stop at once (help, version, usage error); otherwise nothing,
// and the files are kept for startupFiles().
std::optional<int> handleProgramCommandLine(int argc, char** argv);

// The absolute files named on this run's command line, in order; empty until
// handleProgramCommandLine has run, or when none were named. Program thread.
const std::vector<std::string>& startupFiles();
