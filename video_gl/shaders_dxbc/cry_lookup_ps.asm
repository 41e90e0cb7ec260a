// The CRY lookup program's pixel stage: the texel's Y (red, 8 bits), R and C (green and blue,
// their top 4 bits) pick the colour in the 256 x 256 table on secTexture, at column C + 16 R and
// row Y; the alpha is the texel's. Integer steps are exact in float (values below 2^24).
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_sampler s1, mode_default ; _secTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_resource_texture2d (float,float,float,float) t1 ; secTexture
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_output o0.xyzw ; SV_Target0
dcl_temps 3
sample r0.xyzw, v1.xyxx, t0.xyzw, s0
mul r1.xyz, r0.xyzx, l(255.0, 255.0, 255.0, 0.0)
round_ni r1.xyz, r1.xyzx
mul r1.yz, r1.yyzy, l(0.0, 0.0625, 0.0625, 0.0)
round_ni r1.yz, r1.yyzy
mad r2.x, r1.y, l(16.0), r1.z
mov r2.y, r1.x
add r2.xy, r2.xyxx, l(0.5, 0.5, 0.0, 0.0)
mul r2.xy, r2.xyxx, l(0.00390625, 0.00390625, 0.0, 0.0)
sample r2.xyzw, r2.xyxx, t1.xyzw, s1
mov o0.xyz, r2.xyzx
mov o0.w, r0.w
ret
