// The mip generator: one thread per texel of level i (u0), the average of the 2 x 2 texels of
// level i - 1 (u1) under it. Reads past the last row or column of an odd-sized level above are
// clamped to that row or column, so a level of width 1 averages its one column twice.
cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_typed_texture2d (float,float,float,float) u0 ; destinationLevel
dcl_uav_typed_texture2d (float,float,float,float) u1 ; sourceLevel
dcl_input vThreadID.xy ; SV_DispatchThreadID
dcl_temps 8
dcl_thread_group 8, 8, 1
ishl r0.xy, vThreadID.xyxx, l(1, 1, 0, 0)
iadd r0.zw, r0.xxxy, l(0, 0, 1, 1)
resinfo r1.xy, l(0), u1.xyzw
add r1.xy, r1.xyxx, l(-1.0, -1.0, 0.0, 0.0)
utof r2.xyzw, r0.xyzw
min r2.xyzw, r2.xyzw, r1.xyxy
ftou r0.xyzw, r2.xyzw
ld_uav_typed r3.xyzw, r0.xyxx, u1.xyzw
ld_uav_typed r4.xyzw, r0.zyzz, u1.xyzw
ld_uav_typed r5.xyzw, r0.xwxx, u1.xyzw
ld_uav_typed r6.xyzw, r0.zwzz, u1.xyzw
add r3.xyzw, r3.xyzw, r4.xyzw
add r5.xyzw, r5.xyzw, r6.xyzw
add r3.xyzw, r3.xyzw, r5.xyzw
mul r7.xyzw, r3.xyzw, l(0.25, 0.25, 0.25, 0.25)
store_uav_typed u0.xyzw, vThreadID.xyyy, r7.xyzw
ret
