// Start-up timing shared by the benchmark tools (not tests): exec to the
// first presented frame under a private Xvfb, and two working folders timed
// in turn.
#pragma once

#include <string>
#include <vector>

// The middle value; -1 for none.
double medianOf(std::vector<double> values);

// Exec to the first presented frame of Tessra started in `work`, in ms; -1
// (with a line on stderr) when the run failed.
double startupMs(const std::string& binary, const std::string& shaders, const std::string& work);

// Start-ups of `first` and `second`, interleaved `runs` times after one
// warm-up each (so every measured run finds the files in the page cache);
// a round where either failed is left out of both.
struct StartupPairs {
    std::vector<double> first;
    std::vector<double> second;
};
StartupPairs interleavedStartups(const std::string& binary, const std::string& shaders, const std::string& first,
                                 const std::string& second, int runs);
