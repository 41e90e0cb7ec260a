// Pooled small blocks and growable strings. Lexing and preprocessing make many small, short-lived
// allocations; a pool serves them from chunks that double as a compile grows and rewinds a chunk
// once every block in it is freed. Blocks carry their size in a header so that a reallocation
// can copy them. Headers and sizes are rounded to 8 bytes (not 4) so that records holding
// pointers stay aligned on a 64-bit host.
#include <cstring>

#include "host/script_compiler/cc_pool.h"
#include "host/script_compiler/cc_private.h"

namespace
{
constexpr size_t kAlign = 8;
constexpr size_t kHeader = 8;

size_t RoundUp(size_t bytes)
{
  return (bytes + kAlign - 1) & ~(kAlign - 1);
}

SCcPoolChunk* NewChunk(uint32_t limit, uint32_t size)
{
  SCcPoolChunk* chunk = static_cast<SCcPoolChunk*>(Cc_Malloc(sizeof(SCcPoolChunk) + size));
  chunk->limit = limit;
  chunk->size = size;
  chunk->buffer = reinterpret_cast<uint8_t*>(chunk + 1);
  chunk->next = chunk->buffer;
  return chunk;
}

SCcPoolChunk* ChunkOf(const SCcPool* pool, const void* block)
{
  const uint8_t* p = static_cast<const uint8_t*>(block);
  for (SCcPoolChunk* chunk = pool->head; chunk; chunk = chunk->nextChunk)
  {
    if (p >= chunk->buffer && p < chunk->buffer + chunk->size)
      return chunk;
  }
  return nullptr;
}

size_t BlockSize(const void* block)
{
  uint64_t size = 0;
  std::memcpy(&size, static_cast<const uint8_t*>(block) - kHeader, sizeof(size));
  return size_t(size);
}

uint8_t* Stamp(uint8_t* raw, size_t size)
{
  const uint64_t stored = size;
  std::memcpy(raw, &stored, sizeof(stored));
  return raw + kHeader;
}

void* Allocate(SCcPool* pool, size_t size)
{
  const size_t need = RoundUp(size) + kHeader;
  if (size > pool->head->limit)
    return Stamp(static_cast<uint8_t*>(Cc_Malloc(need)), size);
  for (SCcPoolChunk* chunk = pool->head; chunk; chunk = chunk->nextChunk)
  {
    if (size_t(chunk->buffer + chunk->size - chunk->next) >= need)
    {
      uint8_t* raw = chunk->next;
      chunk->next += need;
      ++chunk->liveCount;
      return Stamp(raw, size);
    }
  }
  const uint64_t doubled = uint64_t(pool->head->size) * 2;
  if (doubled > kCcMaxBufferBytes)
    Cc_Error("memory full (malloc)");
  SCcPoolChunk* chunk = NewChunk(pool->head->limit, static_cast<uint32_t>(doubled));
  chunk->nextChunk = pool->head;
  pool->head = chunk;
  uint8_t* raw = chunk->next;
  chunk->next += need;
  chunk->liveCount = 1;
  return Stamp(raw, size);
}
} // namespace

void CcPool_Init(SCcPool* pool, uint32_t limit, uint32_t firstChunk)
{
  pool->head = NewChunk(limit, firstChunk);
}

void CcPool_Destroy(SCcPool* pool)
{
  for (SCcPoolChunk* chunk = pool->head; chunk;)
  {
    SCcPoolChunk* next = chunk->nextChunk;
    Cc_Free(chunk);
    chunk = next;
  }
  pool->head = nullptr;
}

void* CcPool_Realloc(SCcPool* pool, void* block, size_t size)
{
  if (size > kCcMaxBufferBytes)
    Cc_Error("memory full (realloc)");
  void* grown = Allocate(pool, size);
  if (block)
  {
    const size_t old = BlockSize(block);
    std::memcpy(grown, block, old < size ? old : size);
    CcPool_Free(pool, block);
  }
  return grown;
}

void CcPool_Free(SCcPool* pool, void* block)
{
  if (!block)
    return;
  SCcPoolChunk* chunk = ChunkOf(pool, block);
  if (!chunk)
  {
    Cc_Free(static_cast<uint8_t*>(block) - kHeader);
    return;
  }
  if (--chunk->liveCount == 0)
    chunk->next = chunk->buffer;
}

void CcStr_Reserve(SCcPool* pool, SCcString* text, size_t size)
{
  if (size <= size_t(text->capacity))
    return;
  if (size > kCcMaxBufferBytes)
    Cc_Error("memory full (realloc)");
  size_t capacity = text->capacity < 8 ? 8 : size_t(text->capacity);
  while (capacity < size)
    capacity *= 2;
  text->data = static_cast<char*>(CcPool_Realloc(pool, text->data, capacity));
  text->capacity = static_cast<int32_t>(capacity);
}

void CcStr_AppendChar(SCcPool* pool, SCcString* text, int c)
{
  CcStr_Reserve(pool, text, size_t(text->size) + 1);
  text->data[text->size++] = static_cast<char>(c);
}

void CcStr_AppendBytes(SCcPool* pool, SCcString* text, const char* bytes, int32_t length)
{
  // A length of 0 or less counts back from the end of the text including its NUL: 0 takes the
  // NUL along, -1 stops just before it.
  int64_t count = length;
  if (length <= 0)
    count = int64_t(std::strlen(bytes)) + 1 + length;
  if (count <= 0)
    return;
  CcStr_Reserve(pool, text, size_t(text->size) + size_t(count));
  std::memcpy(text->data + text->size, bytes, size_t(count));
  text->size += static_cast<int32_t>(count);
}

void CcStr_Free(SCcPool* pool, SCcString* text)
{
  CcPool_Free(pool, text->data);
  *text = SCcString{};
}
