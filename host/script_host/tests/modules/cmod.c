// A script module in C: a switch with a jump table, a table of constants and a function pointer
// handed to the host, all of them absolute references that the loader relocates.
typedef unsigned int u32;

static int Host(int n, void* p, int a, int b)
{
  // Through a register: a direct call to the fixed host address would miss once the module moves.
  int (*volatile gate)(int, void*, int, int) = (int (*)(int, void*, int, int))0xFFFFFFFF;
  return gate(n, p, a, b);
}

static int counter;
static const int weights[] = {3, 5, 7, 11, 13, 17, 19};

int pick(int k)
{
  switch (k)
  {
  case 0: return 10;
  case 1: return 21;
  case 2: return 32;
  case 3: return 43;
  case 4: return 54;
  case 5: return 65;
  case 6: return 76;
  default: return -1;
  }
}

int on_main(u32 id, int value)
{
  counter += value;
  return counter + weights[id % 7];
}

int get_counter(void)
{
  return counter;
}

int dllmain(u32 base, u32 reason, u32 zero)
{
  (void)zero;
  if (reason == 1 && Host(50, 0, (int)base, (int)(u32)on_main) < 0)
    return 0;
  return 2;
}
