// The UI radial program's vertex stage: the default outputs, with the colour turned into hue,
// saturation and value (alpha kept), so the gradient is interpolated in that space. The two
// selections of the conversion are exact moves where the comparison holds.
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
dcl_temps 4
mov o0.xyz, v0.xyzx
mov o0.w, l(1.0)
mov o1.xy, v1.xyxx
mov o1.zw, l(0.0, 0.0, 0.0, 1.0)
// p = g >= b ? (g, b, 0, -1/3) : (b, g, -1, 2/3)
ge r0.x, v2.y, v2.z
mov r1.xy, v2.yzyy
mov r1.zw, l(0.0, 0.0, 0.0, -0.33333334)
mov r2.xy, v2.zyzz
mov r2.zw, l(0.0, 0.0, -1.0, 0.6666667)
movc r1.xyzw, r0.xxxx, r1.xyzw, r2.xyzw
// q = r >= p.x ? (r, p.y, p.z, p.x) : (p.x, p.y, p.w, r)
ge r0.x, v2.x, r1.x
mov r2.x, v2.x
mov r2.yzw, r1.xyzx
mov r3.xyz, r1.xywx
mov r3.w, v2.x
movc r2.xyzw, r0.xxxx, r2.xyzw, r3.xyzw
min r0.x, r2.w, r2.y
add r0.x, r2.x, -r0.x
mad r0.y, r0.x, l(6.0), l(1e-10)
add r0.z, r2.w, -r2.y
div r0.y, r0.z, r0.y
add r0.y, r0.y, r2.z
mov o2.x, |r0.y|
add r0.z, r2.x, l(1e-10)
div o2.y, r0.x, r0.z
mov o2.z, r2.x
mov o2.w, v2.w
mul r0.xyzw, v0.yyyy, cb0[1].xyzw
mad r0.xyzw, v0.xxxx, cb0[0].xyzw, r0.xyzw
mad r0.xyzw, v0.zzzz, cb0[2].xyzw, r0.xyzw
add o3.xyzw, r0.xyzw, cb0[3].xyzw
ret
