// The glow over the machine picture. The glow target holds exactly the picture's pixels, while
// the picture may sit in a larger texture: its coordinates are rescaled to the glow's (times the
// picture texture's size, times screenSize.zw).
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[1], immediateIndexed ; PushVarsPS screenSize:0:16
dcl_sampler s0, mode_default ; _frameTexture_sampler
dcl_sampler s1, mode_default ; _glowTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; frameTexture
dcl_resource_texture2d (float,float,float,float) t1 ; glowTexture
dcl_input_ps linear v0.xy ; TEXCOORD0
dcl_output o0.xyzw ; SV_Target0
dcl_temps 2
sample r0.xyzw, v0.xyxx, t0.xyzw, s0
resinfo r1.xy, l(0), t0.xyzw
mul r1.xy, r1.xyxx, v0.xyxx
mul r1.xy, r1.xyxx, cb0[0].zwzz
sample r1.xyzw, r1.xyxx, t1.xyzw, s1
max o0.xyz, r0.xyzx, r1.xyzx
mov o0.w, l(1.0)
ret
