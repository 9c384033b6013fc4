/*
 * Checks the camera's basis vectors and its movement against values that can be worked out by
 * hand. The tests build cameras with makeCamera and compare their fields. The movement test sends
 * one camera through several moveCamera calls, so each expected position depends on the moves
 * before it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/camera.h"

namespace {

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec3 v) { return std::sqrt(dot(v, v)); }

Camera defaultCamera() { return makeCamera({0.0f, 0.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, -90.0f, 0.0f); }

TEST(Camera, DefaultBasisLooksDownMinusZ) {
    const Camera camera = defaultCamera();
    EXPECT_NEAR(camera.front.x, 0.0f, 1e-6f);
    EXPECT_NE(camera.front.x, 0.0f);  // the single-precision cosine of -pi/2 is not exactly 0
    EXPECT_FLOAT_EQ(camera.front.y, 0.0f);
    EXPECT_FLOAT_EQ(camera.front.z, -1.0f);
    EXPECT_FLOAT_EQ(camera.right.x, 1.0f);
    EXPECT_NEAR(camera.right.z, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(camera.up.y, 1.0f);
    EXPECT_FLOAT_EQ(camera.movementSpeed, 2.5f);
}

// Twelve yaw and pitch pairs, each needing three unit lengths and three zero dot products. The
// trace puts the pair into the failure message.
TEST(Camera, BasisStaysOrthonormalForOtherAngles) {
    for (float yaw : {-90.0f, 0.0f, 33.0f, 180.0f}) {
        for (float pitch : {-60.0f, 0.0f, 45.0f}) {
            const Camera camera = makeCamera({}, {0.0f, 1.0f, 0.0f}, yaw, pitch);
            SCOPED_TRACE(::testing::Message() << "yaw " << yaw << " pitch " << pitch);
            EXPECT_NEAR(length(camera.front), 1.0f, 1e-6f);
            EXPECT_NEAR(length(camera.right), 1.0f, 1e-6f);
            EXPECT_NEAR(length(camera.up), 1.0f, 1e-6f);
            EXPECT_NEAR(dot(camera.front, camera.right), 0.0f, 1e-6f);
            EXPECT_NEAR(dot(camera.front, camera.up), 0.0f, 1e-6f);
            EXPECT_NEAR(dot(camera.right, camera.up), 0.0f, 1e-6f);
        }
    }
}

TEST(Camera, MovesAlongItsBasisBySpeedTimesTime) {
    Camera camera = defaultCamera();
    // Speed 2.5 times 1.0 along -z: 3.0 - 2.5 = 0.5.
    moveCamera(camera, CameraDirection::Forward, 1.0f);
    EXPECT_NEAR(camera.position.z, 0.5f, 1e-6f);
    // 2.5 * 0.4 = 1.0 along +x.
    moveCamera(camera, CameraDirection::Right, 0.4f);
    EXPECT_NEAR(camera.position.x, 1.0f, 1e-6f);
    // Opposite moves by the same amounts bring the camera back to its start, within rounding.
    moveCamera(camera, CameraDirection::Left, 0.4f);
    moveCamera(camera, CameraDirection::Backward, 1.0f);
    EXPECT_NEAR(camera.position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(camera.position.z, 3.0f, 1e-6f);
    // Pitch 0: never any height change.
    EXPECT_FLOAT_EQ(camera.position.y, 0.0f);
}

}  // namespace
