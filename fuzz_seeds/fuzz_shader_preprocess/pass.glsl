uniform float t; // time
/* block */
#include "common.glsl"
#include lib/noise.glsl
#define X 1
void main() { gl_FragColor = vec4(t); }
