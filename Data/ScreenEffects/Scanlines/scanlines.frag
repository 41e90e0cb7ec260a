#version 140
// Darkens every second row of the machine picture, counted from its top row.
uniform sampler2D frameTexture;
uniform float darkness;
in vec2 uv;
out vec4 fragColour;

void main()
{
  vec4 colour = texture(frameTexture, uv);
  float row = floor(uv.y * float(textureSize(frameTexture, 0).y));
  float odd = mod(row, 2.0);
  fragColour = vec4(colour.rgb * (1.0 - darkness * odd), colour.a);
}
