#version 330 core
// An arrow streak in window coordinates, mapped to clip space.
layout (location = 0) in vec2 aPosition;
layout (location = 1) in float aOpacity;

uniform vec2 windowSize;

out float vOpacity;

void main() {
    vec2 clip = aPosition / windowSize * 2.0 - 1.0;
    gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);
    vOpacity = aOpacity;
}
