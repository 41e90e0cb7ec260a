// The GL entry points the renderer calls, loaded by name into one table.
//
// Every GL call of the renderer, OpenGL 1.1 included, goes through this table so that the same
// renderer runs over the system OpenGL (entry points from the platform layer) and over any other
// implementation of the same calls; nothing here links libGL.
#pragma once

// Makes glext.h declare real function prototypes, not just the pointer typedefs. SGlApi takes each
// member's type from the global function of the same name, so without this an extension entry such
// as glBindBufferARB would be undeclared and the table would not compile. It has to stand before
// both includes, since gl.h may pull in glext.h itself. For the same reason, a source file that
// includes the GL headers ahead of this one without the macro can lose the prototypes, because
// include guards stop the second reading.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>

// One line per entry point; the table member has the GL name and the GL prototype's type.
#define ZORV_GL_ENTRY_POINTS(X)                                                                                        \
  X(glGetString)                                                                                                       \
  X(glGetIntegerv)                                                                                                     \
  X(glGetError)                                                                                                        \
  X(glEnable)                                                                                                          \
  X(glDisable)                                                                                                         \
  X(glIsEnabled)                                                                                                       \
  X(glBindTexture)                                                                                                     \
  X(glGenTextures)                                                                                                     \
  X(glDeleteTextures)                                                                                                  \
  X(glTexImage2D)                                                                                                      \
  X(glTexParameteri)                                                                                                   \
  X(glTexParameterf)                                                                                                   \
  X(glGetTexParameteriv)                                                                                               \
  X(glGetTexParameterfv)                                                                                               \
  X(glGetTexImage)                                                                                                     \
  X(glGetTexLevelParameteriv)                                                                                          \
  X(glPixelStorei)                                                                                                     \
  X(glViewport)                                                                                                        \
  X(glClearColor)                                                                                                      \
  X(glClear)                                                                                                           \
  X(glClearDepth)                                                                                                      \
  X(glBlendFunc)                                                                                                       \
  X(glAlphaFunc)                                                                                                       \
  X(glScissor)                                                                                                         \
  X(glCullFace)                                                                                                        \
  X(glDepthFunc)                                                                                                       \
  X(glDepthMask)                                                                                                       \
  X(glDrawBuffer)                                                                                                      \
  X(glReadBuffer)                                                                                                      \
  X(glReadPixels)                                                                                                      \
  X(glDrawElements)                                                                                                    \
  X(glMatrixMode)                                                                                                      \
  X(glLoadMatrixf)                                                                                                     \
  X(glEnableClientState)                                                                                               \
  X(glDisableClientState)                                                                                              \
  X(glVertexPointer)                                                                                                   \
  X(glTexCoordPointer)                                                                                                 \
  X(glColorPointer)                                                                                                    \
  X(glFlush)                                                                                                           \
  X(glBegin)                                                                                                           \
  X(glEnd)                                                                                                             \
  X(glVertex3f)                                                                                                        \
  X(glColor4fv)                                                                                                        \
  X(glColor4f)                                                                                                         \
  X(glLineWidth)                                                                                                       \
  X(glFinish)                                                                                                          \
  X(glCompressedTexImage2DARB)                                                                                         \
  X(glBindBufferARB)                                                                                                   \
  X(glDeleteBuffersARB)                                                                                                \
  X(glGenBuffersARB)                                                                                                   \
  X(glBufferDataARB)                                                                                                   \
  X(glBufferSubDataARB)                                                                                                \
  X(glVertexAttribPointerARB)                                                                                          \
  X(glEnableVertexAttribArrayARB)                                                                                      \
  X(glDisableVertexAttribArrayARB)                                                                                     \
  X(glDeleteObjectARB)                                                                                                 \
  X(glCreateShaderObjectARB)                                                                                           \
  X(glShaderSourceARB)                                                                                                 \
  X(glCompileShaderARB)                                                                                                \
  X(glCreateProgramObjectARB)                                                                                          \
  X(glAttachObjectARB)                                                                                                 \
  X(glLinkProgramARB)                                                                                                  \
  X(glUseProgramObjectARB)                                                                                             \
  X(glUniform4fvARB)                                                                                                   \
  X(glUniform1iARB)                                                                                                    \
  X(glUniformMatrix4fvARB)                                                                                             \
  X(glGetObjectParameterivARB)                                                                                         \
  X(glGetInfoLogARB)                                                                                                   \
  X(glGetUniformLocationARB)                                                                                           \
  X(glGetAttribLocationARB)                                                                                            \
  X(glActiveTextureARB)                                                                                                \
  X(glBindFramebufferEXT)                                                                                              \
  X(glDeleteFramebuffersEXT)                                                                                           \
  X(glGenFramebuffersEXT)                                                                                              \
  X(glCheckFramebufferStatusEXT)                                                                                       \
  X(glFramebufferTexture2DEXT)                                                                                         \
  X(glFramebufferRenderbufferEXT)                                                                                      \
  X(glGenRenderbuffersEXT)                                                                                             \
  X(glDeleteRenderbuffersEXT)                                                                                          \
  X(glBindRenderbufferEXT)                                                                                             \
  X(glGenerateMipmapEXT)                                                                                               \
  X(glBlitFramebufferEXT)                                                                                              \
  X(glRenderbufferStorageMultisampleEXT)                                                                                \
  X(glBindAttribLocationARB)                                                                                           \
  X(glUniform1fvARB)                                                                                                   \
  X(glUniform2fvARB)                                                                                                   \
  X(glUniform3fvARB)                                                                                                   \
  X(glUniform1ui)                                                                                                      \
  X(glGetUniformBlockIndex)                                                                                            \
  X(glUniformBlockBinding)                                                                                             \
  X(glBindBufferBase)

/// Looks an entry point up by name; null when the implementation does not have it.
using GfxProcLoader = void* (*)(const char* name);

/// The loaded entry points; every member is null until `GlApi_Load`.
struct SGlApi
{
// For glEnable this expands to decltype(&::glEnable) glEnable = nullptr, a pointer with exactly
// the parameters, return type and calling convention of the header's prototype, so a wrong
// argument is caught at compile time. The leading :: names the global function rather than the
// member being declared. The operand of decltype is not evaluated, so naming the function here
// creates no reference for the linker to resolve. The null initialiser is what lets GlApi_Load
// clear the whole table by assigning a fresh SGlApi{}.
#define ZORV_GL_MEMBER(name) decltype(&::name) name = nullptr;
  // The same list drives the assignments in GlApi_Load, so members and loaded names cannot drift
  // apart: one new X(name) line adds both the member and its lookup. The name must be a function
  // the GL headers declare, or this expansion fails to compile. A new entry counts as optional,
  // and may be null after a successful load, until HasCoreSubset tests it too. The order of the
  // list sets the member order and therefore the layout of the struct, so all code sharing a table
  // must be built against the same list.
  ZORV_GL_ENTRY_POINTS(ZORV_GL_MEMBER)
#undef ZORV_GL_MEMBER
};

/// The renderer's table (main thread only, like every GL call).
extern SGlApi g_gl;

/// Fills every member of api through loader (null loader: clears the table). Returns true when
/// the OpenGL 1.1 subset the renderer cannot do without is present; extension entries may be null.
bool GlApi_Load(SGlApi& api, GfxProcLoader loader);

/// True when every name in names loads through loader (the capability tests ask for whole sets).
bool GlApi_AllLoad(GfxProcLoader loader, const char* const* names, size_t count);
