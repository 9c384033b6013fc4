#version 330 core
// Soft round fog dots that fade toward their edge.
in float vOpacity;

uniform vec3 fogColor;

out vec4 fragColor;

void main() {
    float distanceFromCentre = length(gl_PointCoord - vec2(0.5));
    float falloff = 1.0 - smoothstep(0.3, 0.5, distanceFromCentre);
    fragColor = vec4(fogColor, vOpacity * falloff);
}
