/*
 * Draws thousands of records from the generators and checks that each field lies in its range and
 * on its grid of steps, then checks that equal seeds give equal records. The range tests use
 * whatever state rand() is in, so they assert properties rather than particular values. Only the
 * last test sets the seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "base/message_log.h"
#include "scene/scene_content.h"

namespace {

// Exact comparison works for positions and lengths, because whole numbers this small have exact
// float values.
bool isWhole(float v) { return v == std::floor(v); }
// A value of the form base + k/100 for a whole k in [0, count).
bool onHundredthsGrid(float v, float base, int count) {
    // Rounding recovers the step despite float error: 0.54 with base 0.05 gives 49, which passes
    // for count 50, while 0.55 gives 50 and fails.
    const float k = std::round((v - base) * 100.0f);
    return k >= 0.0f && k < count && std::fabs(v - (base + k / 100.0f)) < 1e-5f;
}

TEST(SceneContent, ArrowItemsStayInTheirRanges) {
    std::set<float> sizes;
    for (int i = 0; i < 5000; ++i) {
        const ArrowItem a = generateArrowItem(500, 600);
        ASSERT_TRUE(a.positionX >= 0.0f && a.positionX <= 499.0f && isWhole(a.positionX));
        ASSERT_TRUE(a.positionY >= 600.0f && a.positionY <= 649.0f && isWhole(a.positionY));
        ASSERT_TRUE(onHundredthsGrid(a.velocityX, 0.05f, 50)) << a.velocityX;
        // Negated so that the grid check can count upwards: -0.54 is tested as 0.05 + 49/100.
        ASSERT_TRUE(onHundredthsGrid(-a.velocityY, 0.05f, 50)) << a.velocityY;
        ASSERT_TRUE(a.size == 0.5f || a.size == 1.5f || a.size == 2.5f);
        ASSERT_EQ(a.opacity, 0.01f);
        ASSERT_TRUE(a.length >= 15.0f && a.length <= 24.0f && isWhole(a.length));
        ASSERT_FALSE(a.active);
        sizes.insert(a.size);
    }
    // The loop shows that no other size occurs; this shows that each of the three does.
    EXPECT_EQ(sizes.size(), 3u);
}

TEST(SceneContent, FogParticlesStayInTheirRanges) {
    for (int i = 0; i < 5000; ++i) {
        const FogParticle f = generateFogParticle(500, 600);
        ASSERT_TRUE(f.positionX >= 0.0f && f.positionX <= 499.0f && isWhole(f.positionX));
        ASSERT_TRUE(f.positionY >= 0.0f && f.positionY <= 599.0f && isWhole(f.positionY));
        ASSERT_TRUE(onHundredthsGrid(f.velocityX, 2.05f, 50)) << f.velocityX;
        ASSERT_TRUE(onHundredthsGrid(-f.velocityY, 1.05f, 50)) << f.velocityY;
        // A size of 2.4 gives 19, the highest step allowed.
        const float tenths = std::round((f.size - 0.5f) * 10.0f);
        ASSERT_TRUE(tenths >= 0.0f && tenths <= 19.0f) << f.size;
        ASSERT_TRUE(onHundredthsGrid(f.opacity, 0.01f, 10)) << f.opacity;
    }
}

TEST(SceneContent, UnseededGeneratorGivesTheSameItemsEveryRun) {
    // An unseeded rand() starts as srand(1) does.
    auto generate = [] {
        // Restarts the sequence on each call; without it the second list would carry on where the
        // first stopped.
        std::srand(1);
        std::vector<ArrowItem> items;
        for (int i = 0; i < 10; ++i) items.push_back(generateArrowItem(500, 600));
        return items;
    };
    const std::vector<ArrowItem> first = generate();
    const std::vector<ArrowItem> second = generate();
    // Fatal on a mismatch, because the loop indexes both lists by the first one's size.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].positionX, second[i].positionX);
        EXPECT_EQ(first[i].positionY, second[i].positionY);
        EXPECT_EQ(first[i].length, second[i].length);
    }
}

}  // namespace
