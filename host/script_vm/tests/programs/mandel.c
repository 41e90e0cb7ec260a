/* The Mandelbrot set on a 320x240 grid of [-2, 1] x [-1.2, 1.2], up to 256 iterations a point:
 * the escape test is a compare of two values on the stack (FCOMPP or FUCOMPP, then FNSTSW), and
 * each point's coordinates multiply the step by the integer column and row in memory (FIMUL).
 * Reports each row's iteration sum and a hash of every count, so one wrong point shows. */
#include "zt_program.h"

#define WIDTH 320
#define HEIGHT 240
#define LIMIT 256

/* Kept in memory so the scale multiplies by an integer operand. */
static volatile int s_column, s_row;

static int Iterations(double cr, double ci)
{
  double zr = 0, zi = 0;
  int n = 0;
  while (n < LIMIT)
  {
    const double zr2 = zr * zr, zi2 = zi * zi;
    if (zr2 + zi2 > 4.0)
      break;
    zi = 2 * zr * zi + ci;
    zr = zr2 - zi2 + cr;
    ++n;
  }
  return n;
}

int kmain(void)
{
  zt_x87_init();
  const double dx = 3.0 / WIDTH, dy = 2.4 / HEIGHT;
  uint32_t hash = 2166136261u, total = 0;
  for (s_row = 0; s_row < HEIGHT; ++s_row)
  {
    const double ci = 1.2 - s_row * dy;
    uint32_t sum = 0;
    for (s_column = 0; s_column < WIDTH; ++s_column)
    {
      const int n = Iterations(-2.0 + s_column * dx, ci);
      sum += (uint32_t)n;
      hash = (hash ^ (uint32_t)n) * 16777619u;
    }
    zt_report32(sum);
    total += sum;
  }
  zt_report32(hash);
  return (int)total;
}
