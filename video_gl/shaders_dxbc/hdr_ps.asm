// The HDR output's pixel stage: the texel in linear light (the 2.2 curve) times the vertex
// colour, then the user's gamma (hdrInfo.x) and scale (hdrInfo.y). Not clamped, so values above
// 1 reach the float back buffer. pow(x, y) is exp2(y * log2(x)).
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[1], immediateIndexed ; PushVarsPS pushvars_hdrInfo:0:16
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_output o0.xyzw ; SV_Target0
dcl_temps 2
sample r0.xyzw, v1.xyxx, t0.xyzw, s0
log r1.xyz, r0.xyzx
mul r1.xyz, r1.xyzx, l(2.2, 2.2, 2.2, 0.0)
exp r0.xyz, r1.xyzx
mul r0.xyzw, r0.xyzw, v2.xyzw
log r1.xyz, r0.xyzx
mul r1.xyz, r1.xyzx, cb0[0].xxxx
exp r1.xyz, r1.xyzx
mul o0.xyz, r1.xyzx, cb0[0].yyyy
mov o0.w, r0.w
ret
