#version 140
// The glow over the machine picture. The glow target holds exactly the picture's pixels, while the
// picture may sit in a larger texture: its coordinates are rescaled to the glow's.
uniform sampler2D frameTexture;
uniform sampler2D glowTexture;
uniform vec4 screenSize;
in vec2 uv;
out vec4 fragColour;

void main()
{
  vec2 glowUV = uv * vec2(textureSize(frameTexture, 0)) * screenSize.zw;
  vec4 now = texture(frameTexture, uv);
  vec4 glow = texture(glowTexture, glowUV);
  fragColour = vec4(max(now.rgb, glow.rgb), 1.0);
}
