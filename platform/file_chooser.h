// The desktop's open-file dialog for audio files.
#pragma once

#include <string>

// Shows a modal open dialog with an "Audio Files" filter (mp3 and wav in any
// letter case) first and "All Files" second. Returns the chosen path as the
// file system spells it (UTF-8 on a UTF-8 system), ready to open, or "" when
// the user cancelled or no dialog could be shown. Leaves the
// process's working directory alone. Program thread only.
std::string runOpenAudioFileDialog();
