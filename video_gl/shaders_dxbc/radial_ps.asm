// The UI radial program's pixel stage: a fade around radOLDrawData.xy (half the distance, the x
// part widened by 1 + 0.75 sin(y pi/2); z the scale, w the power), the colour back from hue,
// saturation and value, times the texel, then the 2.2 curve of the clamped colour.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[1], immediateIndexed ; PushVarsPS pushvars_radOLDrawData:0:16
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_output o0.xyzw ; SV_Target0
dcl_temps 3
add r0.xy, v0.xyxx, -cb0[0].xyxx
mul r0.xy, r0.xyxx, l(0.5, 0.5, 0.5, 0.5)
mul r0.z, v0.y, l(1.5707963)
sincos r0.z, null, r0.z
mad r0.z, r0.z, l(0.75), l(1.0)
mul r0.x, r0.x, r0.z
dp2 r0.x, r0.xyxx, r0.xyxx
sqrt r0.x, r0.x
mul_sat r0.x, r0.x, cb0[0].z
add r0.x, -r0.x, l(1.0)
log r0.x, r0.x
mul r0.x, r0.x, cb0[0].w
exp r0.x, r0.x
// hue, saturation, value back to RGB: v * mix(1, clamp(|frac(h + k) * 6 - 3| - 1), s)
add r1.xyz, v2.xxxx, l(1.0, 0.6666667, 0.33333334, 0.0)
frc r1.xyz, r1.xyzx
mad r1.xyz, r1.xyzx, l(6.0, 6.0, 6.0, 0.0), l(-3.0, -3.0, -3.0, 0.0)
add_sat r1.xyz, |r1.xyzx|, l(-1.0, -1.0, -1.0, 0.0)
add r1.xyz, r1.xyzx, l(-1.0, -1.0, -1.0, 0.0)
mad r1.xyz, v2.yyyy, r1.xyzx, l(1.0, 1.0, 1.0, 0.0)
mul r1.xyz, r1.xyzx, v2.zzzz
mov r1.w, v2.w
sample r2.xyzw, v1.xyxx, t0.xyzw, s0
mul r1.xyzw, r2.xyzw, r1.xyzw
mul r1.xyz, r1.xyzx, r0.xxxx
mov_sat r2.xyz, r1.xyzx
log r2.xyz, r2.xyzx
mul r2.xyz, r2.xyzx, l(0.45454547, 0.45454547, 0.45454547, 0.0)
exp o0.xyz, r2.xyzx
mov o0.w, r1.w
ret
