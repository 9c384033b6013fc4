#version 330 core
// A fog particle: a point sprite placed by the camera's view.
layout (location = 0) in vec3 aPosition;
layout (location = 1) in float aSize;
layout (location = 2) in float aOpacity;

uniform mat4 view;
uniform mat4 projection;

out float vOpacity;

void main() {
    gl_Position = projection * view * vec4(aPosition, 1.0);
    gl_PointSize = aSize;
    vOpacity = aOpacity;
}
