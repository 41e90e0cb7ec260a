// The UI effect program's vertex stage: both texture coordinate pairs start at effData2.xy,
// move by effData0.xy and effData0.zw, plus the unit direction from that centre to the vertex's
// coordinate turned by the angles effData2.z and effData2.w.
vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[6], immediateIndexed ; PushVarsVS pushvars_mvp:0:64 pushvars_effData0:64:16 pushvars_effData2:80:16
dcl_input v0.xyz ; TEXCOORD0 attribPos
dcl_input v1.xy ; TEXCOORD1 attribUV
dcl_input v2.xyzw ; TEXCOORD2 attribColor
dcl_output o0.xyzw ; TEXCOORD0
dcl_output o1.xyzw ; TEXCOORD1
dcl_output o2.xyzw ; TEXCOORD2
dcl_output_siv o3.xyzw, position ; SV_Position
dcl_temps 5
mov o0.xyz, v0.xyzx
mov o0.w, l(1.0)
add r0.xy, v1.xyxx, -cb0[5].xyxx
dp2 r0.z, r0.xyxx, r0.xyxx
rsq r0.z, r0.z
mul r0.xy, r0.xyxx, r0.zzzz
sincos r1.xy, r2.xy, cb0[5].zwzz
// turn(n, a) = (n.x cos a - n.y sin a, n.x sin a + n.y cos a), for both angles
mul r3.x, r0.y, r1.x
mad r3.x, r0.x, r2.x, -r3.x
mul r3.y, r0.y, r2.x
mad r3.y, r0.x, r1.x, r3.y
mul r3.z, r0.y, r1.y
mad r3.z, r0.x, r2.y, -r3.z
mul r3.w, r0.y, r2.y
mad r3.w, r0.x, r1.y, r3.w
add r4.xyzw, cb0[5].xyxy, cb0[4].xyzw
add o1.xyzw, r4.xyzw, r3.xyzw
mov o2.xyzw, v2.xyzw
mul r0.xyzw, v0.yyyy, cb0[1].xyzw
mad r0.xyzw, v0.xxxx, cb0[0].xyzw, r0.xyzw
mad r0.xyzw, v0.zzzz, cb0[2].xyzw, r0.xyzw
add o3.xyzw, r0.xyzw, cb0[3].xyzw
ret
