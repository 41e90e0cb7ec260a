// A test pixel stage: loose uniforms at b0, a block named as in the vertex stage at b1, the only
// bound texture at t2, and a texture whose sampler lacks the leading underscore (never bound).
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[1], immediateIndexed ; PushVarsPS pushvars_tint:0:16
dcl_constantbuffer cb1[1], immediateIndexed ; SharedBlock shared_gain:0:16
dcl_sampler s2, mode_default ; _secTexture_sampler
dcl_resource_texture2d (float,float,float,float) t2 ; secTexture
dcl_sampler s3, mode_default ; plainTex_sampler
dcl_resource_texture2d (float,float,float,float) t3 ; plainTex
dcl_input_ps linear v0.xy ; TEXCOORD0
dcl_input_ps_siv linear noperspective v1.xyzw, position ; SV_Position
dcl_output o0.xyzw ; SV_Target0
dcl_temps 1
sample r0.xyzw, v0.xyxx, t2.xyzw, s2
mul r0.xyzw, r0.xyzw, cb0[0].xyzw
mul o0.xyzw, r0.xyzw, cb1[0].xyzw
ret
