// A test pixel stage for the basic vertex stage: the vertex colour alone, no texture.
ps_5_0
dcl_globalFlags refactoringAllowed
dcl_input_ps linear v0.xyzw ; TEXCOORD0
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_input_ps linear v2.xyzw ; TEXCOORD2
dcl_output o0.xyzw ; SV_Target0
mov o0.xyzw, v2.xyzw
ret
