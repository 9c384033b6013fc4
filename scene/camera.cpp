/*
 * Turns yaw and pitch into a viewing basis and moves the eye along it. The basis is stored, not
 * derived on use, so code that changes yaw, pitch or worldUp must call updateCameraVectors before
 * the next moveCamera. The global camera is built through makeCamera, so logMessage has to work
 * during static initialization.
 */
#include "scene/camera.h"

#include <cmath>

#include "base/message_log.h"

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;

Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 normalized(Vec3 v) {
    // The vector must not have zero length, or the result is not a number.
    const float inverseLength = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x * inverseLength, v.y * inverseLength, v.z * inverseLength};
}

void addScaled(Vec3& target, Vec3 direction, float amount) {
    target.x += direction.x * amount;
    target.y += direction.y * amount;
    target.z += direction.z * amount;
}

}  // namespace

Camera makeCamera(Vec3 position, Vec3 worldUp, float yaw, float pitch) {
    Camera camera;
    camera.position = position;
    camera.worldUp = worldUp;
    camera.yaw = yaw;
    camera.pitch = pitch;
    camera.front = {0.0f, 0.0f, -1.0f};
    logMessage("Camera system initialized!");
    updateCameraVectors(camera);
    return camera;
}

void updateCameraVectors(Camera& camera) {
    const float yawRad = camera.yaw * kRadiansPerDegree;
    const float pitchRad = camera.pitch * kRadiansPerDegree;
    // Yaw -90 and pitch 0 give about (0, 0, -1); with worldUp (0, 1, 0), right becomes (1, 0, 0)
    // and up (0, 1, 0).
    const Vec3 direction{std::cos(yawRad) * std::cos(pitchRad), std::sin(pitchRad),
                         std::sin(yawRad) * std::cos(pitchRad)};
    camera.front = normalized(direction);
    // worldUp must not be parallel to front, since their cross product would have no length.
    camera.right = normalized(cross(camera.front, camera.worldUp));
    camera.up = normalized(cross(camera.right, camera.front));
}

void moveCamera(Camera& camera, CameraDirection direction, float deltaTimeSeconds) {
    const float velocity = camera.movementSpeed * deltaTimeSeconds;
    switch (direction) {
        case CameraDirection::Forward: addScaled(camera.position, camera.front, velocity); break;
        case CameraDirection::Backward: addScaled(camera.position, camera.front, -velocity); break;
        case CameraDirection::Left: addScaled(camera.position, camera.right, -velocity); break;
        case CameraDirection::Right: addScaled(camera.position, camera.right, velocity); break;
    }
}

Camera sceneCamera = makeCamera({0.0f, 0.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, -90.0f, 0.0f);
int cameraNavigationEnabled = 0;
