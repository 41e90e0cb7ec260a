// The UI effect program's pixel stage: at each coordinate pair the texture on unit 0 blended
// toward secTexture (by effData1.z and effData1.w), the smaller of the two, to the 8th power
// times 16 and clamped, times the vertex colour; the alpha is the vertex colour's.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[1], immediateIndexed ; PushVarsPS pushvars_effData1:0:16
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_sampler s1, mode_default ; _secTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_resource_texture2d (float,float,float,float) t1 ; secTexture
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xyzw ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_output o0.xyzw ; SV_Target0
dcl_temps 3
sample r0.xyzw, v1.xyxx, t0.xyzw, s0
sample r1.xyzw, v1.xyxx, t1.xyzw, s1
add r1.xyzw, r1.xyzw, -r0.xyzw
mad r0.xyzw, cb0[0].zzzz, r1.xyzw, r0.xyzw
sample r1.xyzw, v1.zwzz, t0.xyzw, s0
sample r2.xyzw, v1.zwzz, t1.xyzw, s1
add r2.xyzw, r2.xyzw, -r1.xyzw
mad r1.xyzw, cb0[0].wwww, r2.xyzw, r1.xyzw
min r0.xyz, r0.xyzx, r1.xyzx
log r0.xyz, r0.xyzx
mul r0.xyz, r0.xyzx, l(8.0, 8.0, 8.0, 0.0)
exp r0.xyz, r0.xyzx
mul_sat r0.xyz, r0.xyzx, l(16.0, 16.0, 16.0, 0.0)
mul o0.xyz, r0.xyzx, v2.xyzx
mov o0.w, v2.w
ret
