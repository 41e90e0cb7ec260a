/* Types scripts and the host agree on. */
#ifndef ZORV_SHARED_H
#define ZORV_SHARED_H

typedef unsigned int zorv_u32;
typedef unsigned long long zorv_u64;

/* A script setting as service 55 reads it: the group from zorv_add_setting_group, the kind (0
   switch, 1 integer, 2 float bits, 3 no value), the module's base, the name and the addresses of
   the value, minimum, maximum and step (0: none). */
typedef struct
{
  zorv_u32 group;
  zorv_u32 kind;
  zorv_u32 module_base;
  const char *name;
  const int *value;
  const int *minimum;
  const int *maximum;
  const int *step;
} zorv_setting_desc;

/* An event handler: the handler's id and the event's value. */
typedef int (*zorv_event_fn)(zorv_u32 id, int value);

#endif
