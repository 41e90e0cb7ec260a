// The basic textured program's pixel stage: the texture at the coordinate, times the colour.
// Its input signature repeats the vertex stage's outputs, register for register.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_input_ps_siv linear noperspective v3.xyzw, position ; SV_Position
dcl_output o0.xyzw ; SV_Target0
dcl_temps 1
sample r0.xyzw, v1.xyxx, t0.xyzw, s0
mul o0.xyzw, r0.xyzw, v2.xyzw
ret
