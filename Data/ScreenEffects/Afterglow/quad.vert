#version 140
// The pass quad: positions in output pixels, turned into clip space by the renderer's matrix.
in vec3 attribPos;
in vec2 attribUV;
uniform mat4 mvp;
out vec2 uv;

void main()
{
  gl_Position = mvp * vec4(attribPos, 1.0);
  uv = attribUV;
}
