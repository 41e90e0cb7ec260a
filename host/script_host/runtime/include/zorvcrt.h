/* Calls into the host. Every service takes the same four words: its number, a pointer P and two
   values a and b, and answers one 32-bit value. */
#ifndef ZORVCRT_H
#define ZORVCRT_H
#include "zorv_shared.h"

static int zorv_host(int service, const void *p, int a, int b)
{
  /* Through a register: a direct call to the fixed host address would miss once the module moves. */
  int (*volatile gate)(int, const void *, int, int) = (int (*)(int, const void *, int, int))0xFFFFFFFF;
  return gate(service, p, a, b);
}

/* Log, notices, time, heap. */
static void zorv_log(const char *text) { zorv_host(0, text, 0, 0); }
static void zorv_notice(const char *utf8) { zorv_host(1, utf8, 0, 0); }
static int zorv_api_version(void) { int v = 0; zorv_host(3, &v, 0, 0); return v; }
static double zorv_time_ms(void) { double t = 0; zorv_host(5, &t, 0, 0); return t; }
static void *vm_alloc(unsigned size) { return (void *)zorv_host(6, 0, (int)size, 0); }
static void vm_free(void *block) { zorv_host(7, 0, (int)block, 0); }
/* Logs the failed assertion and ends the current script call at once. */
static void zorv_assert_failed(const char *module, int line) { zorv_host(2, module, line, 0); }
static int zorv_return_one(void) { return zorv_host(4, 0, 0, 0); }

/* Maths in double precision, as the C library's. */
static double zorv_math1(int service, double x) { double r = 0; zorv_host(service, &x, 0, (int)&r); return r; }
static double zorv_math2(int service, double x, double y) { double r = 0; zorv_host(service, &x, (int)&y, (int)&r); return r; }
static double zorv_sin(double x) { return zorv_math1(13, x); }
static double zorv_cos(double x) { return zorv_math1(14, x); }
static double zorv_tan(double x) { return zorv_math1(15, x); }
static double zorv_asin(double x) { return zorv_math1(16, x); }
static double zorv_acos(double x) { return zorv_math1(17, x); }
static double zorv_atan(double x) { return zorv_math1(18, x); }
static double zorv_atan2(double x, double y) { return zorv_math2(19, x, y); }
static double zorv_exp(double x) { return zorv_math1(20, x); }
static double zorv_fmod(double x, double y) { return zorv_math2(21, x, y); }
static double zorv_ceil(double x) { return zorv_math1(22, x); }
static double zorv_floor(double x) { return zorv_math1(23, x); }
static double zorv_log_e(double x) { return zorv_math1(24, x); }
static double zorv_pow(double x, double y) { return zorv_math2(25, x, y); }
static double zorv_fabs(double x) { return zorv_math1(26, x); }
static double zorv_sqrt(double x) { return zorv_math1(27, x); }

/* Numbers in text: "%f" into out (at least 318 bytes), and the C library's conversions; end, when
   not null, receives where the parse stopped. */
static void zorv_format_double(char *out, double v) { zorv_host(28, out, (int)&v, 0); }
static double zorv_atof(const char *text) { double r = 0; zorv_host(29, text, (int)&r, 0); return r; }
static int zorv_atoi(const char *text) { return zorv_host(30, text, 0, 0); }
static int zorv_strtol(const char *text, char **end, int base) { return zorv_host(31, text, (int)end, base); }
static unsigned zorv_strtoul(const char *text, char **end, int base) { return (unsigned)zorv_host(32, text, (int)end, base); }
static double zorv_strtod(const char *text, char **end) { double r = 0; zorv_host(33, text, (int)end, (int)&r); return r; }

/* Strings and memory, as the C library's (strcmp answers -1, 0 or 1). */
static char *zorv_strcpy(char *to, const char *from) { return (char *)zorv_host(34, to, (int)from, 0); }
static char *zorv_strncpy(char *to, const char *from, int count) { return (char *)zorv_host(35, to, (int)from, count); }
static int zorv_strlen(const char *text) { return zorv_host(36, text, 0, 0); }
static char *zorv_strcat(char *to, const char *from) { return (char *)zorv_host(37, to, (int)from, 0); }
static int zorv_strcmp(const char *x, const char *y) { return zorv_host(38, x, (int)y, 0); }
static int zorv_stricmp(const char *x, const char *y) { return zorv_host(39, x, (int)y, 0); }
static int zorv_strnicmp(const char *x, const char *y, int count) { return zorv_host(40, x, (int)y, count); }
static char *zorv_strstr(const char *text, const char *sought) { return (char *)zorv_host(41, text, (int)sought, 0); }
static int zorv_toupper(int c) { return zorv_host(42, &c, 0, 0); }
static int zorv_tolower(int c) { return zorv_host(43, &c, 0, 0); }
static void *zorv_memcpy(void *to, const void *from, int count) { return (void *)zorv_host(44, to, (int)from, count); }
static void *zorv_memset(void *to, int byte, int count) { return (void *)zorv_host(45, to, byte, count); }
static int zorv_memcmp(const void *x, const void *y, int count) { return zorv_host(46, x, (int)y, count); }

/* Transfer memory (ring 0): a size hint, and a block of size bytes (0 when none). */
static void zorv_reserve_transfer(unsigned bytes) { zorv_host(313, 0, (int)bytes, 0); }
static void *zorv_alloc_transfer(unsigned size) { zorv_u32 at = 0; zorv_host(314, &at, (int)size, 0); return (void *)at; }

/* Native libraries beside the scripts (developer mode only): a handle of 0 did not load. A host
   address stays valid only until VM memory next grows. The call-out descriptor is 32 bytes; null
   disarms it. */
static zorv_u64 zorv_load_native_library(const char *name) { zorv_u64 h = 0; zorv_host(8, &h, (int)name, 0); return h; }
static void zorv_free_native_library(zorv_u64 library) { zorv_host(9, &library, 0, 0); }
static zorv_u64 zorv_native_function(zorv_u64 library, const char *name)
{ zorv_u64 f = 0; zorv_host(10, &library, (int)&f, (int)name); return f; }
static zorv_u64 zorv_host_address(const void *at) { zorv_u64 h = 0; zorv_host(11, &h, (int)at, 0); return h; }
static void zorv_arm_native_call(const void *descriptor) { zorv_host(12, descriptor, 0, 0); }

/* Events: a handler for the module at base; the result is the handler's id, or negative. */
static int zorv_on_machine_started(zorv_u32 base, zorv_event_fn fn) { return zorv_host(47, 0, (int)base, (int)fn); }
static int zorv_on_machine_reset(zorv_u32 base, zorv_event_fn fn) { return zorv_host(48, 0, (int)base, (int)fn); }
static int zorv_on_frame_begin(zorv_u32 base, zorv_event_fn fn) { return zorv_host(49, 0, (int)base, (int)fn); }
static int zorv_on_main_frame(zorv_u32 base, zorv_event_fn fn) { return zorv_host(50, 0, (int)base, (int)fn); }
static int zorv_remove_handler(zorv_u32 base, int id) { return zorv_host(51, 0, (int)base, id); }
/* The UI pass before and after the host's overlay; the netplay update and script data events; each
   frame of machine audio (the value is its block's address; handlers may rewrite it); each
   frame's input records. */
static int zorv_on_draw_under_ui(zorv_u32 base, zorv_event_fn fn) { return zorv_host(172, 0, (int)base, (int)fn); }
static int zorv_on_draw_over_ui(zorv_u32 base, zorv_event_fn fn) { return zorv_host(173, 0, (int)base, (int)fn); }
static int zorv_on_net_update(zorv_u32 base, zorv_event_fn fn) { return zorv_host(187, 0, (int)base, (int)fn); }
static int zorv_on_net_script_data(zorv_u32 base, zorv_event_fn fn) { return zorv_host(188, 0, (int)base, (int)fn); }
static int zorv_on_audio_frame(zorv_u32 base, zorv_event_fn fn) { return zorv_host(213, 0, (int)base, (int)fn); }
static int zorv_on_input_frame(zorv_u32 base, zorv_event_fn fn) { return zorv_host(237, 0, (int)base, (int)fn); }
/* Flags for the module at base: 1 not deterministic, 2 part of the scripts hash peers compare. */
static void zorv_declare_module_flags(zorv_u32 base, zorv_u64 flags) { zorv_host(258, &flags, (int)base, 0); }
/* State events for one game id (0: every game); the save handler writes into the block it is
   given and answers the byte count, the load handler reads it. */
static int zorv_on_state_load(zorv_u32 base, zorv_u64 game, zorv_event_fn fn) { return zorv_host(210, &game, (int)base, (int)fn); }
static int zorv_on_state_save(zorv_u32 base, zorv_u64 game, zorv_event_fn fn) { return zorv_host(209, &game, (int)base, (int)fn); }

/* Settings. */
static int zorv_add_setting_group(zorv_u32 base, const char *name) { return zorv_host(54, name, (int)base, 0); }
static int zorv_add_setting(const zorv_setting_desc *desc) { return zorv_host(55, desc, 0, 0); }
static int zorv_get_setting(int index, int *value) { return zorv_host(56, value, 0, index); }
static int zorv_set_setting(int index, int value) { return zorv_host(240, &value, 0, index); }

/* Files beneath Scripts, the ROM folder (read only) and ScriptData; a handle of 0 did not open. */
static zorv_u64 zorv_open_script_file(const char *name, int write) { zorv_u64 h = 0; zorv_host(57, &h, (int)name, write); return h; }
static zorv_u64 zorv_open_rom_file(const char *name) { zorv_u64 h = 0; zorv_host(281, &h, (int)name, 0); return h; }
static zorv_u64 zorv_open_data_file(const char *name, int write) { zorv_u64 h = 0; zorv_host(282, &h, (int)name, write); return h; }
static int zorv_read(zorv_u64 *file, void *buffer, int count) { return zorv_host(58, file, (int)buffer, count); }
static int zorv_write(zorv_u64 *file, const void *buffer, int count) { return zorv_host(59, file, (int)buffer, count); }
static void zorv_close(zorv_u64 *file) { zorv_host(60, file, 0, 0); }
static zorv_u64 zorv_file_size(zorv_u64 *file) { zorv_u64 n = 0; zorv_host(166, file, (int)&n, 0); return n; }
/* A 44-byte WAVE header at the file's position (a file opened for writing), and the sizes filled
   in once the samples are written. */
static void zorv_write_wav_header(zorv_u64 *file, zorv_u32 rate, zorv_u32 bits, zorv_u32 channels)
{ zorv_u32 r[4] = {(zorv_u32)file, rate, bits, channels}; zorv_host(326, r, 0, 0); }
static void zorv_finish_wav_file(zorv_u64 *file) { zorv_host(327, file, 0, 0); }
/* The folder part of a path, its file name, and the path without its extension. */
static void zorv_path_folder(char *out, const char *path) { zorv_u32 r[2] = {(zorv_u32)out, (zorv_u32)path}; zorv_host(283, r, 0, 0); }
static void zorv_path_file_name(char *out, const char *path) { zorv_u32 r[2] = {(zorv_u32)out, (zorv_u32)path}; zorv_host(284, r, 0, 0); }
static void zorv_path_no_extension(char *out, const char *path) { zorv_u32 r[2] = {(zorv_u32)out, (zorv_u32)path}; zorv_host(285, r, 0, 0); }
/* Listings (main thread): the ROM folder's content files as names one after another in buffer
   (size bytes), offsets[i] the offset of name i; a folder beneath ScriptData as records
   {is folder, path, path inside ScriptData, name} (offsets into buffer). The number written. */
typedef struct { zorv_u32 is_folder, path, relative, name; } zorv_user_file;
static int zorv_list_rom_files(char *buffer, int size, zorv_u32 *offsets, int max_count)
{ zorv_u32 r[2] = {(zorv_u32)buffer, (zorv_u32)offsets}; int limits[2] = {size, max_count}; return zorv_host(198, r, (int)limits, 0); }
static int zorv_list_user_files(const char *folder, char *buffer, int size, zorv_user_file *entries, int max_count)
{ zorv_u32 r[3] = {(zorv_u32)buffer, (zorv_u32)entries, (zorv_u32)folder}; int limits[2] = {size, max_count}; return zorv_host(328, r, (int)limits, 0); }
/* A file of the ROM folder becomes the next content (main thread); 1 when accepted. */
static int zorv_request_content_load(const char *name) { return zorv_host(199, name, 0, 0); }
/* Bytes kept in the configuration under a name: 1 when loaded (count, when not null, gets their
   number) or stored. */
static int zorv_load_script_data(const char *name, void *buffer, zorv_u32 capacity, zorv_u32 *count)
{ zorv_u32 r[3] = {(zorv_u32)buffer, (zorv_u32)count, (zorv_u32)name}; return zorv_host(244, r, (int)capacity, 0); }
static int zorv_store_script_data(const char *name, const void *buffer, zorv_u32 count)
{ zorv_u32 r[2] = {(zorv_u32)buffer, (zorv_u32)name}; return zorv_host(245, r, (int)count, 0); }

/* The loaded content: its game id (0 without content) and its cartridge path in UTF-8, cut to
   capacity - 1 bytes. */
static zorv_u64 zorv_content_id(void) { zorv_u64 id = 0; zorv_host(52, &id, 0, 0); return id; }
static void zorv_content_path(char *out, int capacity) { zorv_host(53, out, capacity, 0); }
/* The presence text for ms milliseconds; null empties it. */
static void zorv_set_presence_text(const char *utf8, int ms) { zorv_host(261, utf8, ms, 0); }
/* A save-state image of the running machine in a heap block (free it with vm_free; null when
   none), and applying one; 1 when applied. */
static void *zorv_capture_state(void) { zorv_u32 at = 0; zorv_host(324, &at, 0, 0); return (void *)at; }
static int zorv_apply_state(const void *image, zorv_u32 size) { return zorv_host(325, image, (int)size, 0); }
/* The input plug-in's configuration hook; its answer. */
static int zorv_input_config_hook(const void *p, int a, int b) { return zorv_host(235, p, a, b); }

/* UI drawing: only inside the UI pass (the draw-under-UI and draw-over-UI events, or a draw
   callback). Positions are UI units; a colour is four floats r, g, b, a, and a null colour is
   white (a null second colour repeats the first). Textures are the handles of the texture
   services (0: untextured). Points are x, y, z floats. */
typedef struct { float x, y, scale; const char *text; const float *colour; int align; float wrap; } zorv_text_args;
typedef struct { const float *box; const char *text; float scale, wrap; } zorv_measure_args;
typedef struct { zorv_u64 texture; float x, y, w, h; const float *colour, *colour2; } zorv_quad_args;
typedef struct { float x, y, w, h; const float *fill, *fill2; float outline_width; const float *outline; } zorv_framed_args;
typedef struct { const float *points; int count; float width; const float *colour; float core, sharpness; const float *colour2; float fade; } zorv_polyline_args;
typedef struct { const float *points; int count; float outline_width; const float *fill; zorv_u32 unused0[2]; const float *outline; zorv_u32 unused1; int stride; } zorv_polygon_args;
static void zorv_ui_size(float wh[2]) { zorv_host(179, wh, 0, 0); }
static void zorv_ui_scale(float xy[2]) { zorv_host(180, xy, 0, 0); }
/* align: 0 left, 1 right, 2 centre; wrap 0 does not wrap; y is the first line's baseline. */
static void zorv_draw_text(float x, float y, float scale, const char *utf8, const float *colour, int align, float wrap)
{ zorv_text_args r = {x, y, scale, utf8, colour, align, wrap}; zorv_host(181, &r, 0, 0); }
/* box: min x, min y, max x, max y, written only when the answer is 1. */
static int zorv_measure_text(float box[4], const char *utf8, float scale, float wrap)
{ zorv_measure_args r = {box, utf8, scale, wrap}; return zorv_host(182, &r, 0, 0); }
static void zorv_draw_quad(zorv_u64 texture, float x, float y, float w, float h, const float *colour, const float *colour2)
{ zorv_quad_args r = {texture, x, y, w, h, colour, colour2}; zorv_host(183, &r, 0, 0); }
static void zorv_draw_framed_rect(float x, float y, float w, float h, const float *fill, const float *fill2, float outline_width, const float *outline)
{ zorv_framed_args r = {x, y, w, h, fill, fill2, outline_width, outline}; zorv_host(184, &r, 0, 0); }
static void zorv_draw_polyline(const zorv_polyline_args *line) { zorv_host(185, line, 0, 0); }
/* A simple polygon filled (up to 2,048 points) and outlined; stride in floats, 0 for 3. */
static void zorv_draw_polygon(const float *points, int count, int stride, const float *fill, float outline_width, const float *outline)
{ zorv_polygon_args r = {points, count, outline_width, fill, {0, 0}, outline, 0, stride}; zorv_host(316, &r, 0, 0); }
/* Scissor (x, y, w, h; in pixels when pixels is not 0; a width or height of 0 turns it off) and
   blending (0 off, 1 normal, 2 additive); both are undone when the script returns. */
static void zorv_set_scissor(const float rect[4], int pixels) { zorv_host(317, rect, pixels, 0); }
static void zorv_set_blend_mode(int mode) { zorv_host(319, 0, mode, 0); }
/* The emulated picture on the screen in UI units: left, right, top, bottom. */
static void zorv_frame_rect(float lrtb[4]) { zorv_host(252, lrtb, 0, 0); }
/* A draw callback for the frame being produced (machine context only): fn(user) runs at stage;
   one callback per key and frame. */
typedef struct { zorv_u32 function, user, stage; int key; } zorv_frame_callback;
static void zorv_add_frame_callback(const zorv_frame_callback *callback) { zorv_host(315, callback, 0, 0); }
/* The text style: four floats t0-t3 and two colours, undone when the script returns. */
typedef struct { const float *t0, *t1, *t2, *t3; const float *colour, *colour2; } zorv_ui_transform;
static void zorv_set_ui_transform(const zorv_ui_transform *transform) { zorv_host(318, transform, 0, 0); }
/* Indexed triangles (index count a multiple of 3): positions x, y, z, texture coordinates u, v and
   colours r, g, b, a per vertex. */
typedef struct { const zorv_u64 *texture; const unsigned short *indices; zorv_u32 index_count; const float *positions, *uvs, *colours; } zorv_triangles;
static void zorv_draw_triangles(const zorv_triangles *draw) { zorv_host(320, draw, 0, 0); }
/* Triangles for count rectangles (x0, y0, x1, y1), texture rectangles and colours: each out cell
   receives the address of what was built (in transfer memory, valid for this frame). */
typedef struct
{
  zorv_u32 *indices, *index_count, *positions, *uvs, *colours;
  const float *rects, *uv_rects, *rect_colours;
  int count, scale;
} zorv_quad_geometry;
static void zorv_build_quad_geometry(const zorv_quad_geometry *build) { zorv_host(321, build, 0, 0); }
/* A point from pixels to UI units (to_pixels 0) or from UI units to pixels, in place. */
static void zorv_scale_ui_point(float xy[2], int to_pixels) { zorv_host(322, xy, to_pixels, 0); }

/* Touch points (none while the menu shows). A point: id, x, y, start x, start y, radius twice. */
typedef struct { zorv_u64 id; float x, y, start_x, start_y, radius, radius2; zorv_u32 zero[4]; } zorv_touch_point;
static int zorv_touch_count(void) { return zorv_host(253, 0, 0, 0); }
static int zorv_touch_point_at(int index, zorv_touch_point *out) { return zorv_host(254, out, index, 0); }
static int zorv_find_touch(zorv_u64 id) { return zorv_host(255, &id, 0, 0); }
/* Bit i set for each touch-overlay element the circle reaches. */
static zorv_u64 zorv_hit_test_touch_overlay(const float xy[2], const float radii[2])
{ zorv_u64 mask = 0; zorv_host(256, &mask, (int)xy, (int)radii); return mask; }
/* Hides the overlay elements whose bits are set (the menu element always shows). */
static void zorv_hide_touch_elements(zorv_u64 mask) { zorv_host(257, &mask, 0, 0); }

/* Textures for the drawing services; owner is the module's base. The handle cell is 0 when the
   texture was refused. flags: bit 0 smooth filtering (else nearest), bit 1 repeat, bit 2 clamp
   at the edges (wins over repeat), bit 3 mipmaps. Main thread. */
static zorv_u64 zorv_texture_from_png(zorv_u32 owner, const void *png, zorv_u32 size, zorv_u32 flags, zorv_u32 *width, zorv_u32 *height)
{ zorv_u64 h = 0; zorv_u32 a[4] = {(zorv_u32)png, owner, (zorv_u32)width, (zorv_u32)height}; zorv_u32 b[2] = {size, flags}; zorv_host(174, &h, (int)a, (int)b); return h; }
static zorv_u64 zorv_texture_from_zorvtex(zorv_u32 owner, const void *image, zorv_u32 size, zorv_u32 flags, zorv_u32 *width, zorv_u32 *height)
{ zorv_u64 h = 0; zorv_u32 a[4] = {(zorv_u32)image, owner, (zorv_u32)width, (zorv_u32)height}; zorv_u32 b[2] = {size, flags}; zorv_host(323, &h, (int)a, (int)b); return h; }
/* RGBA8 pixels into *texture: a new texture when it holds 0, else updated in place. */
static void zorv_texture_from_pixels(zorv_u32 owner, zorv_u64 *texture, const void *rgba, zorv_u32 width, zorv_u32 height, zorv_u32 flags)
{ zorv_u32 a[2] = {(zorv_u32)rgba, owner}; zorv_u32 b[3] = {width, height, flags}; zorv_host(175, texture, (int)a, (int)b); }
static void zorv_free_texture(zorv_u32 owner, zorv_u64 *texture) { zorv_host(176, texture, (int)owner, 0); }

/* Sound resources of the module at owner (0: refused); they go with the module or with
   zorv_release_resource. A sequence names its inner resource's handle. */
static zorv_u64 zorv_sound_from_wave(zorv_u32 owner, const void *data, zorv_u32 size)
{ zorv_u64 h = 0; zorv_u32 a[2] = {(zorv_u32)data, owner}; zorv_host(177, &h, (int)a, (int)size); return h; }
static zorv_u64 zorv_sound_from_mod(zorv_u32 owner, const void *data, zorv_u32 size)
{ zorv_u64 h = 0; zorv_u32 a[2] = {(zorv_u32)data, owner}; zorv_host(267, &h, (int)a, (int)size); return h; }
static zorv_u64 zorv_sound_from_mp3(zorv_u32 owner, const void *data, zorv_u32 size)
{ zorv_u64 h = 0; zorv_u32 a[2] = {(zorv_u32)data, owner}; zorv_host(268, &h, (int)a, (int)size); return h; }
static zorv_u64 zorv_sound_sequence(zorv_u32 owner, const char *json, zorv_u32 length, const zorv_u64 *inner)
{ zorv_u64 h = 0; zorv_u32 a[3] = {(zorv_u32)json, owner, (zorv_u32)inner}; zorv_host(279, &h, (int)a, (int)length); return h; }
/* Releases a sound resource or a JSON container of the module at owner. */
static void zorv_release_resource(zorv_u32 owner, zorv_u64 *resource) { zorv_host(178, resource, (int)owner, 0); }
/* A JSON container or sound resource taken off the module's list and released. */
static void zorv_remove_data_resource(zorv_u32 owner, zorv_u64 *resource) { zorv_host(289, resource, (int)owner, 0); }

/* Sound playback through the host mixer. flags of the parameters: bit 0 not spatial, bit 1 do not
   attach, bit 2 apply the volume, bit 3 apply the start position. Handles of sounds that ended
   are ignored. */
typedef struct { float x, y, z, radius, gain; zorv_u32 flags; int ir_set, ir_set2; float blend, volume; double start_ms; } zorv_sound_params;
static zorv_u64 zorv_play_sound(const zorv_u64 *resource, zorv_u32 flags, const zorv_sound_params *params)
{ zorv_u64 h = 0; zorv_u32 r[4] = {(zorv_u32)&h, (zorv_u32)resource, flags, (zorv_u32)params}; zorv_host(271, r, 0, 0); return h; }
static void zorv_play_sound_once(const zorv_u64 *resource) { zorv_host(186, resource, 0, 0); }
static void zorv_set_sound_params(const zorv_u64 *sound, const zorv_sound_params *params) { zorv_host(272, sound, (int)params, 0); }
static void zorv_stop_sound(const zorv_u64 *sound) { zorv_host(273, sound, 0, 0); }
static int zorv_sound_finished(const zorv_u64 *sound) { return zorv_host(274, sound, 0, 0); }
static void zorv_ramp_sound_volume(const zorv_u64 *sound, float target, float rate)
{ zorv_u32 r[3] = {(zorv_u32)sound, (zorv_u32)&target, (zorv_u32)&rate}; zorv_host(275, r, 0, 0); }
static void zorv_ramp_sound_volume_from(const zorv_u64 *sound, float start, float target, float rate)
{ zorv_u32 r[4] = {(zorv_u32)sound, (zorv_u32)&start, (zorv_u32)&target, (zorv_u32)&rate}; zorv_host(276, r, 0, 0); }
static void zorv_seek_sound(const zorv_u64 *sound, double ms) { zorv_u32 r[2] = {(zorv_u32)sound, (zorv_u32)&ms}; zorv_host(277, r, 0, 0); }
static int zorv_sound_position(const zorv_u64 *sound, double *ms) { zorv_u32 r[2] = {(zorv_u32)sound, (zorv_u32)ms}; return zorv_host(278, r, 0, 0); }
/* The listener: position and three direction vectors, three floats each. */
static void zorv_set_listener(const float *position, const float *v1, const float *v2, const float *v3)
{ zorv_u32 r[4] = {(zorv_u32)position, (zorv_u32)v1, (zorv_u32)v2, (zorv_u32)v3}; zorv_host(270, r, 0, 0); }
/* An impulse-response set; its index, or -1 when refused. */
static int zorv_load_impulse_responses(const void *data, zorv_u32 size) { return zorv_host(269, data, (int)size, 0); }

/* Samples and arrays: 16-bit stereo samples, float arrays. */
static void zorv_resample(short *out, int out_count, const short *in, int in_count, int mode)
{ zorv_u32 a[2] = {(zorv_u32)out, (zorv_u32)in}; int b[3] = {out_count, in_count, mode}; zorv_host(214, 0, (int)a, (int)b); }
static void zorv_samples_to_float(float *left, float *right, const short *in, int count)
{ zorv_u32 a[3] = {(zorv_u32)left, (zorv_u32)right, (zorv_u32)in}; zorv_host(215, 0, (int)a, count); }
static void zorv_float_to_samples(short *out, const float *left, const float *right, int count)
{ zorv_u32 a[3] = {(zorv_u32)out, (zorv_u32)left, (zorv_u32)right}; zorv_host(216, 0, (int)a, count); }
static void zorv_mix_samples(short *dst, const short *src, zorv_u32 count, zorv_u32 flags)
{ zorv_u32 a[2] = {(zorv_u32)dst, (zorv_u32)src}; zorv_u32 b[2] = {count, flags}; zorv_host(236, 0, (int)a, (int)b); }
static void zorv_inverse_fft(void *time_out, const void *spectrum, int n)
{ zorv_u32 a[2] = {(zorv_u32)time_out, (zorv_u32)spectrum}; zorv_host(217, 0, (int)a, n); }
static void zorv_forward_fft(const void *time_in, void *spectrum_out, int n)
{ zorv_u32 a[2] = {(zorv_u32)time_in, (zorv_u32)spectrum_out}; zorv_host(218, 0, (int)a, n); }
static void zorv_scale_array(float *x, int count, float factor)
{ zorv_u32 a[3] = {(zorv_u32)x, (zorv_u32)&count, (zorv_u32)&factor}; zorv_host(219, 0, (int)a, 0); }
static void zorv_offset_array(float *x, int count, float offset)
{ zorv_u32 a[3] = {(zorv_u32)x, (zorv_u32)&count, (zorv_u32)&offset}; zorv_host(220, 0, (int)a, 0); }
static void zorv_clamp_array(float *x, int count, float lo, float hi)
{ zorv_u32 a[4] = {(zorv_u32)x, (zorv_u32)&count, (zorv_u32)&lo, (zorv_u32)&hi}; zorv_host(221, 0, (int)a, 0); }
static void zorv_replace_array_range(float *x, int count, float lo, float hi, float value)
{ zorv_u32 a[5] = {(zorv_u32)x, (zorv_u32)&count, (zorv_u32)&lo, (zorv_u32)&hi, (zorv_u32)&value}; zorv_host(222, 0, (int)a, 0); }
static void zorv_rotate_array(void *x, int count, zorv_u32 shift)
{ zorv_u32 a[3] = {(zorv_u32)x, (zorv_u32)&count, (zorv_u32)&shift}; zorv_host(223, 0, (int)a, 0); }
static float zorv_array_stat(int service, const float *x, int count)
{ float r = 0; zorv_u32 a[3] = {(zorv_u32)x, (zorv_u32)&count, (zorv_u32)&r}; zorv_host(service, 0, (int)a, 0); return r; }
static float zorv_array_mean(const float *x, int count) { return zorv_array_stat(224, x, count); }
static float zorv_array_min(const float *x, int count) { return zorv_array_stat(225, x, count); }
static float zorv_array_max(const float *x, int count) { return zorv_array_stat(226, x, count); }
static void zorv_bin_spectrum(float *bins, zorv_u32 bin_count, const void *spectrum, zorv_u32 value_count, zorv_u32 flags)
{ zorv_u32 a[2] = {(zorv_u32)bins, (zorv_u32)spectrum}; zorv_u32 b[3] = {bin_count, value_count, flags}; zorv_host(227, 0, (int)a, (int)b); }
static void zorv_draw_spectrum_bars(void *image, int width, int height, const float *values, int count, const void *bottom, const void *top)
{ zorv_u32 a[4] = {(zorv_u32)image, (zorv_u32)values, (zorv_u32)bottom, (zorv_u32)top}; int b[3] = {width, height, count}; zorv_host(228, 0, (int)a, (int)b); }

/* JSON documents of the module at base (released with it or with zorv_release_resource). Values
   are handles; a handle of 0 names nothing. Numbers and strings go through the container's
   scratch value, then into an array or an object member. */
static zorv_u64 zorv_json_parse(zorv_u32 base, const char *text)
{ zorv_u64 h = 0; zorv_u32 r[3] = {(zorv_u32)&h, base, (zorv_u32)text}; zorv_host(286, r, 0, 0); return h; }
static zorv_u64 zorv_json_create(zorv_u32 base) { zorv_u64 h = 0; zorv_u32 r[2] = {(zorv_u32)&h, base}; zorv_host(287, r, 0, 0); return h; }
/* The pretty text's full length; the text is copied when capacity is not 0. */
static int zorv_json_write(zorv_u64 doc, char *buffer, zorv_u32 capacity)
{ zorv_u32 r[3] = {(zorv_u32)&doc, (zorv_u32)buffer, capacity}; return zorv_host(288, r, 0, 0); }
static zorv_u64 zorv_json_root(zorv_u64 doc) { zorv_u64 h = 0; zorv_u32 r[2] = {(zorv_u32)&doc, (zorv_u32)&h}; zorv_host(290, r, 0, 0); return h; }
static int zorv_json_has_member(zorv_u64 v, const char *name) { zorv_u32 r[2] = {(zorv_u32)&v, (zorv_u32)name}; return zorv_host(291, r, 0, 0); }
static zorv_u64 zorv_json_member(zorv_u64 v, const char *name)
{ zorv_u64 h = 0; zorv_u32 r[3] = {(zorv_u32)&v, (zorv_u32)name, (zorv_u32)&h}; zorv_host(292, r, 0, 0); return h; }
static int zorv_json_string(zorv_u64 v, char *buffer, zorv_u32 capacity)
{ zorv_u32 r[3] = {(zorv_u32)&v, (zorv_u32)buffer, capacity}; return zorv_host(293, r, 0, 0); }
static void zorv_json_get(int service, zorv_u64 v, void *out) { zorv_u32 r[2] = {(zorv_u32)&v, (zorv_u32)out}; zorv_host(service, r, 0, 0); }
static int zorv_json_int(zorv_u64 v) { int x = 0; zorv_json_get(294, v, &x); return x; }
static long long zorv_json_int64(zorv_u64 v) { long long x = 0; zorv_json_get(295, v, &x); return x; }
static float zorv_json_float(zorv_u64 v) { float x = 0; zorv_json_get(296, v, &x); return x; }
static double zorv_json_double(zorv_u64 v) { double x = 0; zorv_json_get(297, v, &x); return x; }
static int zorv_json_bool(zorv_u64 v) { int x = 0; zorv_json_get(298, v, &x); return x; }
static zorv_u32 zorv_json_array_size(zorv_u64 v) { zorv_u32 x = 0; zorv_json_get(299, v, &x); return x; }
static zorv_u64 zorv_json_element(zorv_u64 v, zorv_u32 index)
{ zorv_u64 h = 0; zorv_u32 r[3] = {(zorv_u32)&v, index, (zorv_u32)&h}; zorv_host(300, r, 0, 0); return h; }
static void zorv_json_set_string(zorv_u64 doc, const char *text) { zorv_u32 r[2] = {(zorv_u32)&doc, (zorv_u32)text}; zorv_host(301, r, 0, 0); }
static void zorv_json_set_int(zorv_u64 doc, int x) { zorv_json_get(302, doc, &x); }
static void zorv_json_set_int64(zorv_u64 doc, long long x) { zorv_json_get(303, doc, &x); }
static void zorv_json_set_float(zorv_u64 doc, float x) { zorv_json_get(304, doc, &x); }
static void zorv_json_set_double(zorv_u64 doc, double x) { zorv_json_get(305, doc, &x); }
static void zorv_json_set_bool(zorv_u64 doc, int x) { zorv_json_get(306, doc, &x); }
static void zorv_json_push_scratch(zorv_u64 doc, zorv_u64 array) { zorv_u32 r[2] = {(zorv_u32)&doc, (zorv_u32)&array}; zorv_host(307, r, 0, 0); }
/* Adds a member (the scratch value, an empty object or an empty array); the new member's handle. */
static zorv_u64 zorv_json_add(int service, zorv_u64 doc, zorv_u64 object, const char *name)
{ zorv_u64 h = 0; zorv_u32 r[4] = {(zorv_u32)&doc, (zorv_u32)&object, (zorv_u32)name, (zorv_u32)&h}; zorv_host(service, r, 0, 0); return h; }
static zorv_u64 zorv_json_add_scratch(zorv_u64 doc, zorv_u64 object, const char *name) { return zorv_json_add(308, doc, object, name); }
static zorv_u64 zorv_json_add_object(zorv_u64 doc, zorv_u64 object, const char *name) { return zorv_json_add(309, doc, object, name); }
static zorv_u64 zorv_json_add_array(zorv_u64 doc, zorv_u64 object, const char *name) { return zorv_json_add(310, doc, object, name); }
static int zorv_json_count(zorv_u64 v) { return zorv_host(311, &v, 0, 0); }
static zorv_u64 zorv_json_member_at(zorv_u64 object, int index, char *name, zorv_u32 capacity)
{ zorv_u64 h = 0; zorv_u32 r[5] = {(zorv_u32)&object, (zorv_u32)index, (zorv_u32)&h, (zorv_u32)name, capacity}; zorv_host(312, r, 0, 0); return h; }

/* Vector and matrix maths in single precision: a vector is three floats, a matrix sixteen
   (column-major, the translation in elements 12-14). Results may share memory with an operand. */
static long long zorv_float_to_int64(float v) { long long r = 0; zorv_host(141, &r, (int)&v, 0); return r; }
static long long zorv_double_to_int64(double v) { long long r = 0; zorv_host(142, &r, (int)&v, 0); return r; }
static void zorv_vec3_copy(float *p, const float *a) { zorv_host(144, p, (int)a, 0); }
static void zorv_vec3_add_to(float *p, const float *a) { zorv_host(145, p, (int)a, 0); }
static void zorv_vec3_add(float *p, const float *a, const float *b) { zorv_host(146, p, (int)a, (int)b); }
static void zorv_vec3_sub_from(float *p, const float *a) { zorv_host(147, p, (int)a, 0); }
static void zorv_vec3_sub(float *p, const float *a, const float *b) { zorv_host(148, p, (int)a, (int)b); }
static void zorv_vec3_mul_by(float *p, const float *a) { zorv_host(149, p, (int)a, 0); }
static void zorv_vec3_mul(float *p, const float *a, const float *b) { zorv_host(150, p, (int)a, (int)b); }
static void zorv_vec3_scale(float *p, float s) { zorv_host(151, p, (int)&s, 0); }
static void zorv_vec3_add_product(float *p, const float *a, const float *b) { zorv_host(152, p, (int)a, (int)b); }
static float zorv_vec3_dot(const float *a, const float *b) { float r = 0; zorv_host(153, &r, (int)a, (int)b); return r; }
static float zorv_vec3_length_sq(const float *a) { float r = 0; zorv_host(154, &r, (int)a, 0); return r; }
static float zorv_vec3_length(const float *a) { float r = 0; zorv_host(155, &r, (int)a, 0); return r; }
static float zorv_vec3_normalize(float *a) { float r = 0; zorv_host(156, &r, (int)a, 0); return r; }
static void zorv_vec3_cross(float *p, const float *a, const float *b) { zorv_host(157, p, (int)a, (int)b); }
static void zorv_vec3_clamp(float *p, float lo, float hi) { zorv_host(158, p, (int)&lo, (int)&hi); }
static void zorv_mat4_identity(float *p) { zorv_host(159, p, 0, 0); }
static void zorv_mat4_multiply(float *p, const float *a, const float *b) { zorv_host(160, p, (int)a, (int)b); }
static void zorv_mat4_inverse(float *p, const float *m) { zorv_host(161, p, (int)m, 0); }
static void zorv_mat4_rotate(float *p, float degrees, const float *axis) { zorv_host(162, p, (int)&degrees, (int)axis); }
static void zorv_mat4_translate(float *p, const float *t) { zorv_host(163, p, (int)t, 0); }
static void zorv_mat4_transform_point(float *p, const float *m, const float *v) { zorv_host(164, p, (int)m, (int)v); }
static void zorv_mat4_transform_vec4(float *p, const float *m, const float *v) { zorv_host(165, p, (int)m, (int)v); }
/* Clips {x, y, w, h, bound width, bound height} to the bounds: 1 and the position and size
   written, or 0 when nothing is left. */
static int zorv_clip_rect(int *position, int *size, const int *rect) { const int *out[2] = {position, size}; return zorv_host(206, out, (int)rect, 0); }
/* Clips a polygon of records (each starting with float x, y) to the unit square in place; the
   array needs room for a few more records. The new count, or 0. */
static int zorv_clip_polygon_to_unit_square(void *points, int stride, int count) { return zorv_host(207, points, stride, count); }

/* Patch codes: a record {int kind (0-3), int width (1, 2, 4, 8), u64 address, u64 compare, u64
   third, u64 value} as a short printable code and back. The code buffer holds at least 48 bytes. */
static int zorv_encode_patch_code(char *code, const void *record) { return zorv_host(329, code, (int)record, 0); }
static int zorv_decode_patch_code(const char *code, void *record) { return zorv_host(330, code, (int)record, 0); }
/* Codes separated by blanks or line ends, into up to max records; the number decoded. */
static int zorv_decode_patch_code_list(const char *text, void *records, int max) { return zorv_host(331, text, (int)records, max); }

/* Texts: the localised text of a key, written over the key (its length, or -1); every blank,
   quote, backslash, control byte and non-ASCII byte replaced with "_" (the count); a formatted
   text from an argument list (%d %i %u %x %X %c with l or ll for 64 bits, %s, %f with width and
   precision; the length, 0 when the format is refused). */
static int zorv_localised_text(char *key_then_text) { return zorv_host(238, key_then_text, 0, 0); }
static int zorv_sanitize_text(char *text) { return zorv_host(337, text, 0, 0); }
static int zorv_format_text(char *out, const char *format, const void *args) { const void *list = args; return zorv_host(338, out, (int)format, (int)&list); }
static void zorv_debug_print(const void *p, int a, int b) { zorv_host(339, p, a, b); }
/* Named byte values that screen effects read. */
static void zorv_set_effect_value(const char *name, const void *data, int size) { zorv_host(229, name, (int)data, size); }
static void zorv_get_effect_value(const char *name, void *out, int size) { zorv_host(230, name, (int)out, size); }
static int zorv_is_menu_open(void) { return zorv_host(241, 0, 0, 0); }
static int zorv_is_portrait_layout(void) { return zorv_host(242, 0, 0, 0); }
/* A dialog over the open menu: kind 0 asks (the second function answers a cancel), kind 1
   informs; each function gets the user value. 1 when shown. */
typedef struct { int kind; const char *text; void (*first)(int); void (*second)(int); int user; } zorv_dialog;
static int zorv_show_dialog(const zorv_dialog *d) { return zorv_host(336, d, 0, 0); }
/* The main window as an opaque handle; the other window services find nothing here. */
static zorv_u64 zorv_main_window(int *ok) { zorv_u64 h = 0; zorv_host(212, &h, (int)ok, 0); return h; }
static zorv_u64 zorv_find_window(const char *cls, const char *title) { zorv_u64 h = 0; zorv_host(231, &h, (int)cls, (int)title); return h; }
static zorv_u64 zorv_parent_window(zorv_u64 w) { zorv_u64 h = 0; zorv_host(232, &h, (int)&w, 0); return h; }
static zorv_u64 zorv_post_window_message(const void *msg) { zorv_u64 r = 0; zorv_host(233, msg, (int)&r, 0); return r; }
static int zorv_window_text(char *out, zorv_u64 w) { return zorv_host(234, out, (int)&w, 0); }

/* The running machine: its frame number, the machine plug-in's script commands (arguments and
   results in the block at args) and a pause the host applies on its next frame. */
static zorv_u64 zorv_frame_number(void) { zorv_u64 n = 0; zorv_host(120, &n, 0, 0); return n; }
static void zorv_machine_command(int command, void *args) { zorv_host(265, 0, command, (int)args); }
static int zorv_machine_instance_command(int command, void *args) { int have = 1; zorv_host(266, &have, command, (int)args); return have; }
static void zorv_set_paused(int paused) { zorv_host(143, 0, paused, 0); }

/* Input bindings (32-byte records) and up to four touch elements that feed bindings. */
static int zorv_binding_size(void) { return zorv_host(167, 0, 0, 0); }
static int zorv_find_binding(const void *bindings, int count, const void *binding) { return zorv_host(170, bindings, count, (int)binding); }
static int zorv_binding_from_virtual_key(void *binding, int key) { return zorv_host(169, binding, key, 0); }
static int zorv_binding_name(char *out, int size, const void *binding) { return zorv_host(171, out, size, (int)binding); }
/* The bindings active now, then those of the touched touch elements that fit; keys carry no
   device. The number written (capacity in records). */
static int zorv_scan_active_bindings(void *bindings, int capacity) { return zorv_host(168, bindings, capacity, 0); }
static int zorv_input_device_count(void) { return zorv_host(243, 0, 0, 0); }
static int zorv_add_touch_element(void) { return zorv_host(246, 0, 0, 0); }
typedef struct { const char *label; const void *bindings; } zorv_touch_element;
static void zorv_set_touch_element(int index, const zorv_touch_element *e, int count) { zorv_host(247, e, count, index); }
/* Named integers shared by every module until the scripts are reset. */
static void zorv_set_shared_value(const char *name, int value) { zorv_host(263, name, value, 0); }
static int zorv_get_shared_value(const char *name) { int v = 0; zorv_host(264, name, (int)&v, 0); return v; }
/* A menu of the script's own items (60 bytes each): kind 0 is an action (function(argument)),
   1 a value the menu steps in place (type 0 bool, 1 integer, 2 float; value, minimum, maximum and
   step hold the type's bits; labels name integer values), 2 a spacer. The menu reads the items
   while it shows them, so they must stay. 1 when shown; on leaving, on_close(user) is called. */
typedef struct { const char *name; const char *description; int kind; int type; int value; int minimum; int maximum;
                 int step; void (*function)(int); int argument; const char *const *labels; int label_count;
                 float offset_x; float offset_y; float extra_height; } zorv_menu_item;
typedef struct { const zorv_menu_item *items; int count; void (*on_close)(int); int user; } zorv_script_menu;
static int zorv_open_script_menu(const zorv_script_menu *m) { return zorv_host(332, m, 0, 0); }
/* Leaves the menu a script opened. */
static int zorv_close_script_menu(void) { return zorv_host(333, 0, 0, 0); }
/* The machine lock: while a script holds it no frame starts. Every lock needs its unlock on the
   same thread; levels left held are given back at the frame's end or the scripts' reset. */
static void zorv_lock_machine(void) { zorv_host(334, 0, 0, 0); }
static void zorv_unlock_machine(void) { zorv_host(335, 0, 0, 0); }
/* 1 when the frame is not shown (run ahead, re-run by netplay, or a state save for one). */
static int zorv_is_hidden_frame(void) { return zorv_host(280, 0, 0, 0); }
/* A machine button's display name in UTF-8; its byte length, or -1 without texts. */
static int zorv_button_name(char *out, int button) { return zorv_host(239, out, button, 0); }

/* Netplay. The device setting (0 none, 1 link bytes, 2 state sync, 3 script sockets) and the role
   (0 none, 1 host, 2 client) at any time; the rest only inside the netplay update event (7) or a
   script data event (8), else they fail (-1 for players, 0 otherwise). */
static int zorv_net_device(void) { return zorv_host(189, 0, 0, 0); }
static int zorv_net_role(void) { return zorv_host(190, 0, 0, 0); }
static int zorv_net_own_player(void) { return zorv_host(191, 0, 0, 0); }
static zorv_u64 zorv_net_player_content_id(int player)
{ zorv_u64 id = 0; zorv_host(192, &id, player, 0); return id; }
/* Script data blocks (whole words, at most 63,536 bytes) on numbered channels, to one player or
   every one (-1), only in event 7. Only changed words travel unless the send is full. The size
   sent, or 0. */
typedef struct { unsigned short channel; unsigned short reserved; int target; } zorv_net_send;
static int zorv_net_send_data(const void *block, int size, int channel, int target)
{ zorv_net_send h = { (unsigned short)channel, 0, target }; return zorv_host(193, block, (int)&h, size); }
static int zorv_net_send_data_full(const void *block, int size, int channel, int target)
{ zorv_net_send h = { (unsigned short)channel, 0, target }; return zorv_host(195, block, (int)&h, size); }
/* count blocks of size bytes, one after another, on channels first, first + 1, ... */
static int zorv_net_send_blocks(const void *blocks, int size, int count, int first, int target)
{ int route[2] = { first, target }; unsigned shape[2] = { (unsigned)size, (unsigned)count };
  return zorv_host(194, blocks, (int)route, (int)shape); }
/* In event 8: the block's size (copied only when it fits capacity) and its channel; its sender. */
static int zorv_net_receive_data(void *out, int capacity, int *channel) { return zorv_host(196, out, (int)channel, capacity); }
static int zorv_net_sender(void) { return zorv_host(202, 0, 0, 0); }
/* 1 when the player's (or, for -1, any) connection has sends queued. */
static int zorv_net_is_peer_behind(int player) { return zorv_host(197, 0, player, 0); }
/* The host's text (UTF-8) to every player; 1 when sent. */
static int zorv_net_send_host_text(const char *text) { return zorv_host(200, text, 0, 0); }
/* Removes the player's (or, for -1, every) connection; how many went. */
static int zorv_net_kick_players(int player) { return zorv_host(201, 0, player, 0); }
/* A player's name in its colour markup, UTF-8; size at least 64. The bytes written, or 0. */
static int zorv_net_player_name(char *out, int size, int player) { return zorv_host(262, out, size, player); }

#endif
