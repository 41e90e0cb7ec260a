// The UI font program's pixel stage: the glyph's distance value (red) gives the body and the
// outline coverage through fontDrawData (x, y for the body, z, w for the outline); the colour runs
// from fontSecColor at the outline to fontPriColor in the body, times the vertex colour, clamped.
// Its inputs are the default vertex stage's first three outputs, register for register.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[3], immediateIndexed ; PushVarsPS pushvars_fontDrawData:0:16 pushvars_fontPriColor:16:16 pushvars_fontSecColor:32:16
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_output o0.xyzw ; SV_Target0
dcl_temps 3
sample r0.xyzw, v1.xyxx, t0.xyzw, s0
add r1.xy, r0.xxxx, cb0[0].xzxx
mul_sat r1.xy, r1.xyxx, cb0[0].ywyy
add r2.xyz, cb0[1].xyzx, -cb0[2].xyzx
mad r2.xyz, r1.xxxx, r2.xyzx, cb0[2].xyzx
max r2.w, r1.x, r1.y
mul_sat o0.xyzw, r2.xyzw, v2.xyzw
ret
