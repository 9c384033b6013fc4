// The ReplayGain fields of a file TagLib has opened, wherever its format
// keeps them. Private to audio/ (track_tags.cpp calls it); any thread.
#pragma once

#include "audio/replay_gain.h"

namespace TagLib {
class File;
}

// The values of `file`'s ReplayGain fields; all absent for a null file.
ReplayGainTags replayGainTagsOf(TagLib::File* file);
