// Pooled small blocks and growable strings for the compiler's many short-lived allocations.
#pragma once

#include <cstddef>
#include <cstdint>

struct SCcPoolChunk
{
  uint32_t limit; ///< largest block served from the pool
  uint32_t size;  ///< bytes of buffer
  uint8_t* buffer;
  uint8_t* next; ///< next free byte
  int32_t liveCount;
  SCcPoolChunk* nextChunk;
};

/// A chain of chunks, newest first.
struct SCcPool
{
  SCcPoolChunk* head;
};

/// Growable byte string with storage from a pool.
struct SCcString
{
  int32_t size;
  char* data;
  int32_t capacity;
};

void CcPool_Init(SCcPool* pool, uint32_t limit, uint32_t firstChunk);
void CcPool_Destroy(SCcPool* pool);
/// A block of size bytes (block null: a new one); larger than the limit: from the heap.
void* CcPool_Realloc(SCcPool* pool, void* block, size_t size);
void CcPool_Free(SCcPool* pool, void* block);

void CcStr_Reserve(SCcPool* pool, SCcString* text, size_t size);
void CcStr_AppendChar(SCcPool* pool, SCcString* text, int c);
/// length > 0: that many bytes; length <= 0: strlen(bytes) + 1 + length bytes.
void CcStr_AppendBytes(SCcPool* pool, SCcString* text, const char* bytes, int32_t length);
void CcStr_Free(SCcPool* pool, SCcString* text);
