#include "ui/cpu_paint.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSubpixel = 256;  // the driver's fixed-point steps per pixel
// Triangles at most this many pixels across (within the box) find each row's
// run by testing pixels; wider ones by dividing.
constexpr int kNarrowBox = 8;

// Rounded down and up, for any signs (b > 0).
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// Channel k of a Dear ImGui colour: 0 red, 1 green, 2 blue, 3 alpha.
int channelOf(ImU32 colour, int k) { return static_cast<int>((colour >> (8 * k)) & 0xff); }

// A rectangle of whole pixels in display coordinates: x0 <= x < x1.
struct PixelBox {
    int x0, y0, x1, y1;
};

// The scissor the back-end sets for a clip cut to `rect`: corner and size
// truncated separately, as it converts them.
PixelBox scissorFor(const ImVec4& clip, const ImDrawData& data, const DamageRect& rect) {
    const float left = data.DisplayPos.x + static_cast<float>(rect.x0);
    const float top = data.DisplayPos.y + static_cast<float>(rect.y0);
    const float right = data.DisplayPos.x + static_cast<float>(rect.x1);
    const float bottom = data.DisplayPos.y + static_cast<float>(rect.y1);
    const float minX = std::max(clip.x, left) - data.DisplayPos.x, minY = std::max(clip.y, top) - data.DisplayPos.y;
    const float maxX = std::min(clip.z, right) - data.DisplayPos.x, maxY = std::min(clip.w, bottom) - data.DisplayPos.y;
    if (maxX <= minX || maxY <= minY) return {0, 0, 0, 0};
    const int height = static_cast<int>(data.DisplaySize.y);
    const int x = static_cast<int>(minX), width = static_cast<int>(maxX - minX);
    const int glY = static_cast<int>(static_cast<float>(height) - maxY), rows = static_cast<int>(maxY - minY);
    PixelBox box{x, height - (glY + rows), x + width, height - glY};
    box.x0 = std::max(box.x0, rect.x0);
    box.y0 = std::max(box.y0, rect.y0);
    box.x1 = std::min(box.x1, rect.x1);
    box.y1 = std::min(box.y1, rect.y1);
    return box;
}

int toUnorm8(float value) { return static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }

// a × b / 255, rounded, as the driver multiplies 8-bit normalised values.
int mulUnorm8(int a, int b) {
    const int t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// A source colour (red, green, blue, alpha; 0..255) ready to go over the
// destination: its own share already multiplied by its alpha.
struct Source {
    int alpha;
    int weighted[3];  // red, green, blue × alpha / 255
};

Source sourceOf(const int src[4]) {
    return {src[3], {mulUnorm8(src[0], src[3]), mulUnorm8(src[1], src[3]), mulUnorm8(src[2], src[3])}};
}

// The source over the destination, as the back-end's GL_SRC_ALPHA,
// GL_ONE_MINUS_SRC_ALPHA blend in 8-bit steps.
inline uint32_t blend(uint32_t dst, const Source& src) {
    const int a = src.alpha;
    // × 255 / 255 is exact, so an opaque source is simply its colour.
    if (a == 255) return static_cast<uint32_t>(src.weighted[0] << 16 | src.weighted[1] << 8 | src.weighted[2]);
    if (a == 0) return dst;
    const int dr = static_cast<int>((dst >> 16) & 0xff), dg = static_cast<int>((dst >> 8) & 0xff),
              db = static_cast<int>(dst & 0xff);
    const int r = std::min(255, src.weighted[0] + mulUnorm8(dr, 255 - a));
    const int g = std::min(255, src.weighted[1] + mulUnorm8(dg, 255 - a));
    const int b = std::min(255, src.weighted[2] + mulUnorm8(db, 255 - a));
    return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

// To the driver's fixed point, half a pixel taken off so that pixel centres
// fall on whole pixels.
int64_t snap(float v) { return std::lrint((v - 0.5f) * kSubpixel); }

struct Canvas {
    const DamageRect& rect;
    std::vector<uint32_t>& pixels;
    uint32_t& at(int x, int y) {
        return pixels[static_cast<size_t>(y - rect.y0) * static_cast<size_t>(rect.x1 - rect.x0) +
                      static_cast<size_t>(x - rect.x0)];
    }
};

// Whether a centre exactly on an edge whose inward normal is (nx, ny) is
// inside: on a left edge (the inside to its right), or on a level bottom edge
// (the inside above it, rows counting down).
bool ownsCentresOnEdge(int64_t nx, int64_t ny) { return nx > 0 || (nx == 0 && ny < 0); }

// The atlas sampled as GL_LINEAR with GL_REPEAT does, at (u, v); channels 0..1.
void sampleLinear(const AtlasImage& t, float u, float v, float out[4]) {
    const float s = u * static_cast<float>(t.width) - 0.5f, r = v * static_cast<float>(t.height) - 0.5f;
    const float fs = std::floor(s), fr = std::floor(r);
    const float ws = s - fs, wr = r - fr;
    auto wrap = [](int i, int size) { return static_cast<size_t>(((i % size) + size) % size); };
    const size_t width = static_cast<size_t>(t.width);
    const size_t left = wrap(static_cast<int>(fs), t.width), right = wrap(static_cast<int>(fs) + 1, t.width);
    const size_t top = wrap(static_cast<int>(fr), t.height) * width;
    const size_t bottom = wrap(static_cast<int>(fr) + 1, t.height) * width;
    const uint32_t texels[4] = {t.rgba[top + left], t.rgba[top + right], t.rgba[bottom + left], t.rgba[bottom + right]};
    for (int k = 0; k < 4; ++k) {
        const float upper = static_cast<float>(channelOf(texels[0], k)) * (1.0f - ws) + static_cast<float>(channelOf(texels[1], k)) * ws;
        const float lower = static_cast<float>(channelOf(texels[2], k)) * (1.0f - ws) + static_cast<float>(channelOf(texels[3], k)) * ws;
        out[k] = (upper * (1.0f - wr) + lower * wr) / 255.0f;
    }
}

// A value over the triangle: at0 + dx·x + dy·y.
struct Plane {
    float dx = 0, dy = 0, at0 = 0;
    float at(float x, float y) const { return at0 + dx * x + dy * y; }
};

Plane planeThrough(const float value[3], const float fx[3], const float fy[3], float area) {
    const float d1 = value[1] - value[0], d2 = value[2] - value[0];
    Plane p;
    p.dx = (d1 * (fy[2] - fy[0]) - d2 * (fy[1] - fy[0])) / area;
    p.dy = (d2 * (fx[1] - fx[0]) - d1 * (fx[2] - fx[0])) / area;
    p.at0 = value[0] - p.dx * fx[0] - p.dy * fy[0];
    return p;
}

// Covers the pixels of one triangle inside `box`; `texture` null when it
// samples only the atlas's white pixel.
void paintTriangle(const ImDrawVert* const v[3], const ImVec2& origin, const PixelBox& box, Canvas& canvas,
                   const AtlasImage* texture) {
    int64_t x[3], y[3];
    float fx[3], fy[3];
    for (int i = 0; i < 3; ++i) {
        fx[i] = v[i]->pos.x - origin.x;
        fy[i] = v[i]->pos.y - origin.y;
        x[i] = snap(fx[i]);
        y[i] = snap(fy[i]);
    }
    const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0) return;
    const int64_t sign = area > 0 ? 1 : -1;
    // Edge i runs from vertex i+1 to i+2 and faces vertex i.
    int64_t nx[3], ny[3], c[3];
    bool owns[3];
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        nx[i] = -(y[b] - y[a]) * sign;
        ny[i] = (x[b] - x[a]) * sign;
        c[i] = -(nx[i] * x[a] + ny[i] * y[a]);
        owns[i] = ownsCentresOnEdge(nx[i], ny[i]);
    }
    // Pixel centres are whole numbers here (the snap took off half a pixel):
    // the pixels whose centres lie within the triangle's box.
    const int64_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    const int64_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    const int px0 = static_cast<int>(std::max<int64_t>(box.x0, ceilDiv(minX, kSubpixel)));
    const int px1 = static_cast<int>(std::min<int64_t>(box.x1, floorDiv(maxX, kSubpixel) + 1));
    const int py0 = static_cast<int>(std::max<int64_t>(box.y0, ceilDiv(minY, kSubpixel)));
    const int py1 = static_cast<int>(std::min<int64_t>(box.y1, floorDiv(maxY, kSubpixel) + 1));
    if (px0 >= px1 || py0 >= py1) return;

    const float fArea = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]);
    if (fArea == 0.0f) return;
    // One colour and no texture (most of the UI): the same source everywhere.
    const bool oneColour = texture == nullptr && v[0]->col == v[1]->col && v[1]->col == v[2]->col;
    int vertexColour[4];
    for (int k = 0; k < 4; ++k) vertexColour[k] = channelOf(v[0]->col, k);
    const Source solid = sourceOf(vertexColour);
    if (oneColour && solid.alpha == 0) return;  // leaves every pixel as it is
    // Otherwise colour and texture coordinates: planes through the corners'
    // values, from the unsnapped positions, read at pixel centres.
    Plane planes[6];  // red, green, blue, alpha (0..1), u, v
    if (!oneColour) {
        for (int k = 0; k < 4; ++k) {
            float corner[3];
            for (int i = 0; i < 3; ++i) corner[i] = static_cast<float>(channelOf(v[i]->col, k)) / 255.0f;
            planes[k] = planeThrough(corner, fx, fy, fArea);
        }
        const float us[3] = {v[0]->uv.x, v[1]->uv.x, v[2]->uv.x}, vs[3] = {v[0]->uv.y, v[1]->uv.y, v[2]->uv.y};
        planes[4] = planeThrough(us, fx, fy, fArea);
        planes[5] = planeThrough(vs, fx, fy, fArea);
    }

    for (int py = py0; py < py1; ++py) {
        const int64_t cy = int64_t{py} * kSubpixel;
        // The row's covered pixels are one run: each edge bounds it on one side.
        // Inside edge i: nx·256·px + rest >= least.
        int64_t first = px0, last = px1 - 1;
        int64_t rest[3], least[3];
        for (int i = 0; i < 3; ++i) {
            rest[i] = ny[i] * cy + c[i];
            least[i] = owns[i] ? 0 : 1;
        }
        if (px1 - px0 <= kNarrowBox) {
            // Anti-aliased rims and small shapes, most triangles here: trying
            // the pixels from both ends costs less than three divisions.
            const auto inside = [&](int64_t px) {
                for (int i = 0; i < 3; ++i)
                    if (nx[i] * kSubpixel * px + rest[i] < least[i]) return false;
                return true;
            };
            while (first <= last && !inside(first)) ++first;
            while (last >= first && !inside(last)) --last;
        } else {
            for (int i = 0; i < 3 && first <= last; ++i) {
                const int64_t step = nx[i] * kSubpixel;
                if (step > 0) first = std::max(first, ceilDiv(least[i] - rest[i], step));
                else if (step < 0) last = std::min(last, floorDiv(rest[i] - least[i], -step));
                else if (rest[i] < least[i]) last = first - 1;
            }
        }
        if (first > last) continue;
        uint32_t* run = &canvas.at(static_cast<int>(first), py);
        if (oneColour) {
            for (int64_t px = first; px <= last; ++px, ++run) *run = blend(*run, solid);
            continue;
        }
        for (int px = static_cast<int>(first); px <= last; ++px, ++run) {
            uint32_t& dst = *run;
            const float sx = static_cast<float>(px) + 0.5f, sy = static_cast<float>(py) + 0.5f;
            float sampled[4] = {1, 1, 1, 1};
            if (texture != nullptr) sampleLinear(*texture, planes[4].at(sx, sy), planes[5].at(sx, sy), sampled);
            int src[4];
            for (int k = 0; k < 4; ++k) src[k] = toUnorm8(planes[k].at(sx, sy) * sampled[k]);
            dst = blend(dst, sourceOf(src));
        }
    }
}

// All three vertices sample the atlas's white pixel: the triangle takes its
// vertex colours as they are (multiplied by exactly 1).
bool samplesOnlyWhite(const ImDrawVert* const v[3], const AtlasImage& atlas) {
    for (int i = 0; i < 3; ++i)
        if (v[i]->uv.x != atlas.whitePixel.x || v[i]->uv.y != atlas.whitePixel.y) return false;
    return true;
}

bool touches(const ImDrawVert* const v[3], const ImVec2& origin, const PixelBox& box) {
    const float minX = std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}) - origin.x;
    const float maxX = std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}) - origin.x;
    const float minY = std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}) - origin.y;
    const float maxY = std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}) - origin.y;
    return maxX >= static_cast<float>(box.x0) && minX <= static_cast<float>(box.x1) &&
           maxY >= static_cast<float>(box.y0) && minY <= static_cast<float>(box.y1);
}

}  // namespace

bool paintOnCpu(const ImDrawData& data, const DamageRect& rect, uint32_t background, const AtlasImage& atlas,
                std::vector<uint32_t>& pixels) {
    pixels.assign(static_cast<size_t>(rect.x1 - rect.x0) * static_cast<size_t>(rect.y1 - rect.y0), background);
    Canvas canvas{rect, pixels};
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            const PixelBox box = scissorFor(cmd.ClipRect, data, rect);
            if (box.x1 <= box.x0 || box.y1 <= box.y0) continue;
            if (cmd.UserCallback != nullptr) return false;
            const ImDrawIdx* index = list.IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vertices = list.VtxBuffer.Data + cmd.VtxOffset;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* const v[3] = {&vertices[index[i]], &vertices[index[i + 1]], &vertices[index[i + 2]]};
                if (!touches(v, data.DisplayPos, box)) continue;
                if (cmd.TextureId != atlas.id) return false;
                const bool white = samplesOnlyWhite(v, atlas);
                if (!white && atlas.rgba == nullptr) return false;
                paintTriangle(v, data.DisplayPos, box, canvas, white ? nullptr : &atlas);
            }
        }
    }
    return true;
}
