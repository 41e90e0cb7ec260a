// The alpha-test variant of the basic textured pixel stage: as the GL build's alpha test
// (GL_GREATER 0.5 on the final colour), a pixel whose output alpha is not above 0.5 is discarded.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_output o0.xyzw ; SV_Target0
dcl_temps 2
sample r0.xyzw, v1.xyxx, t0.xyzw, s0
mul r0.xyzw, r0.xyzw, v2.xyzw
ge r1.x, l(0.5), r0.w
discard_nz r1.x
mov o0.xyzw, r0.xyzw
ret
