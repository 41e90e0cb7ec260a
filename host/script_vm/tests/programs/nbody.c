/* The five outer bodies of the solar system (sun and the four giants) over 100,000 steps of a
 * simple symplectic integrator: double multiplies and divides, FSQRT for the distances, and the
 * energy converted to int64 by truncation (FISTP m64 between FNSTCW/FLDCW). Reports the energy's
 * bits before and at intervals, the truncated micro-energies and the last position bits. */
#include "zt_program.h"

#define PI 3.141592653589793
#define SOLAR_MASS (4 * PI * PI)
#define DAYS_PER_YEAR 365.24
#define BODIES 5
#define STEPS 100000

struct Body
{
  double x, y, z, vx, vy, vz, mass;
};

/* Positions in AU, velocities in AU per day, masses in solar masses. */
static const struct Body kInitial[BODIES] = {
    {0, 0, 0, 0, 0, 0, SOLAR_MASS},
    {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01, 1.66007664274403694e-03,
     7.69901118419740425e-03, -6.90460016972063023e-05, 9.54791938424326609e-04},
    {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01, -2.76742510726862411e-03,
     4.99852801234917238e-03, 2.30417297573763929e-05, 2.85885980666130812e-04},
    {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01, 2.96460137564761618e-03,
     2.37847173959480950e-03, -2.96589568540237556e-05, 4.36624404335156298e-05},
    {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01, 2.68067772490389322e-03,
     1.62824170038242295e-03, -9.51592254519715870e-05, 5.15138902046611451e-05},
};

static struct Body s_bodies[BODIES];

static void Start(void)
{
  double px = 0, py = 0, pz = 0;
  for (int i = 0; i < BODIES; ++i)
  {
    s_bodies[i] = kInitial[i];
    if (i > 0)
    {
      s_bodies[i].vx *= DAYS_PER_YEAR;
      s_bodies[i].vy *= DAYS_PER_YEAR;
      s_bodies[i].vz *= DAYS_PER_YEAR;
      s_bodies[i].mass *= SOLAR_MASS;
    }
    px += s_bodies[i].vx * s_bodies[i].mass;
    py += s_bodies[i].vy * s_bodies[i].mass;
    pz += s_bodies[i].vz * s_bodies[i].mass;
  }
  s_bodies[0].vx = -px / SOLAR_MASS;
  s_bodies[0].vy = -py / SOLAR_MASS;
  s_bodies[0].vz = -pz / SOLAR_MASS;
}

static double Energy(void)
{
  double e = 0;
  for (int i = 0; i < BODIES; ++i)
  {
    const struct Body* b = &s_bodies[i];
    e += 0.5 * b->mass * (b->vx * b->vx + b->vy * b->vy + b->vz * b->vz);
    for (int j = i + 1; j < BODIES; ++j)
    {
      const struct Body* c = &s_bodies[j];
      const double dx = b->x - c->x, dy = b->y - c->y, dz = b->z - c->z;
      e -= b->mass * c->mass / zt_sqrt(dx * dx + dy * dy + dz * dz);
    }
  }
  return e;
}

static void Advance(double dt)
{
  for (int i = 0; i < BODIES; ++i)
  {
    struct Body* b = &s_bodies[i];
    for (int j = i + 1; j < BODIES; ++j)
    {
      struct Body* c = &s_bodies[j];
      const double dx = b->x - c->x, dy = b->y - c->y, dz = b->z - c->z;
      const double d2 = dx * dx + dy * dy + dz * dz;
      const double mag = dt / (d2 * zt_sqrt(d2));
      b->vx -= dx * c->mass * mag;
      b->vy -= dy * c->mass * mag;
      b->vz -= dz * c->mass * mag;
      c->vx += dx * b->mass * mag;
      c->vy += dy * b->mass * mag;
      c->vz += dz * b->mass * mag;
    }
  }
  for (int i = 0; i < BODIES; ++i)
  {
    s_bodies[i].x += dt * s_bodies[i].vx;
    s_bodies[i].y += dt * s_bodies[i].vy;
    s_bodies[i].z += dt * s_bodies[i].vz;
  }
}

/* The energy in units of 1e-12, truncated towards zero as C demands. */
static int64_t Micro(double e)
{
  return (int64_t)(e * 1e12);
}

int kmain(void)
{
  zt_x87_init();
  Start();
  double e = Energy();
  int64_t check = Micro(e);
  zt_report(&e, 8);
  for (int step = 1; step <= STEPS; ++step)
  {
    Advance(0.01);
    if (step % 10000 == 0)
    {
      e = Energy();
      const int64_t micro = Micro(e);
      check = check * 31 + micro;
      zt_report(&e, 8);
      zt_report(&micro, 8);
    }
  }
  for (int i = 0; i < BODIES; ++i)
    zt_report(&s_bodies[i].x, 8);
  return (int)check ^ (int)(check >> 32);
}
