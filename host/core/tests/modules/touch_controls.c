// A script module that adds two touch controls as it loads: "Turbo", bound to key 0x51, and
// "!STR_EMUPAD", bound to nothing.
typedef unsigned int u32;

static int Host(int n, const void* p, int a, int b)
{
  // Through a register: a direct call to the fixed host address would miss once the module moves.
  int (*volatile gate)(int, const void*, int, int) = (int (*)(int, const void*, int, int))0xFFFFFFFF;
  return gate(n, p, a, b);
}

enum
{
  kAddTouchElement = 246,
  kSetTouchElement = 247,
};

typedef struct
{
  unsigned char isKey, isPointer, pad[6];
  unsigned char instance[16];
  int code;
  float value;
} Binding;

static Binding s_turbo = {1, 0, {0}, {0}, 0x51, 0.0f};

int dllmain(u32 base, u32 reason, u32 zero)
{
  (void)base;
  (void)zero;
  if (reason != 1)
    return 2;
  u32 element[2];
  int index = Host(kAddTouchElement, 0, 0, 0);
  element[0] = (u32) "Turbo";
  element[1] = (u32)&s_turbo;
  if (index != 0 || Host(kSetTouchElement, element, 1, index) != 0)
    return 0;
  index = Host(kAddTouchElement, 0, 0, 0);
  element[0] = (u32) "!STR_EMUPAD";
  element[1] = 0;
  if (index != 1 || Host(kSetTouchElement, element, 0, index) != 0)
    return 0;
  return 2;
}
