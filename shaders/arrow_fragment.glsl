#version 330 core
// A faint white streak.
in float vOpacity;

out vec4 fragColor;

void main() {
    fragColor = vec4(1.0, 1.0, 1.0, vOpacity);
}
