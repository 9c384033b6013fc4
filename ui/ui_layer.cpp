#include "ui/ui_layer.h"

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>
#include <cstdio>

#include "audio/player_intents.h"
#include "base/main_window.h"
#include "base/message_log.h"
#include "platform/file_chooser.h"
#include "ui/about_window.h"
#include "ui/audio_player_window.h"
#include "ui/audio_selection_window.h"
#include "ui/debug_console.h"
#include "ui/file_drop.h"
#include "ui/frame_presenter.h"
#include "ui/keyboard_shortcuts.h"
#include "ui/main_menu_bar.h"
#include "ui/ui_context.h"
#include "ui/ui_fonts.h"
#include "ui/ui_scale.h"
#include "ui/ui_state.h"
#include "ui/window_fit.h"

// Last: Xlib's macros (None, Status) would clash with names in our headers.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace {

// Shows the chooser for `purpose` over the player, or brings the open one
// to the front. Its answer comes back later, through
// applyAudioFileChooserAnswer().
void openChooser(ChooserPurpose purpose) {
    AudioFileChooserOwner owner;
    owner.x11Window = glfwGetX11Window(mainWindow);
    glfwGetWindowPos(mainWindow, &owner.x, &owner.y);
    glfwGetWindowSize(mainWindow, &owner.width, &owner.height);
    owner.scale = uiScale();
    openAudioFileChooser(owner, purpose);
}

// GLFW's word that the window's content scale changed (the desktop's DPI, or
// a monitor with another one). Noted only: the font atlas is rebuilt before
// the next frame, never during event polling.
GLFWwindowcontentscalefun gEarlierContentScaleCallback = nullptr;

void onContentScale(GLFWwindow* window, float xScale, float yScale) {
    if (gEarlierContentScaleCallback != nullptr) gEarlierContentScaleCallback(window, xScale, yScale);
    noteWindowContentScale(xScale, yScale);
}

void logUiScale(float scale) {
    char line[64];
    std::snprintf(line, sizeof line, "UI scale %.2f", static_cast<double>(scale));
    logMessage(line);
}

// A scale reported since the last frame: the style, the font atlas (and
// the renderer's texture of it) and the window's size follow it. Before the
// frame starts, so no frame holds the old atlas.
void followReportedScale() {
    if (!uiScaleChangePending()) return;
    UiContext& ui = uiContext();
    setUiScale(ui.reportedScale);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    // Every pixel changes, and the window's size with them.
    invalidatePresentedFrame();
    logUiScale(ui.scale);
}

// The File menu's, the "+" button's and Ctrl+O's requests.
void openRequestedChooser(UiState& state) {
    if (state.addAudioRequested) openChooser(ChooserPurpose::AddFiles);
    else if (state.addFolderRequested) openChooser(ChooserPurpose::AddFolder);
    else if (state.savePlaylistRequested) openChooser(ChooserPurpose::SavePlaylist);
    state.addAudioRequested = state.addFolderRequested = state.savePlaylistRequested = false;
}

// Before a frame: adds the glyphs new text needs to the atlas and gives the
// renderer what changed. The GL back-end makes its objects at its first
// frame, so this comes after its NewFrame.
void addGlyphsForNewText() {
    UiFonts& fonts = uiContext().fonts;
    notePlayerAndLogText(fonts);
    const char* filter = uiContext().filterEdit;
    noteUiText(fonts, filter, filter + std::strlen(filter));
    // The first frame goes up without them: start-up is measured to it, and
    // the glyph thread's first batch (fontconfig's configuration, a font
    // file, every title's characters) would compete with it for the CPU.
    if (uiContext().lastFrameSeconds == 0.0) return;
    const double startSeconds = glfwGetTime();
    const AtlasChange change = addPendingGlyphs(fonts);
    if (!change.rebuilt && change.dirtyBottom <= change.dirtyTop) return;
    uploadAtlasChange(change, true);  // after the back-end's NewFrame: it has its texture
    fonts.lastAdditionSeconds = glfwGetTime() - startSeconds;
    fonts.longestAdditionSeconds = std::max(fonts.longestAdditionSeconds, fonts.lastAdditionSeconds);
    ++fonts.additions;
}

}  // namespace

void noteWindowContentScale(float xScale, float yScale) { uiContext().reportedScale = uiScaleFor(xScale, yScale); }

bool uiScaleChangePending() {
    const UiContext& ui = uiContext();
    return ui.reportedScale > 0.0f && ui.reportedScale != ui.scale;
}

void uploadAtlasChange(const AtlasChange& change, bool textureMade) {
    if (change.rebuilt) {
        // Every glyph moved: the frame on screen is forgotten and the next
        // present repaints it all.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        if (textureMade) ImGui_ImplOpenGL3_CreateFontsTexture();
        invalidatePresentedFrame();
        return;
    }
    const int top = change.dirtyTop, bottom = change.dirtyBottom;
    if (!textureMade || bottom <= top) return;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(atlas.TexID)));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, atlas.TexWidth, bottom - top, GL_RGBA, GL_UNSIGNED_BYTE,
                    atlas.TexPixelsRGBA32 + static_cast<ptrdiff_t>(top) * atlas.TexWidth);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

void applyAudioFileChooserAnswer() {
    // Ctrl+O in a window no frame is drawn for: the open chooser, centred
    // over the player, may cover it entirely.
    openRequestedChooser(uiState());
    if (!audioFileChooserOpen()) return;
    const AudioFileChoice choice = pollAudioFileChooser();
    if (!choice.finished || choice.paths.empty()) return;
    if (choice.purpose == ChooserPurpose::SavePlaylist) playerSavePlaylist(choice.paths.front());
    else playerAddPaths(choice.paths);
}

void initUi() {
    createUiContext();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    uiContext().fonts.drawing.wake = glfwPostEmptyEvent;
    ImGui_ImplGlfw_InitForOpenGL(mainWindow, true);
    ImGui_ImplOpenGL3_Init("#version 150");
    // The renderer makes the font texture from the atlas at its first frame.
    float xScale = 1.0f;
    float yScale = 1.0f;
    glfwGetWindowContentScale(mainWindow, &xScale, &yScale);
    uiContext().reportedScale = uiScaleFor(xScale, yScale);
    setUiScale(uiContext().reportedScale);
    gEarlierContentScaleCallback = glfwSetWindowContentScaleCallback(mainWindow, onContentScale);
    installFileDropHandler(mainWindow);
    installKeyboardShortcutHandler(mainWindow);
    initFramePresenter(mainWindow);
    logMessage("UI initialized");
}

void buildUiFrame(bool inputQuiet) {
    followReportedScale();
    ImGui_ImplOpenGL3_NewFrame();
    addGlyphsForNewText();
    // The GLFW back-end asks the X server for the window's size, focus and
    // cursor every frame, four round trips. With no input event for a while
    // none of them can have changed (a resize, a focus change, a move of the
    // pointer are all events), so what it set last frame still holds.
    if (!inputQuiet) ImGui_ImplGlfw_NewFrame();
    // A window whose size cannot be read (its display has just gone) reads
    // as negative; an empty frame then, and the loop ends at its next check.
    ImGuiIO& io = ImGui::GetIO();
    if (!(io.DisplaySize.x >= 0.0f && io.DisplaySize.y >= 0.0f)) io.DisplaySize = ImVec2(0.0f, 0.0f);
    // Time since the last UI frame, whichever way it was set up: ImGui's
    // clock (hover fades, double-click timing) stays true to the wall clock.
    double& lastFrameSeconds = uiContext().lastFrameSeconds;
    const double nowSeconds = glfwGetTime();
    ImGui::GetIO().DeltaTime =
        lastFrameSeconds > 0.0 ? static_cast<float>(std::max(nowSeconds - lastFrameSeconds, 1e-6)) : 1.0f / 60.0f;
    lastFrameSeconds = nowSeconds;
    ImGui::NewFrame();

    // Before the windows, so what a key changed is drawn in this frame.
    handleKeyboardShortcuts();
    drawMainMenuBar();
    drawAudioPlayerWindow();
    if (uiState().showAudioLibrary) drawAudioSelectionWindow();
    if (uiState().showDebugConsole) {
        // In the space the window grows for it, below the panels.
        ImGui::SetNextWindowPos(ImVec2(0, uiPixels(static_cast<float>(panelsBottom(uiState())))), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(uiPixels(kWindowWidth), uiPixels(kDebugConsoleHeight)), ImGuiCond_Always);
        drawDebugConsole();
    }
    openRequestedChooser(uiState());
    addDroppedFiles();
    if (uiState().showKeyboardShortcuts) drawKeyboardShortcutsWindow();
    if (uiState().showAbout) drawAboutWindow();
    fitWindowSize();

    ImGui::Render();
}

void stopUiFontDrawing() { stopGlyphDrawing(uiContext().fonts.drawing); }

void shutdownUi() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    destroyUiContext();
}
