/* zlib's public header through zconf.h, with empty stand-ins for the system headers. */
#include <zlib.h>
