// The shipped screen effects' pass quad: positions in output pixels, turned into clip space by the
// renderer's matrix (mvp, its rows in cb0[0..3]); the texture coordinate passed on.
vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[4], immediateIndexed ; PushVarsVS mvp:0:64
dcl_input v0.xyz ; TEXCOORD0 attribPos
dcl_input v1.xy ; TEXCOORD1 attribUV
dcl_output o0.xy ; TEXCOORD0
dcl_output_siv o1.xyzw, position ; SV_Position
dcl_temps 1
mov o0.xy, v1.xyxx
mul r0.xyzw, v0.yyyy, cb0[1].xyzw
mad r0.xyzw, v0.xxxx, cb0[0].xyzw, r0.xyzw
mad r0.xyzw, v0.zzzz, cb0[2].xyzw, r0.xyzw
add o1.xyzw, r0.xyzw, cb0[3].xyzw
ret
