#include "ui/frame_presenter.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "ui/cpu_paint.h"

namespace {

using CopySubBufferFn = void (*)(Display*, GLXDrawable, int, int, int, int);

struct Presenter {
    GLFWwindow* window = nullptr;
    Display* display = nullptr;          // GLFW's connection; not ours to close
    GLXDrawable drawable = 0;
    CopySubBufferFn copySubBuffer = nullptr;  // null: present by swapping
    bool bufferAge = false;              // GLX_EXT_buffer_age: the back buffer's age can be asked
    FrameSnapshot onScreen;              // what the window shows; invalid when unknown
    bool backBufferHoldsScreen = false;  // the back buffer's pixels are what the window shows
    DamageRect presentedSize;            // the display the last present covered
    // The last present was the first at a new size. The driver learns a new
    // window size only at a swap, so that frame may have been drawn at the
    // old one: the next is drawn whole again.
    bool newSizeJustPresented = false;
    FrameSnapshot next;                  // the frame being presented; memory kept between frames
    // Putting pixels painted on the CPU straight into the window (XPutImage):
    // only where the window's visual is plain 8-bit red, green and blue.
    Window xWindow = 0;
    Visual* visual = nullptr;            // null: no CPU put
    GC gc = nullptr;
    // The box the CPU put since GL last drew there: the back buffer is behind
    // the window inside it. Empty when there is none.
    DamageRect putSinceGl;
    std::vector<std::vector<uint32_t>> painted;  // per damage rectangle; memory kept between frames
};

Presenter gPresenter;

bool hasExtension(const char* list, const char* name) {
    const size_t length = std::strlen(name);
    for (const char* at = list; at != nullptr && (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool startsWord = at == list || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// A rectangle in framebuffer pixels, origin at the bottom left as GL counts.
struct GlRect {
    int x, y, width, height;
};

GlRect toFramebuffer(const DamageRect& r, const ImDrawData& data, int framebufferHeight) {
    const float sx = data.FramebufferScale.x, sy = data.FramebufferScale.y;
    const int x0 = static_cast<int>(std::floor(static_cast<float>(r.x0) * sx));
    const int y0 = static_cast<int>(std::floor(static_cast<float>(r.y0) * sy));
    const int x1 = static_cast<int>(std::ceil(static_cast<float>(r.x1) * sx));
    const int y1 = static_cast<int>(std::ceil(static_cast<float>(r.y1) * sy));
    return {x0, framebufferHeight - y1, x1 - x0, y1 - y0};
}

// The triangles of `data` that touch one rectangle, in drawing order, each
// command's clip cut to the rectangle: the same pixels inside it as the
// whole draw data gives, for a fraction of the vertex work (which Mesa's
// software rasteriser does on this thread). Vertices are copied per
// triangle; a list holds at most 65535 of them (16-bit indices).
class PartDrawData {
public:
    // One rectangle after another, each filled with the background colour
    // first (as the whole window's clear would leave it: cheaper than a
    // clear under a scissor, which the driver draws as a pass of its own).
    ImDrawData& build(const ImDrawData& data, const std::vector<DamageRect>& rects, ImU32 background) {
        used_ = 0;
        ImDrawList* out = nextList();
        for (const DamageRect& r : rects) {
            fill(data, r, background, out);
            add(data, r, out);
        }
        return finish(data);
    }

private:
    void fill(const ImDrawData& data, const DamageRect& r, ImU32 colour, ImDrawList*& out) {
        if (out->VtxBuffer.Size + 4 > 65535) out = nextList();
        const float x0 = data.DisplayPos.x + static_cast<float>(r.x0), y0 = data.DisplayPos.y + static_cast<float>(r.y0);
        const float x1 = data.DisplayPos.x + static_cast<float>(r.x1), y1 = data.DisplayPos.y + static_cast<float>(r.y1);
        openCommand(out, ImVec4(x0, y0, x1, y1), ImGui::GetIO().Fonts->TexID);
        out->CmdBuffer.back().ElemCount += 6;
        // Blending takes the colour as it is: alpha is 1, and the atlas's white
        // pixel multiplies it by exactly 1.
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        const ImDrawIdx first = static_cast<ImDrawIdx>(out->VtxBuffer.Size);
        out->VtxBuffer.push_back({ImVec2(x0, y0), white, colour});
        out->VtxBuffer.push_back({ImVec2(x1, y0), white, colour});
        out->VtxBuffer.push_back({ImVec2(x1, y1), white, colour});
        out->VtxBuffer.push_back({ImVec2(x0, y1), white, colour});
        const ImDrawIdx quad[6] = {0, 1, 2, 0, 2, 3};
        for (ImDrawIdx i : quad) out->IdxBuffer.push_back(static_cast<ImDrawIdx>(first + i));
    }

    void add(const ImDrawData& data, const DamageRect& r, ImDrawList*& out) {
        const float left = data.DisplayPos.x + static_cast<float>(r.x0);
        const float top = data.DisplayPos.y + static_cast<float>(r.y0);
        const float right = data.DisplayPos.x + static_cast<float>(r.x1);
        const float bottom = data.DisplayPos.y + static_cast<float>(r.y1);
        for (int l = 0; l < data.CmdListsCount; ++l) {
            const ImDrawList& list = *data.CmdLists[l];
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                if (cmd.UserCallback != nullptr) continue;
                const ImVec4 clip(std::max(cmd.ClipRect.x, left), std::max(cmd.ClipRect.y, top),
                                  std::min(cmd.ClipRect.z, right), std::min(cmd.ClipRect.w, bottom));
                if (clip.z <= clip.x || clip.w <= clip.y) continue;
                const ImDrawIdx* index = list.IdxBuffer.Data + cmd.IdxOffset;
                const ImDrawVert* vertices = list.VtxBuffer.Data + cmd.VtxOffset;
                bool open = false;
                for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                    const ImDrawVert& a = vertices[index[i]];
                    const ImDrawVert& b = vertices[index[i + 1]];
                    const ImDrawVert& c = vertices[index[i + 2]];
                    if (std::max({a.pos.x, b.pos.x, c.pos.x}) < clip.x || std::min({a.pos.x, b.pos.x, c.pos.x}) > clip.z ||
                        std::max({a.pos.y, b.pos.y, c.pos.y}) < clip.y || std::min({a.pos.y, b.pos.y, c.pos.y}) > clip.w)
                        continue;
                    if (out->VtxBuffer.Size + 3 > 65535) {
                        out = nextList();
                        open = false;
                    }
                    if (!open) {
                        openCommand(out, clip, cmd.TextureId);
                        open = true;
                    }
                    const ImDrawIdx first = static_cast<ImDrawIdx>(out->VtxBuffer.Size);
                    out->VtxBuffer.push_back(a);
                    out->VtxBuffer.push_back(b);
                    out->VtxBuffer.push_back(c);
                    out->IdxBuffer.push_back(first);
                    out->IdxBuffer.push_back(static_cast<ImDrawIdx>(first + 1));
                    out->IdxBuffer.push_back(static_cast<ImDrawIdx>(first + 2));
                    out->CmdBuffer.back().ElemCount += 3;
                }
            }
        }
    }

    // Starts a command for triangles that follow, or goes on with the last
    // one when it has the same clip and texture: the clips are cut to the
    // rectangle, so most of a rectangle's triangles share one, and each
    // command is a draw call, which Mesa's software driver sets up anew.
    static void openCommand(ImDrawList* out, const ImVec4& clip, ImTextureID texture) {
        if (!out->CmdBuffer.empty()) {
            const ImDrawCmd& last = out->CmdBuffer.back();
            if (last.ClipRect.x == clip.x && last.ClipRect.y == clip.y && last.ClipRect.z == clip.z &&
                last.ClipRect.w == clip.w && last.TextureId == texture &&
                last.IdxOffset + last.ElemCount == static_cast<unsigned>(out->IdxBuffer.Size))
                return;
        }
        ImDrawCmd cmd;
        cmd.ClipRect = clip;
        cmd.TextureId = texture;
        cmd.IdxOffset = static_cast<unsigned>(out->IdxBuffer.Size);
        out->CmdBuffer.push_back(cmd);
    }

    ImDrawData& finish(const ImDrawData& data) {
        pointers_.clear();
        part_ = ImDrawData();
        part_.Valid = true;
        for (int i = 0; i < used_; ++i) {
            pointers_.push_back(lists_[static_cast<size_t>(i)].get());
            part_.TotalVtxCount += lists_[static_cast<size_t>(i)]->VtxBuffer.Size;
            part_.TotalIdxCount += lists_[static_cast<size_t>(i)]->IdxBuffer.Size;
        }
        part_.CmdLists = pointers_.data();
        part_.CmdListsCount = used_;
        part_.DisplayPos = data.DisplayPos;
        part_.DisplaySize = data.DisplaySize;
        part_.FramebufferScale = data.FramebufferScale;
        return part_;
    }

    ImDrawList* nextList() {
        if (static_cast<size_t>(used_) == lists_.size())
            lists_.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
        ImDrawList* list = lists_[static_cast<size_t>(used_++)].get();
        list->CmdBuffer.resize(0);
        list->VtxBuffer.resize(0);
        list->IdxBuffer.resize(0);
        return list;
    }

    std::vector<std::unique_ptr<ImDrawList>> lists_;
    int used_ = 0;
    std::vector<ImDrawList*> pointers_;
    ImDrawData part_;
};

PartDrawData gPart;

// Fills the rectangles with the background and draws them again; every clip
// is cut to one, so no pixel outside them changes. One draw for all of them:
// each draw sets up the pipeline anew.
void repaint(const ImDrawData& data, const std::vector<DamageRect>& rects, const UiBackground& background) {
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(
        ImVec4(background.colour[0], background.colour[1], background.colour[2], 1.0f));
    ImGui_ImplOpenGL3_RenderDrawData(&gPart.build(data, rects, colour));
}

// After a swap: true when the back buffer still holds the frame just
// presented (age 1), as a driver that swaps by copying reports.
bool backBufferIsLastFrame(const Presenter& p) {
    if (!p.bufferAge) return false;
    unsigned int age = 0;
    glXQueryDrawable(p.display, p.drawable, GLX_BACK_BUFFER_AGE_EXT, &age);
    return age == 1;
}

// Sends pixels (0x00RRGGBB, top row first) to a rectangle of the window.
void putPixels(const Presenter& p, const DamageRect& r, std::vector<uint32_t>& pixels) {
    const int width = r.x1 - r.x0, height = r.y1 - r.y0;
    XImage image{};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(pixels.data());
    image.byte_order = LSBFirst;  // as the pixels lie in memory here; Xlib swaps for the server
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = 24;
    image.bytes_per_line = width * 4;
    image.bits_per_pixel = 32;
    image.red_mask = p.visual->red_mask;
    image.green_mask = p.visual->green_mask;
    image.blue_mask = p.visual->blue_mask;
    XInitImage(&image);
    XPutImage(p.display, p.xWindow, p.gc, &image, 0, 0, r.x0, r.y0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
}

// Puts the changed parts of the frame into the window without GL, painted on
// the CPU (cpu_paint.h), when the window shows the last frame everywhere
// else: on a software renderer a GL frame costs several times the painting.
// False, with nothing put, when a part holds what the CPU does not paint.
bool putPaintedOnCpu(Presenter& p, const ImDrawData& data, const std::vector<DamageRect>& damage,
                     const UiBackground& background) {
    if (p.visual == nullptr || !p.onScreen.valid || p.newSizeJustPresented) return false;
    if (data.FramebufferScale.x != 1.0f || data.FramebufferScale.y != 1.0f) return false;
    const ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
    const AtlasImage atlas{fonts.TexID, fonts.TexPixelsRGBA32, fonts.TexWidth, fonts.TexHeight, fonts.TexUvWhitePixel};
    uint32_t backgroundRgb = 0;
    for (float channel : background.colour)
        backgroundRgb = backgroundRgb << 8 | static_cast<uint32_t>(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f);
    // All painted before any is put: a refusal leaves the window as it was.
    const DamageRect all = wholeDisplay(p.next);
    p.painted.resize(damage.size());
    for (size_t i = 0; i < damage.size(); ++i)
        if (damage[i] == all || !paintOnCpu(data, damage[i], backgroundRgb, atlas, p.painted[i])) return false;
    for (size_t i = 0; i < damage.size(); ++i) putPixels(p, damage[i], p.painted[i]);
    XFlush(p.display);
    p.putSinceGl = boundingBox({p.putSinceGl, boundingBox(damage)});
    return true;
}

}  // namespace

void initFramePresenter(GLFWwindow* window) {
    Presenter& p = gPresenter;
    p.window = window;
    p.display = glfwGetX11Display();
    const GLXWindow drawable = glfwGetGLXWindow(window);
    if (p.display == nullptr || drawable == 0) return;
    p.drawable = drawable;
    const char* extensions = glXQueryExtensionsString(p.display, DefaultScreen(p.display));
    p.bufferAge = hasExtension(extensions, "GLX_EXT_buffer_age");
    if (hasExtension(extensions, "GLX_MESA_copy_sub_buffer")) {
        p.copySubBuffer = reinterpret_cast<CopySubBufferFn>(
            glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    }
    // Painting on the CPU follows Mesa's software rasteriser; with a GPU a GL
    // frame is cheap, and the picture stays the driver's own.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const bool softwareRenderer = renderer != nullptr && std::strncmp(renderer, "llvmpipe", 8) == 0;
    p.xWindow = glfwGetX11Window(window);
    XWindowAttributes attributes;
    if (softwareRenderer && p.copySubBuffer != nullptr && XGetWindowAttributes(p.display, p.xWindow, &attributes) != 0 &&
        attributes.depth == 24 && attributes.visual->c_class == TrueColor && attributes.visual->red_mask == 0xff0000 &&
        attributes.visual->green_mask == 0xff00 && attributes.visual->blue_mask == 0xff) {
        p.visual = attributes.visual;
        p.gc = XCreateGC(p.display, p.xWindow, 0, nullptr);
    }
}

void invalidatePresentedFrame() { gPresenter.onScreen.valid = false; }

bool framePresenterCopiesParts() { return gPresenter.copySubBuffer != nullptr; }

bool framePresenterHasCpuPixels() { return !isEmpty(gPresenter.putSinceGl); }

PresentOutcome presentUiFrame(const UiBackground& background) {
    Presenter& p = gPresenter;
    ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return PresentOutcome::Unchanged;
    FrameSnapshot& frame = p.next;
    takeFrameSnapshot(*data, frame);
    std::vector<DamageRect> damage = frameDamage(p.onScreen, frame);
    if (p.newSizeJustPresented) damage.assign(1, wholeDisplay(frame));
    // A picture at rest is the driver's own: what the CPU put is drawn
    // again by GL once nothing else changes.
    const bool settling = damage.empty() && !isEmpty(p.putSinceGl);
    if (settling) damage.assign(1, p.putSinceGl);
    if (damage.empty()) return PresentOutcome::Unchanged;

    const DamageRect all = wholeDisplay(frame);
    const bool newSize = !(all == p.presentedSize);
    if (!settling && !newSize && putPaintedOnCpu(p, *data, damage, background)) {
        std::swap(p.onScreen, p.next);
        return PresentOutcome::PaintedOnCpu;
    }

    // The size the back-end renders at; asking the window would cost a round
    // trip to the X server every frame.
    const int framebufferHeight = static_cast<int>(data->DisplaySize.y * data->FramebufferScale.y);
    // Without a back buffer that holds the frame on screen, all of it is drawn.
    if (p.copySubBuffer == nullptr || !p.backBufferHoldsScreen) damage.assign(1, all);
    // What the CPU put is behind in the back buffer: GL draws it again too.
    if (!settling && !isEmpty(p.putSinceGl)) damage.push_back(p.putSinceGl);
    const bool whole = std::find(damage.begin(), damage.end(), all) != damage.end();
    if (whole) damage.assign(1, all);

    if (whole) {
        background.clear();
        ImGui_ImplOpenGL3_RenderDrawData(data);
    } else {
        repaint(*data, damage, background);
    }
    p.putSinceGl = DamageRect{};
    if (p.copySubBuffer == nullptr || newSize) {
        // A swap lets the driver follow a new window size; what the back
        // buffer holds after it is known only if the driver says so.
        glfwSwapBuffers(p.window);
        p.backBufferHoldsScreen = backBufferIsLastFrame(p);
    } else {
        // Copying flushes first, and leaves the back buffer as it is: whole.
        // One copy of the box around every rectangle: each copy waits for
        // the X server, and the pixels between the rectangles are current too.
        const GlRect gl = toFramebuffer(boundingBox(damage), *data, framebufferHeight);
        p.copySubBuffer(p.display, p.drawable, gl.x, gl.y, gl.width, gl.height);
        p.backBufferHoldsScreen = true;
    }
    p.presentedSize = all;
    p.newSizeJustPresented = newSize;
    std::swap(p.onScreen, p.next);
    return whole ? PresentOutcome::Whole : PresentOutcome::Partial;
}
