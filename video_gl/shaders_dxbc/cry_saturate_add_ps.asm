// The CRY saturate add program's pixel stage: the batch's CRY value (texel times vertex colour)
// added to the target's (secTexture at the screen position). Y adds as a signed 8-bit step and
// saturates at 0 and 255; R and C saturate at 15. Integer steps are exact in float.
// The screen position comes in v4, the register the CRY vertex stage writes it to: stages are
// linked register for register, and v3 is the vertex stage's position.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_sampler s1, mode_default ; _secTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_resource_texture2d (float,float,float,float) t1 ; secTexture
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_input_ps linear v4.xy ; TEXCOORD3
dcl_output o0.xyzw ; SV_Target0
dcl_temps 3
sample r0.xyzw, v1.xyxx, t0.xyzw, s0
mul r0.xyzw, r0.xyzw, v2.xyzw
sample r1.xyzw, v4.xyxx, t1.xyzw, s1
mul r0.xyz, r0.xyzx, l(255.0, 255.0, 255.0, 0.0)
round_ni r0.xyz, r0.xyzx
mul r1.xyz, r1.xyzx, l(255.0, 255.0, 255.0, 0.0)
round_ni r1.xyz, r1.xyzx
lt r2.x, l(127.0), r0.x
add r2.y, r0.x, l(-256.0)
movc r0.x, r2.x, r2.y, r0.x
mul r0.yz, r0.yyzy, l(0.0, 0.0625, 0.0625, 0.0)
round_ni r0.yz, r0.yyzy
mul r1.yz, r1.yyzy, l(0.0, 0.0625, 0.0625, 0.0)
round_ni r1.yz, r1.yyzy
add r0.xyz, r0.xyzx, r1.xyzx
max r0.x, r0.x, l(0.0)
min r0.x, r0.x, l(255.0)
// R and C saturate (neither sum is below 0)
min r0.yz, r0.yyzy, l(0.0, 15.0, 15.0, 0.0)
div o0.xyz, r0.xyzx, l(255.0, 15.0, 15.0, 1.0)
mov o0.w, r0.w
ret
