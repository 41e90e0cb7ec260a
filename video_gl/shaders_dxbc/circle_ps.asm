// The UI circle program's pixel stage: a ring of radius circleDrawData.z and half width .w around
// circleDrawData.xy (edge sharpness circleDrawData2.x), cut into wedges of circleDrawData2.z
// radians (circleDrawData2.w its inverse) with the second colour circleDrawData3 at each wedge's
// middle, and two dimmed gaps right and left of the centre (circleDrawData4: x the turn, y the
// gap, z the alpha). Blending runs in linear light (the 2.2 curve).
// The angle is atan2 from a degree-11 odd polynomial on [0, 1] (error below 2e-6 rad) and the
// octant folds; a zero distance gives angle 0.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[4], immediateIndexed ; PushVarsPS pushvars_circleDrawData:0:16 pushvars_circleDrawData2:16:16 pushvars_circleDrawData3:32:16 pushvars_circleDrawData4:48:16
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_output o0.xyzw ; SV_Target0
dcl_temps 4
sample r0.xyzw, v1.xyxx, t0.xyzw, s0
log r0.xyz, r0.xyzx
mul r0.xyz, r0.xyzx, l(2.2, 2.2, 2.2, 0.0)
exp r0.xyz, r0.xyzx
mul r0.xyzw, r0.xyzw, v2.xyzw
add r1.xy, v0.xyxx, -cb0[0].xyxx
dp2 r1.z, r1.xyxx, r1.xyxx
sqrt r1.z, r1.z
// atan2(r1.y, r1.x)
max r2.x, |r1.x|, |r1.y|
max r2.x, r2.x, l(1e-30)
min r2.y, |r1.x|, |r1.y|
div r2.x, r2.y, r2.x
mul r2.y, r2.x, r2.x
mad r2.z, r2.y, l(-0.0117212), l(0.05265332)
mad r2.z, r2.y, r2.z, l(-0.11643287)
mad r2.z, r2.y, r2.z, l(0.19354346)
mad r2.z, r2.y, r2.z, l(-0.33262347)
mad r2.z, r2.y, r2.z, l(0.99997723)
mul r2.x, r2.x, r2.z
lt r2.y, |r1.x|, |r1.y|
add r2.z, -r2.x, l(1.5707964)
movc r2.x, r2.y, r2.z, r2.x
lt r2.y, r1.x, l(0.0)
add r2.z, -r2.x, l(3.1415927)
movc r2.x, r2.y, r2.z, r2.x
lt r2.y, r1.y, l(0.0)
mov r2.z, -r2.x
movc r2.x, r2.y, r2.z, r2.x
add r2.x, r2.x, cb0[3].x
// wedge = |2 mod(angle, size) / size - 1|, mod as GLSL's x - y floor(x / y)
div r2.y, r2.x, cb0[1].z
round_ni r2.y, r2.y
mad r2.y, -r2.y, cb0[1].z, r2.x
mul r2.y, r2.y, l(2.0)
mad r2.y, r2.y, cb0[1].w, l(-1.0)
mov r2.y, |r2.y|
mul r2.z, cb0[3].y, cb0[1].w
// the gaps: min(max(g(a - b), g(-a - b)), min(g(a + pi - b), g(-a + pi - b))), g(v) = sat(360 v)
add r3.x, r2.x, -r2.z
add r3.y, -r2.x, -r2.z
add r3.z, r2.x, l(3.1415927)
add r3.z, r3.z, -r2.z
add r3.w, -r2.x, l(3.1415927)
add r3.w, r3.w, -r2.z
mul_sat r3.xyzw, r3.xyzw, l(360.0, 360.0, 360.0, 360.0)
max r3.x, r3.x, r3.y
min r3.y, r3.z, r3.w
min r3.x, r3.x, r3.y
// the ring
add r1.w, r1.z, -cb0[0].z
add r1.w, -|r1.w|, cb0[0].w
mul_sat r1.w, r1.w, cb0[1].x
log r2.y, r2.y
mul r2.y, r2.y, l(0.25)
exp r2.y, r2.y
log r1.w, r1.w
mul r1.w, r1.w, l(0.25)
exp r1.w, r1.w
mul r2.y, r2.y, r1.w
add r0.xyzw, r0.xyzw, -cb0[2].xyzw
mad r0.xyzw, r2.yyyy, r0.xyzw, cb0[2].xyzw
mul r0.w, r0.w, r1.w
mad r3.y, r3.x, l(0.9), l(0.1)
mul r0.xyz, r0.xyzx, r3.yyyy
mad r3.y, r3.x, l(0.5), l(0.5)
mul r0.w, r0.w, r3.y
mul_sat r0.w, r0.w, l(4.0)
mul_sat r0.w, r0.w, cb0[3].z
mov_sat r0.xyz, r0.xyzx
log r0.xyz, r0.xyzx
mul r0.xyz, r0.xyzx, l(0.45454547, 0.45454547, 0.45454547, 0.0)
exp o0.xyz, r0.xyzx
mov o0.w, r0.w
ret
