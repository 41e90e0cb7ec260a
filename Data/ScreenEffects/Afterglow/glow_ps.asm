// Keeps the brighter of the new picture and the faded glow of the frame before, read from the
// pass's other buffer at the same pixel (the pixel position times targetSize.zw).
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[2], immediateIndexed ; PushVarsPS targetSize:0:16 decay:16:4
dcl_sampler s0, mode_default ; _frameTexture_sampler
dcl_sampler s1, mode_default ; _lastGlow_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; frameTexture
dcl_resource_texture2d (float,float,float,float) t1 ; lastGlow
dcl_input_ps linear v0.xy ; TEXCOORD0
dcl_input_ps_siv linear noperspective v1.xy, position ; SV_Position
dcl_output o0.xyzw ; SV_Target0
dcl_temps 2
sample r0.xyzw, v0.xyxx, t0.xyzw, s0
mul r1.xy, v1.xyxx, cb0[0].zwzz
sample r1.xyzw, r1.xyxx, t1.xyzw, s1
mul r1.xyz, r1.xyzx, cb0[1].xxxx
max o0.xyz, r0.xyzx, r1.xyzx
mov o0.w, l(1.0)
ret
