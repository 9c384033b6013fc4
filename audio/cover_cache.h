// Embedded covers as files a desktop can show: each distinct picture is
// written once into the cover folder, named by the SHA-256 of its bytes, so
// the tracks of one album share one file and a second run finds it there.
// Private to audio/.
//
// storeCover writes a file, so it runs on a worker thread; coverCacheDir
// reads the environment, so the program thread calls it once at start.
#pragma once

#include <string>

// $XDG_CACHE_HOME/tessra/covers, or ~/.cache/tessra/covers when that is not
// set or not absolute; "" when there is no home either.
std::string coverCacheDir();

// The image type's file extension ("jpg", "png", "gif", "webp", "bmp") told
// from the first bytes; "" for anything else.
const char* coverExtension(const std::string& bytes);

// The path of the file holding `bytes` in `dir`: written now (the folders
// made 0700, the file 0600, through a temporary file renamed into place) or
// found there from before. "" for bytes that are not a known image, more than
// kCoverMaxBytes, or a folder that cannot be written.
std::string storeCover(const std::string& dir, const std::string& bytes);
