// The UI mirror program's pixel stage: the two samples averaged in linear light (the 2.2 curve),
// times the vertex colour, back to the curve and clamped.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xyzw ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_output o0.xyzw ; SV_Target0
dcl_temps 2
sample r0.xyzw, v1.xyxx, t0.xyzw, s0
sample r1.xyzw, v1.zwzz, t0.xyzw, s0
log r0.xyz, r0.xyzx
mul r0.xyz, r0.xyzx, l(2.2, 2.2, 2.2, 0.0)
exp r0.xyz, r0.xyzx
log r1.xyz, r1.xyzx
mul r1.xyz, r1.xyzx, l(2.2, 2.2, 2.2, 0.0)
exp r1.xyz, r1.xyzx
add r0.xyzw, r0.xyzw, r1.xyzw
mul r0.xyzw, r0.xyzw, l(0.5, 0.5, 0.5, 0.5)
mul r0.xyzw, r0.xyzw, v2.xyzw
log r0.xyz, r0.xyzx
mul r0.xyz, r0.xyzx, l(0.45454547, 0.45454547, 0.45454547, 0.0)
exp r0.xyz, r0.xyzx
mov_sat o0.xyzw, r0.xyzw
ret
