#include "ui/frame_damage.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

static_assert(sizeof(FrameSnapshot::Vertex) == 20, "vertices are compared as bytes: no padding");

namespace {

using Vertex = FrameSnapshot::Vertex;
using Command = FrameSnapshot::Command;

int64_t area(const DamageRect& r) { return int64_t{r.x1 - r.x0} * (r.y1 - r.y0); }

DamageRect unite(const DamageRect& a, const DamageRect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool nearEachOther(const DamageRect& a, const DamageRect& b) {
    return a.x0 <= b.x1 + kDamageMergeGap && b.x0 <= a.x1 + kDamageMergeGap &&
           a.y0 <= b.y1 + kDamageMergeGap && b.y0 <= a.y1 + kDamageMergeGap;
}

// Collects damage in display-relative whole pixels, clamped to the display.
struct DamageSink {
    float originX, originY;
    int width, height;
    std::vector<DamageRect> rects;

    // A box in display coordinates (floats, as ImGui has them).
    void add(float x0, float y0, float x1, float y1) {
        if (!(x1 > x0 && y1 > y0)) return;
        // One pixel more on every side: anti-aliased edges and rasteriser
        // rounding may touch the pixel next to a vertex.
        DamageRect r{static_cast<int>(std::floor(x0 - originX)) - 1, static_cast<int>(std::floor(y0 - originY)) - 1,
                     static_cast<int>(std::ceil(x1 - originX)) + 1, static_cast<int>(std::ceil(y1 - originY)) + 1};
        r.x0 = std::max(r.x0, 0);
        r.y0 = std::max(r.y0, 0);
        r.x1 = std::min(r.x1, width);
        r.y1 = std::min(r.y1, height);
        if (r.x1 > r.x0 && r.y1 > r.y0) addDamage(rects, r);
    }
};

// The box of triangles [first, first + count) of a command, cut to its clip.
void addTriangles(DamageSink& sink, const FrameSnapshot& frame, const Command& cmd, uint32_t first,
                  uint32_t count) {
    if (count == 0) return;
    float x0 = std::numeric_limits<float>::max(), y0 = x0;
    float x1 = std::numeric_limits<float>::lowest(), y1 = x1;
    const Vertex* v = frame.vertices.data() + cmd.firstVertex + size_t{first} * 3;
    for (size_t i = 0; i < size_t{count} * 3; ++i) {
        x0 = std::min(x0, v[i].x);
        y0 = std::min(y0, v[i].y);
        x1 = std::max(x1, v[i].x);
        y1 = std::max(y1, v[i].y);
    }
    sink.add(std::max(x0, cmd.clip[0]), std::max(y0, cmd.clip[1]), std::min(x1, cmd.clip[2]),
             std::min(y1, cmd.clip[3]));
}

bool sameTriangle(const FrameSnapshot& a, const Command& ca, uint32_t ta, const FrameSnapshot& b,
                  const Command& cb, uint32_t tb) {
    const Vertex* va = a.vertices.data() + ca.firstVertex + size_t{ta} * 3;
    const Vertex* vb = b.vertices.data() + cb.firstVertex + size_t{tb} * 3;
    return va[0] == vb[0] && va[1] == vb[1] && va[2] == vb[2];
}

// Triangles t and t + 1 of a command as ImGui fills a plain rectangle: four
// corners (top left, top right, bottom right, bottom left) as the triangles
// (tl, tr, br) and (tl, br, bl), one colour and one texture coordinate (the
// atlas's white pixel), so no edge is anti-aliased.
struct SolidRect {
    float x0, y0, x1, y1;
    float u, v;
    uint32_t colour;
};

bool solidRectAt(const FrameSnapshot& frame, const Command& cmd, uint32_t t, SolidRect& out) {
    if (t + 1 >= cmd.triangles) return false;
    const Vertex* v = frame.vertices.data() + cmd.firstVertex + size_t{t} * 3;
    const Vertex &tl = v[0], &tr = v[1], &br = v[2], &bl = v[5];
    if (!(v[3] == tl) || !(v[4] == br)) return false;
    for (const Vertex* corner : {&tr, &br, &bl})
        if (corner->u != tl.u || corner->v != tl.v || corner->colour != tl.colour) return false;
    if (tr.y != tl.y || br.x != tr.x || bl.y != br.y || bl.x != tl.x) return false;
    out = {tl.x, tl.y, br.x, br.y, tl.u, tl.v, tl.colour};
    return true;
}

// A plain rectangle drawn again with only some edges moved (a seek line or
// a spectrum bar that grows) changes only the strips between each edge's old
// and new place: inside both rectangles every pixel is filled once, in the
// same colour, whichever triangle fills it. False when the two differ in
// anything else.
bool addMovedEdges(DamageSink& sink, const SolidRect& a, const SolidRect& b, const Command& cmd) {
    if (a.u != b.u || a.v != b.v || a.colour != b.colour) return false;
    const float top = std::min(a.y0, b.y0), bottom = std::max(a.y1, b.y1);
    const float left = std::min(a.x0, b.x0), right = std::max(a.x1, b.x1);
    auto strip = [&](float x0, float y0, float x1, float y1) {
        sink.add(std::max(x0, cmd.clip[0]), std::max(y0, cmd.clip[1]), std::min(x1, cmd.clip[2]),
                 std::min(y1, cmd.clip[3]));
    };
    auto vertical = [&](float from, float to) {
        if (from != to) strip(std::min(from, to), top, std::max(from, to), bottom);
    };
    auto horizontal = [&](float from, float to) {
        if (from != to) strip(left, std::min(from, to), right, std::max(from, to));
    };
    vertical(a.x0, b.x0);
    vertical(a.x1, b.x1);
    horizontal(a.y0, b.y0);
    horizontal(a.y1, b.y1);
    return true;
}

void compareCommands(DamageSink& sink, const FrameSnapshot& a, const Command& ca, const FrameSnapshot& b,
                     const Command& cb) {
    const bool sameSetting = std::equal(ca.clip, ca.clip + 4, cb.clip) && ca.texture == cb.texture;
    if (!sameSetting) {
        addTriangles(sink, a, ca, 0, ca.triangles);
        addTriangles(sink, b, cb, 0, cb.triangles);
        return;
    }
    if (ca.triangles == cb.triangles) {
        // Most commands are the same as last frame: one comparison of their
        // bytes settles it (a difference in bytes alone, such as -0 and 0,
        // only costs a repaint).
        if (std::memcmp(a.vertices.data() + ca.firstVertex, b.vertices.data() + cb.firstVertex,
                        size_t{ca.triangles} * 3 * sizeof(Vertex)) == 0)
            return;
        for (uint32_t t = 0; t < ca.triangles; ++t) {
            if (sameTriangle(a, ca, t, b, cb, t)) continue;
            SolidRect was, now;
            if (solidRectAt(a, ca, t, was) && solidRectAt(b, cb, t, now) && addMovedEdges(sink, was, now, cb)) {
                ++t;  // the rectangle's second triangle is dealt with
                continue;
            }
            addTriangles(sink, a, ca, t, 1);
            addTriangles(sink, b, cb, t, 1);
        }
        return;
    }
    // Something was added or taken away: what lies between the common start
    // and the common end moved.
    const uint32_t shorter = std::min(ca.triangles, cb.triangles);
    uint32_t start = 0;
    while (start < shorter && sameTriangle(a, ca, start, b, cb, start)) ++start;
    uint32_t end = 0;
    while (end < shorter - start &&
           sameTriangle(a, ca, ca.triangles - 1 - end, b, cb, cb.triangles - 1 - end))
        ++end;
    addTriangles(sink, a, ca, start, ca.triangles - start - end);
    addTriangles(sink, b, cb, start, cb.triangles - start - end);
}

}  // namespace

void takeFrameSnapshot(const ImDrawData& data, FrameSnapshot& frame) {
    frame.valid = true;
    frame.displayX = data.DisplayPos.x;
    frame.displayY = data.DisplayPos.y;
    frame.displayWidth = data.DisplaySize.x;
    frame.displayHeight = data.DisplaySize.y;
    // Sized once and filled in place: this copy runs every frame.
    size_t count = 0;
    for (int l = 0; l < data.CmdListsCount; ++l)
        for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer)
            if (cmd.UserCallback == nullptr) count += cmd.ElemCount / 3 * 3;
    frame.vertices.resize(count);
    FrameSnapshot::Vertex* out = frame.vertices.data();
    frame.lists.resize(static_cast<size_t>(data.CmdListsCount));
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        std::vector<Command>& commands = frame.lists[static_cast<size_t>(l)].commands;
        commands.clear();
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
            Command command{};
            command.clip[0] = cmd.ClipRect.x;
            command.clip[1] = cmd.ClipRect.y;
            command.clip[2] = cmd.ClipRect.z;
            command.clip[3] = cmd.ClipRect.w;
            command.texture = reinterpret_cast<uintptr_t>(cmd.TextureId);
            command.firstVertex = static_cast<uint32_t>(out - frame.vertices.data());
            command.triangles = cmd.ElemCount / 3;
            const ImDrawIdx* index = list.IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vertices = list.VtxBuffer.Data + cmd.VtxOffset;
            for (unsigned i = 0; i < command.triangles * 3; ++i) {
                const ImDrawVert& v = vertices[index[i]];
                *out++ = {v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col};
            }
            commands.push_back(command);
        }
    }
}

FrameSnapshot takeFrameSnapshot(const ImDrawData& data) {
    FrameSnapshot frame;
    takeFrameSnapshot(data, frame);
    return frame;
}

bool isEmpty(const DamageRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

DamageRect boundingBox(const std::vector<DamageRect>& rects) {
    DamageRect box;
    for (const DamageRect& r : rects) {
        if (isEmpty(r)) continue;
        box = isEmpty(box) ? r : unite(box, r);
    }
    return box;
}

DamageRect wholeDisplay(const FrameSnapshot& frame) {
    return {0, 0, static_cast<int>(std::ceil(frame.displayWidth)), static_cast<int>(std::ceil(frame.displayHeight))};
}

std::vector<DamageRect> frameDamage(const FrameSnapshot& before, const FrameSnapshot& after) {
    const bool sameDisplay = before.displayX == after.displayX && before.displayY == after.displayY &&
                             before.displayWidth == after.displayWidth &&
                             before.displayHeight == after.displayHeight;
    if (!before.valid || !sameDisplay || before.lists.size() != after.lists.size()) {
        const DamageRect all = wholeDisplay(after);
        return area(all) > 0 ? std::vector<DamageRect>{all} : std::vector<DamageRect>{};
    }
    DamageSink sink{after.displayX, after.displayY, wholeDisplay(after).x1, wholeDisplay(after).y1, {}};
    for (size_t l = 0; l < after.lists.size(); ++l) {
        const std::vector<Command>& was = before.lists[l].commands;
        const std::vector<Command>& now = after.lists[l].commands;
        const size_t common = std::min(was.size(), now.size());
        for (size_t c = 0; c < common; ++c) compareCommands(sink, before, was[c], after, now[c]);
        for (size_t c = common; c < was.size(); ++c) addTriangles(sink, before, was[c], 0, was[c].triangles);
        for (size_t c = common; c < now.size(); ++c) addTriangles(sink, after, now[c], 0, now[c].triangles);
    }
    return sink.rects;
}

void addDamage(std::vector<DamageRect>& rects, DamageRect r) {
    // Grow r by everything it comes near; a grown r may reach rectangles it
    // missed before, so look again until nothing is near.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size(); ++i) {
            if (!nearEachOther(rects[i], r)) continue;
            r = unite(rects[i], r);
            rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
            merged = true;
            break;
        }
    }
    rects.push_back(r);
    while (rects.size() > static_cast<size_t>(kMaxDamageRects)) {
        size_t bestI = 0, bestJ = 1;
        int64_t bestGrowth = std::numeric_limits<int64_t>::max();
        for (size_t i = 0; i < rects.size(); ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const int64_t growth = area(unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
                if (growth < bestGrowth) {
                    bestGrowth = growth;
                    bestI = i;
                    bestJ = j;
                }
            }
        }
        rects[bestI] = unite(rects[bestI], rects[bestJ]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestJ));
        // The merged rectangle may now overlap another one.
        DamageRect grown = rects[bestI];
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestI));
        addDamage(rects, grown);
    }
}
