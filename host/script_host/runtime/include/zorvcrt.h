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

/* Input bindings (32-byte records) and up to four touch elements that feed bindings. */
static int zorv_binding_size(void) { return zorv_host(167, 0, 0, 0); }
static int zorv_find_binding(const void *bindings, int count, const void *binding) { return zorv_host(170, bindings, count, (int)binding); }
static int zorv_add_touch_element(void) { return zorv_host(246, 0, 0, 0); }
typedef struct { const char *label; const void *bindings; } zorv_touch_element;
static void zorv_set_touch_element(int index, const zorv_touch_element *e, int count) { zorv_host(247, e, count, index); }
/* Named integers shared by every module until the scripts are reset. */
static void zorv_set_shared_value(const char *name, int value) { zorv_host(263, name, value, 0); }
static int zorv_get_shared_value(const char *name) { int v = 0; zorv_host(264, name, (int)&v, 0); return v; }
/* Leaves the menu a script opened. */
static int zorv_close_script_menu(void) { return zorv_host(333, 0, 0, 0); }

#endif
