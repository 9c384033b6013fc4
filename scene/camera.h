// The background scene's fly camera: an eye position and an orthonormal basis
// from yaw and pitch, moved along that basis by W, A, S and D while camera
// navigation is enabled. One instance, sceneCamera, built during static
// start-up; building it writes the message log's first line. Program thread only.
#pragma once

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

enum class CameraDirection { Forward, Backward, Left, Right };

struct Camera {
    Vec3 position{0.0f, 0.0f, 3.0f};  // scene units
    Vec3 front{0.0f, 0.0f, -1.0f};    // unit viewing direction
    Vec3 up{};                        // unit; right x front
    Vec3 right{};                     // unit; front x worldUp
    Vec3 worldUp{0.0f, 1.0f, 0.0f};
    float yaw = -90.0f;               // degrees; -90 looks along -z
    float pitch = 0.0f;               // degrees
    float movementSpeed = 2.5f;       // scene units per second
};

// Stores the given placement, logs "Camera system initialized!" and derives
// the basis.
Camera makeCamera(Vec3 position, Vec3 worldUp, float yaw, float pitch);

// Recomputes front, right and up from yaw, pitch and worldUp (single precision).
void updateCameraVectors(Camera& camera);

// Moves the position along the basis by movementSpeed * deltaTimeSeconds.
void moveCamera(Camera& camera, CameraDirection direction, float deltaTimeSeconds);

// The scene camera, at (0, 0, 3) looking along -z.
extern Camera sceneCamera;

// 1 while W, A, S and D move the scene camera. Nothing switches it on: the
// scene draws no geometry, so moving the camera would change nothing visible.
extern int cameraNavigationEnabled;
