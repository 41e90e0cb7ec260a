// Symbol stacks: shadowing and redeclaration through the identifier slots, pops with and without
// keep, labels at the end of their scope, cleanup entries and the record pool.
#include <string>
#include <vector>

#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/tests/cc_sym_test_util.h"

namespace
{
// The stacks, the scope level and the cleanup lists are globals that the tests set by hand, in the
// order a parser would while entering and leaving blocks. Tests that need a local scope first push
// a raw marker record, because a symbol goes to the local stack only when that stack is not empty.
class ScriptCcScope : public CcTest
{
protected:
  // The symbol state is global and would leak into the next test. It is cleared before the base
  // class tears down its own part.
  void TearDown() override
  {
    CcSym_EndUnit();
    CcTest::TearDown();
  }
  // Declares an int at the current gCcScopeLevel and throws SCcFatal when the name is already
  // taken at that level. With an empty local stack the record lands on the global stack, which the
  // test of pops with keep relies on.
  SCcSym* PushInt(const char* name)
  {
    const SCcType type = CcTest_Basic(kCcTypeInt);
    return CcSym_Push(CcTest_Token(name), &type, kCcLocLocal, 0);
  }
  // Takes the messages out of the log, so a second call does not see them again. Tests call
  // TakeLog first to drop older messages.
  std::string Errors() { return CcTest_LogText(TakeLog()); }
};

TEST_F(ScriptCcScope, SameLevelRedeclarationFailsAndInnerBlocksShadow)
{
  // Makes the local stack non-empty, so that the pushes below go there and not to the global
  // stack.
  SCcSym* marker = CcSym_PushRaw(&gCcLocalStack, kCcSymFieldBit, 0, 0);
  gCcScopeLevel = 1;
  SCcSym* outer = PushInt("i");
  EXPECT_EQ(CcSym_Find(CcTest_Token("i")), outer);
  EXPECT_EQ(outer->scope, 1);

  // Nested block: the inner one shadows, and the outer one is back after the pop.
  SCcSym* blockMark = gCcLocalStack;
  gCcScopeLevel = 2;
  SCcSym* inner = PushInt("i");
  EXPECT_EQ(CcSym_Find(CcTest_Token("i")), inner);
  // This link is what lets the pop put the outer symbol back into the identifier slot.
  EXPECT_EQ(inner->prevSameToken, outer);
  // The mark itself stays: records above it are removed, so outer is on top again afterwards.
  CcSym_Pop(&gCcLocalStack, blockMark, false);
  // The level is a separate global, so the test sets it back itself to match the popped block.
  gCcScopeLevel = 1;
  EXPECT_EQ(CcSym_Find(CcTest_Token("i")), outer);
  EXPECT_EQ(gCcLocalStack, outer);

  TakeLog();
  // The level is 1 again and outer was declared at level 1, so this is a redeclaration and not
  // shadowing.
  EXPECT_THROW(PushInt("i"), SCcFatal);
  EXPECT_NE(Errors().find("error: redeclaration of 'i'"), std::string::npos);
  (void)marker;
}

TEST_F(ScriptCcScope, TagsAndSymbolsAreSeparateNamespaces)
{
  const int32_t token = CcTest_Token("point");
  const SCcType tag = CcTest_Struct("point", 8, 4);
  SCcSym* object = PushInt("point");
  // One identifier token leads to two different records, depending on which lookup is used.
  EXPECT_EQ(CcSym_FindTag(token), tag.ref);
  EXPECT_EQ(CcSym_Find(token), object);
  TakeLog();
  EXPECT_THROW(CcTest_Struct("point", 8, 4), SCcFatal);
  EXPECT_NE(Errors().find("redeclaration of 'point'"), std::string::npos) << "the tag bit is not in the name";
}

TEST_F(ScriptCcScope, EnumeratorComparesAtItsTagsLevel)
{
  // enum e { A }; declared at level 1, inspected from a block at level 2: A belongs to level 1.
  gCcLocalStack = nullptr;
  CcSym_PushRaw(&gCcLocalStack, kCcSymFieldBit, 0, 0);
  gCcScopeLevel = 1;
  const SCcType tag = CcTest_Struct("e", 4, 4);
  // The enum flag together with the reference to the tag is what lets a redeclaration be compared
  // with the level of the tag.
  const SCcType enumeratorType = {kCcTypeInt | kCcTypeEnumValue, tag.ref};
  CcSym_Push(CcTest_Token("A"), &enumeratorType, kCcLocConst, 0);
  gCcScopeLevel = 2;
  EXPECT_NO_THROW(PushInt("A")) << "a block inside may shadow it";
  // Empties the stacks so the second half starts afresh; a new marker is needed before the next
  // local push.
  CcSym_EndUnit();

  // An enumerator declared at a deeper level than its tag still collides at the tag's level.
  CcSym_PushRaw(&gCcLocalStack, kCcSymFieldBit, 0, 0);
  gCcScopeLevel = 1;
  const SCcType tag2 = CcTest_Struct("f", 4, 4);
  const SCcType enumerator2 = {kCcTypeInt | kCcTypeEnumValue, tag2.ref};
  gCcScopeLevel = 2;
  CcSym_Push(CcTest_Token("B"), &enumerator2, kCcLocConst, 0);
  gCcScopeLevel = 1;
  TakeLog();
  // B was pushed at level 2, but its tag f belongs to level 1. The new B is also at level 1, so
  // the two collide; comparing with B's own level would have let it pass.
  EXPECT_THROW(PushInt("B"), SCcFatal);
  EXPECT_NE(Errors().find("redeclaration of 'B'"), std::string::npos);
}

TEST_F(ScriptCcScope, FieldAndAnonymousSymbolsStayOutOfTheSlots)
{
  const SCcType type = CcTest_Basic(kCcTypeInt);
  const int32_t token = CcTest_Token("member");
  CcSym_Push(token | kCcSymFieldBit, &type, 0, 0);
  CcSym_Push(token | kCcSymFieldBit, &type, 0, 0); // members never collide through the slots
  CcSym_Push(kCcSymFirstAnon + 5, &type, 0, 0);
  EXPECT_EQ(CcSym_Find(token), nullptr);
  EXPECT_EQ(CcSym_Find(kCcSymFirstAnon + 5), nullptr) << "tokens past the identifiers find nothing";
  // A negative token must give null too, without being used as an index.
  EXPECT_EQ(CcSym_Find(-3), nullptr);
}

TEST_F(ScriptCcScope, PopWithKeepUnhooksNamesButKeepsRecords)
{
  SCcSym* mark = gCcGlobalStack;
  SCcSym* a = PushInt("kept_a");
  SCcSym* b = PushInt("kept_b");
  // Taken while both records are live: a pop with keep must leave this number alone, and the real
  // pop must lower it by 2.
  const int32_t live = CcSym_LiveCount();
  CcSym_Pop(&gCcGlobalStack, mark, true);
  EXPECT_EQ(CcSym_Find(CcTest_Token("kept_a")), nullptr);
  EXPECT_EQ(CcSym_Find(CcTest_Token("kept_b")), nullptr);
  EXPECT_EQ(gCcGlobalStack, b) << "the records stay on the stack";
  EXPECT_EQ(b->prev, a);
  EXPECT_EQ(CcSym_LiveCount(), live);
  // Pops the same records again, this time to free them. Their names are already unhooked, and the
  // second pass has to cope with that.
  CcSym_Pop(&gCcGlobalStack, mark, false);
  EXPECT_EQ(gCcGlobalStack, mark);
  EXPECT_EQ(CcSym_LiveCount(), live - 2);
}

TEST_F(ScriptCcScope, PoolGrowsByBlocksAndReusesLastFreedFirst)
{
  const SCcType type = CcTest_Basic(kCcTypeInt);
  std::vector<SCcSym*> records;
  // Three full blocks and one record more, so the pool has to grow into a fourth block. Each
  // record stores its own index, so a record handed out twice would show the later number.
  for (int32_t i = 0; i < kCcSymBlockRecords * 3 + 1; ++i)
    records.push_back(CcSym_Push(kCcSymFieldBit, &type, 0, i));
  EXPECT_EQ(CcSym_LiveCount(), kCcSymBlockRecords * 3 + 1);
  // Records of one block are consecutive; the first record of the next block starts a new one.
  EXPECT_EQ(records[1], records[0] + 1);
  EXPECT_EQ(records[kCcSymBlockRecords - 1], records[0] + kCcSymBlockRecords - 1);
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(records[i]->value, int32_t(i)) << "no record was handed out twice";
  SCcSym* top = gCcGlobalStack;
  SCcSym* second = top->prev;
  // Popping down to the record below second frees exactly two records, top and then second.
  CcSym_Pop(&gCcGlobalStack, second->prev, false);
  // Freed top first, then second: second is at the head of the free list.
  EXPECT_EQ(CcSym_Push(kCcSymFieldBit, &type, 0, 0), second);
  EXPECT_EQ(CcSym_Push(kCcSymFieldBit, &type, 0, 0), top);
  SCcSym* fresh = CcSym_Push(kCcSymFieldBit, &type, 0, 0);
  EXPECT_EQ(fresh->token, kCcSymFieldBit) << "records are zeroed before use";
  EXPECT_EQ(fresh->prevSameToken, nullptr);
}

TEST_F(ScriptCcScope, PoolFailureIsMemoryFull)
{
  const SCcType type = CcTest_Basic(kCcTypeInt);
  // Uses up exactly one block, so the next push has to allocate.
  for (int32_t i = 0; i < kCcSymBlockRecords; ++i)
    CcSym_Push(kCcSymFieldBit, &type, 0, 0);
  const int32_t live = CcSym_LiveCount();
  // Growing the pool takes more than one allocation, so the first and the second are made to fail
  // in turn.
  for (int32_t failing = 1; failing <= 2; ++failing)
  {
    TakeLog();
    FailAllocation(failing);
    EXPECT_THROW(CcSym_Push(kCcSymFieldBit, &type, 0, 0), SCcFatal);
    // Turns the forced failure off before anything else in the test allocates.
    FailAllocation(0);
    EXPECT_NE(Errors().find("memory full"), std::string::npos);
    // A failed push must not count as a live record.
    EXPECT_EQ(CcSym_LiveCount(), live);
  }
  // The pool must still be usable after both failures.
  EXPECT_NE(CcSym_Push(kCcSymFieldBit, &type, 0, 0), nullptr);
}

TEST_F(ScriptCcScope, LabelsAtTheEndOfTheirScope)
{
  struct Case
  {
    const char* what;
    uint16_t state;
    bool fatal;
    const char* message;
  };
  const Case kCases[] = {
      {"defined", kCcLabelDefined, false, ""},
      {"declared only", kCcLabelDeclared, false, "warning: label 'L' declared but not used"},
      {"forward", kCcLabelForward, true, "error: label 'L' used but not defined"},
  };
  const int32_t token = CcTest_Token("L");
  for (const Case& c : kCases)
  {
    // A label of the same name in the global label stack shows whether the pop brings the hidden
    // one back.
    SCcSym* outer = CcSym_PushLabel(&gCcGlobalLabelStack, token, kCcLabelDefined);
    SCcSym* mark = gCcLocalLabelStack;
    SCcSym* label = CcSym_PushLabel(&gCcLocalLabelStack, token, c.state);
    EXPECT_EQ(CcSym_FindLabel(token), label) << c.what;
    EXPECT_EQ(label->prevSameToken, outer) << c.what;
    TakeLog();
    // The fatal case leaves CcSym_PopLabels by an exception, so the state of the stack is checked
    // only in the other cases.
    if (c.fatal)
      EXPECT_THROW(CcSym_PopLabels(&gCcLocalLabelStack, mark, false), SCcFatal) << c.what;
    else
    {
      CcSym_PopLabels(&gCcLocalLabelStack, mark, false);
      EXPECT_EQ(CcSym_FindLabel(token), outer) << c.what;
      EXPECT_EQ(gCcLocalLabelStack, mark) << c.what;
    }
    const std::string log = Errors();
    if (c.message[0])
      EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
    else
      EXPECT_EQ(log, "") << c.what;
    // Clears both label stacks, including what the fatal case left behind, before the next case
    // uses the same name.
    CcSym_EndUnit();
    EXPECT_EQ(CcSym_FindLabel(token), nullptr) << c.what;
  }
}

TEST_F(ScriptCcScope, AddressTakenLabelGetsAOneByteTextSymbol)
{
  const int32_t token = CcTest_Token("target");
  gCcCurTextSection = gCcTextSection;
  SCcSym* label = CcSym_PushLabel(&gCcLocalLabelStack, token, kCcLabelDefined);
  label->type.word = kCcTypePtr | kCcStorageStatic; // &&target makes it a static void *
  label->labelPos = 0x24;
  // Gives the label an undefined symbol first, as when its address is used before its position is
  // settled. The symbol's index is kept in label->value, and the pop fills in the entry later.
  CcSym_EmitObjectSymbol(label, kCcShnUndef, 0, 0, true);
  const int32_t index = label->value;
  // Index 0 is the reserved null entry of an ELF symbol table, so a real symbol has a higher one.
  ASSERT_GT(index, 0);
  SCcSym* plain = CcSym_PushLabel(&gCcLocalLabelStack, CcTest_Token("plain"), kCcLabelDefined);
  (void)plain;
  const uint32_t symbols = CcObj_SymbolCount(gCcSymtabSection);
  CcSym_PopLabels(&gCcLocalLabelStack, nullptr, false);
  gCcCurTextSection = nullptr;
  // The equal count also shows that the existing entry of target was updated in place and not
  // added a second time.
  EXPECT_EQ(CcObj_SymbolCount(gCcSymtabSection), symbols) << "a label without its address taken gets nothing";
  const SCcSymEntry* entry = CcObj_Symbol(gCcSymtabSection, uint32_t(index));
  EXPECT_EQ(entry->st_value, 0x24u);
  EXPECT_EQ(entry->st_size, 1u);
  EXPECT_EQ(entry->st_shndx, uint16_t(gCcTextSection->number));
  EXPECT_EQ(CcSym_Bind(entry->st_info), kCcBindLocal);
}

TEST_F(ScriptCcScope, CleanupEntriesAndTheLocalScopeReset)
{
  const SCcType type = CcTest_Basic(kCcTypeInt);
  SCcSym* variable = CcSym_Push(CcTest_Token("guarded"), &type, kCcLocLocal, -4);
  SCcSym* function = CcSym_Push(CcTest_Token("release"), &type, kCcLocGlobal, 0);
  SCcSym* first = CcSym_PushCleanup(variable, function);
  SCcSym* second = CcSym_PushCleanup(variable, function);
  // Cleanup tokens are numbered in order of creation. The field bit keeps them out of the
  // identifier slots.
  EXPECT_EQ(first->token, kCcSymFieldBit | 1);
  EXPECT_EQ(second->token, kCcSymFieldBit | 2);
  EXPECT_EQ(gCcCleanups, second);
  EXPECT_EQ(second->nextCleanup, first);
  EXPECT_EQ(first->nextCleanup, nullptr);
  // A cleanup record uses the general link fields for its own purpose: prevSameToken holds the
  // variable and next holds the function to call.
  EXPECT_EQ(second->prevSameToken, variable);
  EXPECT_EQ(second->next, function);
  EXPECT_EQ(gCcAllCleanups, second);

  gCcScopeLevel = 3;
  TakeLog();
  // Resetting while gCcCleanups is not null means that a block was left without its cleanups being
  // closed, which is treated as an internal error.
  EXPECT_THROW(CcSym_ResetLocalScope(), SCcFatal) << "a cleanup list is still open";
  EXPECT_NE(Errors().find("ICE current_cleanups"), std::string::npos);

  // Closes the open list by hand, as leaving the block would, so the second reset is allowed.
  gCcCleanups = nullptr;
  const int32_t live = CcSym_LiveCount();
  CcSym_ResetLocalScope();
  EXPECT_EQ(gCcAllCleanups, nullptr);
  EXPECT_EQ(gCcScopeLevel, 0);
  // Only the two cleanup records are freed; the variable and the function remain live.
  EXPECT_EQ(CcSym_LiveCount(), live - 2);
}
} // namespace
