// Pools: blocks from chunks, doubling chunks, rewinding at liveCount 0, heap blocks above the
// limit, contents kept across reallocation; growable strings and their length rule.
#include <cstring>
#include <string>

#include "host/script_compiler/cc_pool.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
class ScriptCcStatePool : public CcTest
{
protected:
  void SetUp() override
  {
    CcTest::SetUp();
    CcPool_Init(&m_pool, 64, 256);
  }
  void TearDown() override
  {
    CcPool_Destroy(&m_pool);
    CcTest::TearDown();
  }
  SCcPool m_pool{};
};

TEST_F(ScriptCcStatePool, ChunksDoubleAndRewind)
{
  void* blocks[20];
  for (void*& block : blocks)
    block = CcPool_Realloc(&m_pool, nullptr, 40); // 40 + 8 header: five fit in 256, ten in 512
  EXPECT_EQ(m_pool.head->size, 1024u);            // 256, then 512, then 1024
  ASSERT_NE(m_pool.head->nextChunk, nullptr);
  EXPECT_EQ(m_pool.head->nextChunk->size, 512u);
  SCcPoolChunk* first = m_pool.head->nextChunk->nextChunk;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->liveCount, 5);
  for (int i = 0; i < 5; ++i)
    CcPool_Free(&m_pool, blocks[i]);
  EXPECT_EQ(first->liveCount, 0);
  EXPECT_EQ(first->next, first->buffer);
  for (int i = 5; i < 20; ++i)
    CcPool_Free(&m_pool, blocks[i]);
}

TEST_F(ScriptCcStatePool, ReallocationKeepsContentsAcrossPoolAndHeap)
{
  char* block = static_cast<char*>(CcPool_Realloc(&m_pool, nullptr, 5));
  std::memcpy(block, "abcd", 5);
  block = static_cast<char*>(CcPool_Realloc(&m_pool, block, 200)); // above the limit: heap
  EXPECT_STREQ(block, "abcd");
  EXPECT_EQ(m_pool.head->liveCount, 0);                          // the pool block left its chunk
  block = static_cast<char*>(CcPool_Realloc(&m_pool, block, 3)); // back into the pool
  EXPECT_EQ(std::string(block, 3), "abc");
  CcPool_Free(&m_pool, block);
}

TEST_F(ScriptCcStatePool, StringsGrowFromEightByDoubling)
{
  SCcString text{};
  CcStr_AppendChar(&m_pool, &text, 'x');
  EXPECT_EQ(text.capacity, 8);
  CcStr_AppendBytes(&m_pool, &text, "0123456789", 9);
  EXPECT_EQ(text.capacity, 16);
  EXPECT_EQ(std::string(text.data, size_t(text.size)), "x012345678");
  struct Case
  {
    int32_t length;
    std::string appended;
  };
  const Case kCases[] = {{0, std::string("ab\0", 3)}, {-1, "ab"}, {-3, ""}, {-9, ""}, {2, "ab"}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.length);
    const int32_t before = text.size;
    CcStr_AppendBytes(&m_pool, &text, "ab", c.length);
    EXPECT_EQ(std::string(text.data + before, size_t(text.size - before)), c.appended);
  }
  CcStr_Free(&m_pool, &text);
}
} // namespace
