// The UI line program's pixel stage. The colour input carries the segment's two ends (a in xy,
// b in zw) and the texture coordinate the range of the projection along it; the model position
// (input 0) is measured against the segment: lineDrawData gives the coverage (x scale, y start)
// and the colour ramp from linePriColor to lineSecColor (z scale, w start), lineMoreDrawData a
// radial fade (centre xy, z offset, w scale), applied twice to the alpha.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[4], immediateIndexed ; PushVarsPS pushvars_lineDrawData:0:16 pushvars_lineMoreDrawData:16:16 pushvars_linePriColor:32:16 pushvars_lineSecColor:48:16
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_output o0.xyzw ; SV_Target0
dcl_temps 4
add r0.xy, v0.xyxx, -v2.xyxx
add r0.zw, v2.zzzw, -v2.xxxy
dp2 r1.x, r0.xyxx, r0.zwzz
dp2 r1.y, r0.zwzz, r0.zwzz
max r1.y, r1.y, l(0.0001)
div r1.x, r1.x, r1.y
max r1.x, r1.x, v1.x
min r1.x, r1.x, v1.y
mad r1.yz, r1.xxxx, r0.zzwz, v2.xxyx
add r1.yz, v0.xxyx, -r1.yyzy
dp2 r1.y, r1.yzyy, r1.yzyy
sqrt r1.y, r1.y
add r2.xy, r1.yyyy, -cb0[0].ywyy
mul_sat r2.xy, r2.xyxx, cb0[0].xzxx
add r2.x, -r2.x, l(1.0)
add r3.xyzw, cb0[3].xyzw, -cb0[2].xyzw
mad r3.xyzw, r2.yyyy, r3.xyzw, cb0[2].xyzw
add r0.xy, v0.xyxx, -cb0[1].xyxx
dp2 r0.x, r0.xyxx, r0.xyxx
sqrt r0.x, r0.x
add r0.x, r0.x, cb0[1].z
mul_sat r0.x, r0.x, cb0[1].w
add r0.x, -r0.x, l(1.0)
mul r0.x, r0.x, r0.x
mul r0.x, r0.x, r2.x
mul o0.w, r3.w, r0.x
mov o0.xyz, r3.xyzx
ret
