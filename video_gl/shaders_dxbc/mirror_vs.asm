// The UI mirror program's vertex stage: the default outputs, with a second texture coordinate
// pair 0.5 - 0.9 * uv (the mirrored, shrunk copy) in texCoord.zw.
vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[4], immediateIndexed ; PushVarsVS pushvars_mvp:0:64
dcl_input v0.xyz ; TEXCOORD0 attribPos
dcl_input v1.xy ; TEXCOORD1 attribUV
dcl_input v2.xyzw ; TEXCOORD2 attribColor
dcl_output o0.xyzw ; TEXCOORD0
dcl_output o1.xyzw ; TEXCOORD1
dcl_output o2.xyzw ; TEXCOORD2
dcl_output_siv o3.xyzw, position ; SV_Position
dcl_temps 1
mov o0.xyz, v0.xyzx
mov o0.w, l(1.0)
mov o1.xy, v1.xyxx
mad o1.zw, v1.xxxy, l(-0.9, -0.9, -0.9, -0.9), l(0.5, 0.5, 0.5, 0.5)
mov o2.xyzw, v2.xyzw
mul r0.xyzw, v0.yyyy, cb0[1].xyzw
mad r0.xyzw, v0.xxxx, cb0[0].xyzw, r0.xyzw
mad r0.xyzw, v0.zzzz, cb0[2].xyzw, r0.xyzw
add o3.xyzw, r0.xyzw, cb0[3].xyzw
ret
