#include <gtest/gtest.h>

#include "app/desktop_scale_watch.h"

namespace {

// RESOURCE_MANAGER strings as xrdb leaves them: the scale is Xft.dpi over 96,
// and 1 wherever there is no usable value.
TEST(DesktopScale, XftDpiOverNinetySix) {
    const struct {
        const char* resources;
        float scale;
    } cases[] = {
        {"Xft.dpi:\t192\n", 2.0f},
        {"Xft.dpi:\t144\n", 1.5f},
        {"Xft.dpi:\t120\n", 1.25f},
        {"Xft.antialias:\t1\nXft.dpi:\t96\nXft.hinting:\t1\n", 1.0f},
        {"*.dpi:\t192\n", 2.0f},  // a wildcard matches as Xlib matches it
        {"Xft.hinting:\t1\n", 1.0f},
        {"Xft.dpi:\tlarge\n", 1.0f},
        {"Xft.dpi:\t-96\n", 1.0f},
        {"", 1.0f},
        {nullptr, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopScaleFromResources(c.resources), c.scale) << (c.resources ? c.resources : "(none)");
}

}  // namespace
