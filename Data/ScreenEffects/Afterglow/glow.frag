#version 140
// Keeps the brighter of the new picture and the faded glow of the frame before, read from the
// pass's other buffer at the same pixel.
uniform sampler2D frameTexture;
uniform sampler2D lastGlow;
uniform vec4 targetSize;
uniform float decay;
in vec2 uv;
out vec4 fragColour;

void main()
{
  vec4 now = texture(frameTexture, uv);
  vec4 before = texture(lastGlow, gl_FragCoord.xy * targetSize.zw);
  fragColour = vec4(max(now.rgb, before.rgb * decay), 1.0);
}
