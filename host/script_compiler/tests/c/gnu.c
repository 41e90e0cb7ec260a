#include "test.h"

struct point
{
  int x, y;
};

int *global_literal = (int[]){7, 8, 9};

int sum3(int *a) { return a[0] + a[1] + a[2]; }
int norm1(struct point p) { return p.x + p.y; }

int main(void)
{
  int x = ({ int y = 2; y * 3; });
  int k = 0;
  ASSERT(6, x);
  ASSERT(5, ({ 1; 2; 5; }));
  ASSERT(3, ({ int i, s = 0; for (i = 0; i < 3; i++) s++; s; }));
  ASSERT(10, ({ k = 10; k; }));
  ASSERT(6, sum3((int[3]){1, 2, 3}));
  ASSERT(7, norm1((struct point){3, 4}));
  ASSERT(4, ((struct point){1, 4}).y);
  ASSERT(24, sum3(global_literal));
  ASSERT(3, sizeof((char[3]){1, 2, 3}));
  return 0;
}
