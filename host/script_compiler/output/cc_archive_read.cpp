// Reading archives of objects: every object member, or with the only-needed flag the members
// the symbol index names for symbols still undefined, pass after pass.
//
// Each member header is checked against the file before its data is touched, and each size
// must fit what follows. A member named by the index is loaded at most once per archive: an
// index that names a member for a symbol the member does not define would otherwise load it
// again on every pass without end.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/output/cc_obj_file.h"

namespace
{
constexpr size_t kMemberHeaderBytes = 60;
constexpr size_t kSignatureBytes = 8;

struct SMember
{
  std::string name;
  size_t start; // of the data
  size_t size;
};

// The header at pos; false when it is cut short or its size does not fit the file.
bool ReadMember(const uint8_t* bytes, size_t fileSize, size_t pos, SMember* member)
{
  if (fileSize - pos < kMemberHeaderBytes)
    return false;
  const char* header = reinterpret_cast<const char*>(bytes + pos);
  size_t nameLength = 16;
  while (nameLength > 0 && header[nameLength - 1] == ' ')
    --nameLength;
  member->name.assign(header, nameLength);
  char sizeText[11] = {};
  std::memcpy(sizeText, header + 48, 10);
  char* end = nullptr;
  const long size = std::strtol(sizeText, &end, 0);
  member->start = pos + kMemberHeaderBytes;
  if (size < 0 || size_t(size) > fileSize - member->start)
    return false;
  member->size = size_t(size);
  return true;
}

uint64_t GetBigEndian(const uint8_t* p, size_t width)
{
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value = value << 8 | p[i];
  return value;
}

bool IsUndefined(SCcState* state, const char* name)
{
  SCcSection* table = state->symTabSection;
  const int32_t index = CcObj_FindSymbol(table, name);
  return index != 0 && CcObj_Symbol(table, uint32_t(index))->st_shndx == kCcShnUndef;
}

// Loads the member whose header is at offset (from the file start); -1 after its message.
int32_t LoadIndexed(SCcState* state, const uint8_t* bytes, size_t fileSize, uint64_t offset)
{
  SMember member;
  if (offset < kSignatureBytes || offset > fileSize || !ReadMember(bytes, fileSize, size_t(offset), &member))
  {
    Cc_ReportError("invalid archive");
    return -1;
  }
  return CcObj_Load(state, bytes, member.start + member.size, member.start);
}

// The symbol index: width 4 ("/") or 8 ("/SYM64/"), big-endian, low 32 bits of each offset used.
int32_t LoadNeeded(SCcState* state, const uint8_t* bytes, size_t fileSize, const SMember& index, size_t width)
{
  const uint8_t* data = bytes + index.start;
  if (index.size < width)
    return -1;
  const uint64_t count = GetBigEndian(data, width);
  if (count > (index.size - width) / width)
    return -1;
  std::set<uint32_t> loaded;
  for (bool again = true; again;)
  {
    again = false;
    size_t name = width + size_t(count) * width;
    for (uint64_t i = 0; i < count && name < index.size; ++i)
    {
      const char* text = reinterpret_cast<const char*>(data + name);
      const void* nul = std::memchr(text, 0, index.size - name);
      if (!nul)
        break;
      name += size_t(static_cast<const char*>(nul) - text) + 1;
      const uint32_t offset = uint32_t(GetBigEndian(data + width + i * width, width));
      if (!IsUndefined(state, text) || loaded.count(offset))
        continue;
      loaded.insert(offset);
      if (LoadIndexed(state, bytes, fileSize, offset) != 0)
        return -1;
      again = true;
    }
  }
  return 0;
}
} // namespace

int32_t CcObj_LoadArchive(SCcState* state, const uint8_t* bytes, size_t size, bool onlyNeeded)
{
  if (CcObj_GetType(bytes, size) != kCcFileArchive)
  {
    Cc_ReportError("invalid archive");
    return -1;
  }
  try
  {
    for (size_t pos = kSignatureBytes; pos < size;)
    {
      SMember member;
      if (!ReadMember(bytes, size, pos, &member))
      {
        Cc_ReportError("invalid archive");
        return -1;
      }
      const bool isIndex = member.name == "/" || member.name == "/SYM64/";
      if (isIndex && onlyNeeded)
        return LoadNeeded(state, bytes, size, member, member.name == "/" ? 4 : 8);
      if (!isIndex && CcObj_GetType(bytes + member.start, member.size) == kCcFileObject &&
          CcObj_Load(state, bytes, member.start + member.size, member.start) != 0)
        return -1;
      pos = member.start + member.size + (member.size & 1);
    }
    return 0;
  }
  catch (const SCcFatal&)
  {
    return -1;
  }
}
