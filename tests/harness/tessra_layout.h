// Where Tessra's controls are, in window-local pixels, with Dear ImGui's
// default font: the points process tests click. On a desktop at another
// scale (Xft.dpi other than 96) each lies at the coordinates × the scale.
#pragma once

struct LocalPoint {
    int x;
    int y;
};

inline constexpr LocalPoint kFileMenu{20, 13};
inline constexpr LocalPoint kAddFolderItem{60, 58};
inline constexpr LocalPoint kSavePlaylistItem{60, 75};
inline constexpr LocalPoint kViewMenu{135, 13};
inline constexpr LocalPoint kAudioLibraryItem{175, 41};
inline constexpr LocalPoint kDebugConsoleItem{175, 58};
inline constexpr LocalPoint kCloseButton{483, 13};
inline constexpr LocalPoint kEmptyMenuBar{320, 10};
