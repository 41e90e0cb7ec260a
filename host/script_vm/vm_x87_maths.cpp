// The host maths functions behind the x87 transcendental instructions. Every call goes through
// these six wrappers so that a correctly rounded double-precision implementation can replace the
// C library's later without touching the instruction handlers; results may differ from one C
// library to another in the last bit.
#include "host/script_vm/vm_x87_private.h"

#include <cmath>

double vmfpu::MathPow(double x, double y)
{
  return std::pow(x, y);
}

double vmfpu::MathLog(double x)
{
  return std::log(x);
}

double vmfpu::MathTan(double x)
{
  return std::tan(x);
}

double vmfpu::MathAtan2(double y, double x)
{
  return std::atan2(y, x);
}

double vmfpu::MathSin(double x)
{
  return std::sin(x);
}

double vmfpu::MathCos(double x)
{
  return std::cos(x);
}
