// A test vertex stage: pushvars_mvp at b0 and the block shared with the pixel stage at b1, whose
// gain also scales the position (so one write reaches both stages).
vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[4], immediateIndexed ; PushVarsVS pushvars_mvp:0:64
dcl_constantbuffer cb1[1], immediateIndexed ; SharedBlock shared_gain:0:16
dcl_input v0.xyz ; TEXCOORD0 attribPos
dcl_input v1.xy ; TEXCOORD1 attribUV
dcl_output o0.xyzw ; TEXCOORD0
dcl_output_siv o1.xyzw, position ; SV_Position
dcl_temps 1
mov o0.xy, v1.xyxx
mov o0.zw, l(0.0, 0.0, 0.0, 1.0)
mul r0.xyzw, v0.yyyy, cb0[1].xyzw
mad r0.xyzw, v0.xxxx, cb0[0].xyzw, r0.xyzw
mad r0.xyzw, v0.zzzz, cb0[2].xyzw, r0.xyzw
add r0.xyzw, r0.xyzw, cb0[3].xyzw
mul o1.xyzw, r0.xyzw, cb1[0].wwww
ret
