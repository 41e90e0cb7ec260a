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

/* Events: a handler for the module at base; the result is the handler's id, or negative. */
static int zorv_on_machine_started(zorv_u32 base, zorv_event_fn fn) { return zorv_host(47, 0, (int)base, (int)fn); }
static int zorv_on_machine_reset(zorv_u32 base, zorv_event_fn fn) { return zorv_host(48, 0, (int)base, (int)fn); }
static int zorv_on_frame_begin(zorv_u32 base, zorv_event_fn fn) { return zorv_host(49, 0, (int)base, (int)fn); }
static int zorv_on_main_frame(zorv_u32 base, zorv_event_fn fn) { return zorv_host(50, 0, (int)base, (int)fn); }
static int zorv_remove_handler(zorv_u32 base, int id) { return zorv_host(51, 0, (int)base, id); }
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

#endif
