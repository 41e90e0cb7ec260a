// Darkens every second row of the machine picture: the row is the coordinate times the
// texture's height, rounded down; odd rows are scaled by 1 - darkness.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[1], immediateIndexed ; PushVarsPS darkness:0:4
dcl_sampler s0, mode_default ; _frameTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; frameTexture
dcl_input_ps linear v0.xy ; TEXCOORD0
dcl_output o0.xyzw ; SV_Target0
dcl_temps 2
sample r0.xyzw, v0.xyxx, t0.xyzw, s0
resinfo r1.xy, l(0), t0.xyzw
mul r1.x, v0.y, r1.y
round_ni r1.x, r1.x
mul r1.y, r1.x, l(0.5)
round_ni r1.y, r1.y
mad r1.x, -r1.y, l(2.0), r1.x
mad r1.x, -cb0[0].x, r1.x, l(1.0)
mul o0.xyz, r0.xyzx, r1.xxxx
mov o0.w, r0.w
ret
