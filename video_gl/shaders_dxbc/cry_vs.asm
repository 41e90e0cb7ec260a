// The CRY programs' vertex stage: the default outputs, plus the vertex's screen position as a
// texture coordinate of the target (clip x, y over w, then clipSpaceToUvSpace's scale xy and
// offset zw), which the add programs read the target's CRY values at.
vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[5], immediateIndexed ; PushVarsVS pushvars_mvp:0:64 pushvars_clipSpaceToUvSpace:64:16
dcl_input v0.xyz ; TEXCOORD0 attribPos
dcl_input v1.xy ; TEXCOORD1 attribUV
dcl_input v2.xyzw ; TEXCOORD2 attribColor
dcl_output o0.xyzw ; TEXCOORD0
dcl_output o1.xyzw ; TEXCOORD1
dcl_output o2.xyzw ; TEXCOORD2
dcl_output_siv o3.xyzw, position ; SV_Position
dcl_output o4.xy ; TEXCOORD3
dcl_temps 2
mov o0.xyz, v0.xyzx
mov o0.w, l(1.0)
mov o1.xy, v1.xyxx
mov o1.zw, l(0.0, 0.0, 0.0, 1.0)
mov o2.xyzw, v2.xyzw
mul r0.xyzw, v0.yyyy, cb0[1].xyzw
mad r0.xyzw, v0.xxxx, cb0[0].xyzw, r0.xyzw
mad r0.xyzw, v0.zzzz, cb0[2].xyzw, r0.xyzw
add r0.xyzw, r0.xyzw, cb0[3].xyzw
mov o3.xyzw, r0.xyzw
div r1.xy, r0.xyxx, r0.wwww
mad o4.xy, r1.xyxx, cb0[4].xyxx, cb0[4].zwzz
ret
