# cmake -P embed_scrambled.cmake: writes a C++ source holding a scrambled asset (IN) and the size
# of its plain text (PLAIN), for Host_UnpackScrambledAsset. Arguments: -DIN= -DPLAIN= -DOUT= -DNAME=
file(READ ${IN} hex HEX)
file(SIZE ${PLAIN} plain_size)
file(SIZE ${IN} stored_size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${PLAIN}; do not edit.\n#include <cstdint>\n\n"
  "const void* ${NAME}(uint32_t* inflatedSize, uint32_t* storedSize)\n{\n"
  "  static const uint8_t kBytes[] = {${bytes}};\n"
  "  *inflatedSize = ${plain_size}u;\n  *storedSize = ${stored_size}u;\n  return kBytes;\n}\n")
