// Text, effect-value, menu-state, dialog and window services, called as the gate calls them with
// a real front end and text system where they need one.
#include "host/script_host/script_host.h"
#include "host/script_host/tests/vm_service_fixture.h"
#include "testing/stub_machine.h"

#include "base/utf.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_menu.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/menu/menu.h"
#include "host/script_host/vm_settings.h"
#include "host/plugins/effect_values.h"
#include "host/plugins/host_state.h"
#include "host/text/text_system.h"
#include "testing/fake_host/fake_host.h"
#include "testing/fake_video/fake_video.h"
#include "testing/plugin_loading/test_plugin.h"

#include <array>
#include <filesystem>
#include <functional>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace
{

class ScriptHostTextServices : public CVMServiceTest
{
protected:
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    // The dialog and script-menu services refuse calls from other threads, so the test's own
    // thread has to be the main one.
    m.vm.mainThread = std::this_thread::get_id();
  }
  void TearDown() override
  {
    // The front end was given the address of texts, a member of this fixture, and the global would
    // outlive it. The VM registered with Script_SetVm is also the fixture's, so that pointer is
    // dropped next.
    g_FrontEnd.reset();
    Script_SetVm(nullptr);
    CVMServiceTest::TearDown();
  }
  // Appends the terminator itself, since a string_view need not have one, and copies zero bytes
  // inside t as well. One test uses those as spare room behind a key.
  uint32_t Text(std::string_view t)
  {
    std::string z(t);
    z.push_back('\0');
    return Put(z.data(), z.size());
  }
  // Reads up to the terminator. An unreadable address gives "?", so it cannot pass for an empty
  // text.
  std::string String(uint32_t at) { return std::string(VMView_String(&m.vm.cpu, at, UINT32_MAX).value_or("?")); }
  void MakeFrontEnd()
  {
    texts.m_strings[u"STR_HELLO"] = u"Hallo Welt";
    texts.m_strings[u"STR_ASK"] = u"Wirklich?";
    g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(&texts);
  }

  // Must outlive the front end that MakeFrontEnd builds on it, which is why TearDown destroys that
  // first.
  CZorvaneTextSystem texts;
};

// args is the raw argument area as an i386 caller would lay it out, without padding between
// values.
struct SFormatCase
{
  const char* format;
  std::vector<uint8_t> args;
  const char* out;
  const char* message; // the message logged, or null
};

// Writes the low width bytes of each word, lowest first. The default of 4 is one i386 argument
// slot; the 64-bit cases pass 8, so the value fills two slots.
std::vector<uint8_t> Bytes(std::initializer_list<uint64_t> words, uint32_t width = 4)
{
  std::vector<uint8_t> b;
  for (uint64_t w : words)
    for (uint32_t i = 0; i < width; ++i)
      b.push_back(uint8_t(w >> (8 * i)));
  return b;
}
std::vector<uint8_t> Double(double d)
{
  std::vector<uint8_t> b(8);
  std::memcpy(b.data(), &d, 8);
  return b;
}

// The service returns the length without the terminator. A refused format returns 0, logs one
// message and leaves an empty text: in "50%" the digits before the bad conversion are dropped too.
TEST_F(ScriptHostTextServices, FormatTextTable)
{
  // Expected for flags such as "-", for "*", for a second precision, for unknown or unfinished
  // conversions and for a width above 4096. "%e" is among the unknown ones, although "%f" works.
  const char* kUnsupported = "Unsupported vsprintf formatting.\n";
  // An "l" after the "d" widens the value yet is still printed. "%dl|%d" with 5, 1, 9 reads 5 + 1
  // * 2^32 = 4294967301, prints the "l" and takes 9 next, so exactly 8 bytes were used. A single
  // "l" in front changes nothing: "%ld" reads 4 bytes, and 0xFFFFFFFF prints as -1.
  const SFormatCase cases[] = {
      {"%d apples", Bytes({3}), "3 apples", nullptr},
      {"%5.2f", Double(3.14159), " 3.14", nullptr},
      {"%.3F|%lf", [] { auto b = Double(2.5); auto c = Double(-1); b.insert(b.end(), c.begin(), c.end()); return b; }(),
       "2.500|-1.000000", nullptr},
      {"%-5d", Bytes({3}), "", kUnsupported},
      {"%ls", Bytes({0}), "", "No wide support in VM vsprintf.\n"},
      {"%lld", Bytes({uint64_t(-1234567890123ll)}, 8), "-1234567890123", nullptr},
      {"%llX", Bytes({0x123456789ABCDEFull}, 8), "123456789ABCDEF", nullptr},
      {"%dl|%d", Bytes({5, 1, 9}), "4294967301l|9", nullptr},
      {"%ld", Bytes({0xFFFFFFFF, 9}), "-1", nullptr},
      {"%u %d %x %08X", Bytes({0xFFFFFFFF, 0xFFFFFFFF, 255, 255}), "4294967295 -1 ff 000000FF", nullptr},
      {"%D %I %U", Bytes({0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE}), "-2 -2 4294967294", nullptr},
      {"%c%c!", Bytes({'o', 'k'}), "ok!", nullptr},
      {"%dd", Bytes({3}), "3d", nullptr},
      {"[%.0d]", Bytes({0}), "[]", nullptr},
      {"100%%", {}, "100%", nullptr},
      {"%b", Bytes({1}), "", kUnsupported},
      {"%l", Bytes({1}), "", kUnsupported},
      {"%lx", Bytes({0x10}), "10", nullptr},
      {"50%", {}, "", kUnsupported},
      {"%e", Double(1), "", kUnsupported},
      {"%*d", Bytes({3, 4}), "", kUnsupported},
      {"%5000d", Bytes({3}), "", kUnsupported},
      {"%1.2.3d", Bytes({3}), "", kUnsupported},
  };
  for (const SFormatCase& c : cases)
  {
    SCOPED_TRACE(c.format);
    s_log.clear();
    std::vector<uint8_t> bytes = c.args;
    // Formats without arguments would give an empty block; one byte ensures that there is
    // something to place and a valid address to pass.
    bytes.resize(std::max<size_t>(bytes.size(), 1));
    const uint32_t args = Put(bytes.data(), bytes.size());
    // The service receives the address of a cell that holds the argument pointer, not the argument
    // pointer itself.
    const uint32_t cell = Words({args});
    // The filler shows where writing stopped. "3 apples" fills bytes 0 to 7, its terminator is
    // byte 8, and byte 9 must still be '#'.
    const uint32_t out = Text(std::string(64, '#'));
    EXPECT_EQ(Call(338, out, Text(c.format), cell), int32_t(std::strlen(c.out)));
    EXPECT_EQ(String(out), c.out);
    EXPECT_EQ(VMView_Get<uint8_t>(&m.vm.cpu, out + uint32_t(std::strlen(c.out)) + 1), '#') << "a byte past the end written";
    if (c.message != nullptr)
    {
      ASSERT_EQ(s_log.size(), 1u);
      EXPECT_EQ(s_log[0], c.message);
    }
    else
      EXPECT_TRUE(s_log.empty());
  }
}

TEST_F(ScriptHostTextServices, FormatTextTextsWidthsAndMemory)
{
  const uint32_t hello = Text("hello");
  // Room for the widest accepted field, 4096 characters and a terminator.
  const uint32_t out = Put(std::vector<char>(8192, '#').data(), 8192);
  // Two words of five letters and three marks make 13. Had the width counted, the first word would
  // have been padded to 8 and the length would be 16.
  EXPECT_EQ(Call(338, out, Text("[%8s|%s]"), Words({Words({hello, hello})})), 13) << "widths on %s are ignored";
  EXPECT_EQ(String(out), "[hello|hello]");
  EXPECT_EQ(Call(338, out, Text("%4096d"), Words({Words({7})})), 4096) << "the widest field accepted";
  EXPECT_EQ(Call(338, out, Text("%4097d"), Words({Words({7})})), 0);
  // Arguments and texts that leave VM memory, and an output that does not fit.
  const uint32_t end = m.vm.cpu.memSize;
  // Two bytes before the end of memory, a 4-byte argument starts inside and ends outside. The
  // whole conversion is refused.
  EXPECT_EQ(Call(338, out, Text("%d"), Words({end - 2})), 0);
  EXPECT_EQ(String(out), "");
  // Here the argument can be read, but the text it points to starts just past the last byte.
  EXPECT_EQ(Call(338, out, Text("%s"), Words({Words({end})})), 0);
  // The result "123456789" needs ten bytes with its terminator, and only four are left in front of
  // the end.
  EXPECT_EQ(Call(338, end - 4, Text("%d%d"), Words({Words({12345, 6789})})), 0);
  EXPECT_EQ(Call(338, 0, Text("x"), Words({0})), 0);
}

TEST_F(ScriptHostTextServices, SanitizeAndDebugPrint)
{
  struct Case
  {
    std::string in, out;
    int32_t replaced;
  };
  // Works on bytes, not characters: the two UTF-8 bytes of one accented letter become two
  // underscores and count as 2. Spaces, quotes, backslashes and control characters are replaced,
  // while 0x7F is kept.
  const Case cases[] = {{"a b\"c", "a_b_c", 2},
                        {"\xC3\xA9", "__", 2},
                        {"tab\there\r\n'\\", "tab_here____", 5},
                        {"plain-text_0", "plain-text_0", 0},
                        {"\x01\x7F", "_\x7F", 1}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.in);
    // The text is changed in place, so its length stays the same and the same address is read
    // back.
    const uint32_t t = Text(c.in);
    EXPECT_EQ(Call(337, t), c.replaced);
    EXPECT_EQ(String(t), c.out);
  }
  s_log.clear();
  EXPECT_EQ(Call(339, 0, 1, 255), 0);
  // Even when the first number is a valid VM address, it is printed as a number and not followed.
  const uint32_t word = Cell();
  Call(339, word, 0xFFFFFFFF, 0);
  ASSERT_EQ(s_log.size(), 2u);
  EXPECT_EQ(s_log[0], "00000000/00000001/000000FF\n");
  char want[40];
  std::snprintf(want, sizeof(want), "%08X/FFFFFFFF/00000000\n", word);
  EXPECT_EQ(s_log[1], want);
}

TEST_F(ScriptHostTextServices, EffectValues)
{
  // The stored values belong to the host, not to the VM, so they are cleared before and after to
  // keep the tests apart.
  Host_ClearEffectValues();
  const std::array<uint8_t, 8> value{1, 2, 3, 4, 5, 6, 7, 8};
  const uint32_t name = Text("tint");
  Call(229, name, Put(value.data(), 8), 8);
  // Filled with 0xEE so that the end of each write shows.
  std::vector<uint8_t> room(128, 0xEE);
  const uint32_t dst = Put(room.data(), room.size());
  // Asking for 4 of the 8 stored bytes gives the first four and leaves the fifth at 0xEE.
  Call(230, name, dst, 4);
  std::vector<uint8_t> got(128);
  VMView_Read(&m.vm.cpu, dst, got.data(), 128);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0xEE}));
  // 100 bytes are asked for, but for an unknown name only 64 are zeroed; byte 64 keeps its filler.
  Call(230, Text("unknown"), dst, 100);
  VMView_Read(&m.vm.cpu, dst, got.data(), 128);
  EXPECT_EQ(std::count(got.begin(), got.begin() + 64, 0), 64);
  EXPECT_EQ(got[64], 0xEE) << "at most 64 zeros";
  // Eight bytes are stored and sixteen wanted. The answer is zeros, not a partial copy.
  Call(230, name, dst, 16);
  VMView_Read(&m.vm.cpu, dst, got.data(), 128);
  EXPECT_EQ(got[0], 0) << "a stored value smaller than asked gives zeros";
  // One byte above the limit. The case with 255 at the end of the test is the longest name
  // accepted.
  const std::string longName(256, 'n');
  EXPECT_EQ(Call(229, Text(longName), Put(value.data(), 8), 8), 0);
  std::array<uint8_t, 8> stored{};
  Host_GetEffectValue(stored.data(), longName, 8);
  EXPECT_EQ(stored[0], 0) << "names of more than 255 bytes are not stored";
  // Earlier calls left zeros in this block, so the filler must be put back or the next check would
  // pass without any write.
  VMView_Write(&m.vm.cpu, dst, room.data(), uint32_t(room.size()));
  EXPECT_EQ(Call(230, Text(longName), dst, 100), 0);
  VMView_Read(&m.vm.cpu, dst, got.data(), 128);
  EXPECT_EQ(std::count(got.begin(), got.begin() + 64, 0), 64);
  EXPECT_EQ(got[64], 0xEE) << "a name too long to read still gives at most 64 zeros";
  EXPECT_EQ(Call(229, 0, Put(value.data(), 8), 8), 0) << "no name";
  // The return value is 0 for a stored name as for a refused one, so only reading the value back
  // tells them apart.
  EXPECT_EQ(Call(229, Text(std::string(255, 'k')), Put(value.data(), 8), 8), 0);
  Host_GetEffectValue(stored.data(), std::string(255, 'k'), 8);
  EXPECT_EQ(stored[7], 8) << "a name of 255 bytes is stored";
  Host_ClearEffectValues();
}

TEST_F(ScriptHostTextServices, LocalisedTextsAndMenuState)
{
  // The service writes its result over the key. "STR_HELLO" has 9 characters and "Hallo Welt" 10,
  // so the sixteen zero bytes supply the missing room.
  const uint32_t key = Text(std::string("STR_HELLO") + std::string(16, '\0'));
  // The failed lookup must leave the key as it was, because the same block is used again once
  // there is a front end.
  EXPECT_EQ(Call(238, key), -1) << "no front end";
  EXPECT_EQ(Call(241, 0), 0);
  EXPECT_EQ(Call(242, 0), 0);
  MakeFrontEnd();
  EXPECT_EQ(Call(238, key), 10);
  EXPECT_EQ(String(key), "Hallo Welt");
  EXPECT_EQ(Call(238, Text("STR_NONE")), -1);
  EXPECT_EQ(Call(238, Text("")), -1);
  EXPECT_EQ(Call(238, 0), -1);
  EXPECT_EQ(Call(241, 0), 0);
  g_FrontEnd->m_flags |= kUIFlag_MenuShown;
  g_FrontEnd->m_portrait = true;
  EXPECT_EQ(Call(241, 0), 1);
  EXPECT_EQ(Call(242, 0), 1);
}

// Returns an index different from the element, so a text found under element + 1 proves that this
// machine was asked.
class CButtonMachine : public CStubMachine
{
public:
  uint32_t GetButtonNameIndex(uint32_t element) override { return element + 1; }
};

TEST_F(ScriptHostTextServices, ButtonNamesComeFromTheCallingMachine)
{
  const uint32_t out = Text(std::string(32, 'x'));
  EXPECT_EQ(Call(239, out, 4), -1) << "no front end";
  MakeFrontEnd();
  texts.m_strings[u"STR_EMUBUTTON5"] = u"Knopf";
  texts.m_strings[u"STR_UNKNOWN"] = u"Unbekannt";
  EXPECT_EQ(Call(239, 0, 4), -1);
  // Without a machine there is no index to look up, and the text for STR_UNKNOWN is given instead:
  // nine letters.
  EXPECT_EQ(Call(239, out, 4), 9) << "no machine for the call";
  EXPECT_EQ(String(out), "Unbekannt");
  CButtonMachine machine;
  // Both fields are needed to describe a call made on behalf of a machine: the mark that it is
  // one, and the object itself.
  m.vm.machineCall = 1;
  m.vm.hostObject = &machine;
  struct Case
  {
    uint32_t button;
    const char* name;
  };
  // Button 4 becomes index 5, which has a text. Index 10 has none, so the key itself is returned.
  // 0xFFFFFFFE + 1 is 0xFFFFFFFF, which is printed as a signed number, -1.
  const Case cases[] = {{4, "Knopf"}, {9, "STR_EMUBUTTON10"}, {0xFFFFFFFEu, "STR_EMUBUTTON-1"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.button);
    EXPECT_EQ(Call(239, out, c.button), int32_t(std::strlen(c.name)));
    EXPECT_EQ(String(out), c.name);
  }
  // machine is a local object; the VM must not keep its address after the test ends.
  m.vm.machineCall = 0;
  m.vm.hostObject = nullptr;
}

TEST_F(ScriptHostTextServices, WindowServicesAreRefused)
{
  // The starting values are not 0, so a service that skips its result shows up.
  const uint32_t cell = Cell(0x1111), result = Cell(0x2222), flag = Put("\x05\x05\x05\x05", 4);
  const uint32_t title = Text("Some title");
  Call(231, cell, Text("Class"), Text("Title"));
  EXPECT_EQ(Get(cell), 0u);
  // The call before has cleared the cell, so it is filled again for the next service to prove
  // itself.
  VMView_PutU64(&m.vm.cpu, cell, 0x1111);
  Call(232, cell, Cell(42));
  EXPECT_EQ(Get(cell), 0u);
  EXPECT_EQ(Call(233, Words({42, 0, 0x10, 0, 0, 0, 0, 0}), result), 0);
  EXPECT_EQ(Get(result), 0u);
  EXPECT_EQ(Call(234, title, Cell(0)), 0);
  EXPECT_EQ(String(title), "");

  // The main window is an opaque token, never the window object's address.
  Call(212, cell, flag);
  EXPECT_EQ(Get(cell), 0u);
  EXPECT_EQ(VMView_Get<int32_t>(&m.vm.cpu, flag), 0);
  // Only its address matters: a non-null window pointer that nothing may look behind. The expected
  // token is 1, whatever that address is.
  int fakeWindow = 0;
  g_Host.mainWindow = reinterpret_cast<SPlatWindow*>(&fakeWindow);
  Call(212, cell, flag);
  // The flag address may be 0, in which case only the cell is written.
  Call(212, cell, 0);
  g_Host.mainWindow = nullptr;
  EXPECT_EQ(Get(cell), 1u);
  EXPECT_EQ(VMView_Get<int32_t>(&m.vm.cpu, flag), 1);
}

// A script function that stores its argument at `cell` and adds `tag` so the two answers differ.
uint32_t StoreArgument(CVMTestMachine& m, uint32_t at, uint32_t cell, uint8_t tag)
{
  // The four instructions take 4 + 5 + 5 + 1 = 15 bytes, so functions placed 32 bytes apart do not
  // overlap. At entry [esp] is the return address and [esp + 4] the first argument. Only the low
  // 32 bits of the cell are stored, so callers zero the cell first.
  SVMTestCode c(at);
  c.Raw({0x8B, 0x44, 0x24, 0x04});       // mov eax, [esp + 4]
  c.Raw({0x05}).U32(tag);                // add eax, tag
  c.StoreEax(cell).Ret();
  return m.Place(c);
}

TEST_F(ScriptHostTextServices, DialogAnswersRouteToTheirFunctions)
{
  Script_SetVm(&m.vm);
  const uint32_t cell = Cell(0);
  const uint32_t first = StoreArgument(m, m.code, cell, 1), second = StoreArgument(m, m.code + 32, cell, 2);
  struct Case
  {
    int32_t kind;
    uint32_t pressed;
    uint32_t want; // the value stored: user + 1 first, user + 2 second, 0 none
    bool handled;
  };
  // With kind 0, key bit 0x10 reaches the first function and 0x20 or 0x40 the second. With kind 1
  // both listed bits reach the first. The user value is 100, so 101 and 102 name the function that
  // ran. Bit 0x01 is no answer: nothing runs and the dialog stays.
  const Case cases[] = {{0, 0x20, 102, true}, {0, 0x40, 102, true}, {0, 0x10, 101, true},
                        {1, 0x20, 101, true}, {1, 0x10, 101, true}, {0, 0x01, 0, false}};
  MakeFrontEnd();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.kind * 1000 + c.pressed);
    // Assigned, not added, so the open and closing bits of the previous case go away. An open
    // dialog would make the next request fail.
    g_FrontEnd->m_flags = kUIFlag_MenuShown;
    VMView_PutU64(&m.vm.cpu, cell, 0);
    // The request is {kind, text, first function, second function, user value}.
    const uint32_t request = Words({uint32_t(c.kind), Text("Sure?"), first, second, 100});
    ASSERT_EQ(Call(336, request), 1);
    EXPECT_EQ(g_FrontEnd->m_dialogMode, c.kind == 0 ? kDialogMode_AcceptCancel : kDialogMode_Accept);
    EXPECT_TRUE(g_FrontEnd->m_flags & kUIFlag_DialogOpen);
    EXPECT_EQ(Call(336, request), 0) << "one dialog at a time";
    ASSERT_NE(g_FrontEnd->m_dialogExec, nullptr);
    // Calls the answer handler directly with the pressed bits, as the front end would, so no frame
    // or key input is needed here.
    EXPECT_EQ(g_FrontEnd->m_dialogExec(*g_FrontEnd, 0, c.pressed, g_FrontEnd->m_dialogUser), c.handled);
    EXPECT_EQ(Get(cell), c.want);
    EXPECT_EQ((g_FrontEnd->m_flags & kUIFlag_DialogClosing) != 0, c.handled);
  }
}

TEST_F(ScriptHostTextServices, DialogTextsAndRefusals)
{
  Script_SetVm(&m.vm);
  // A leading "!" marks the rest of the text as a key to look up.
  const uint32_t request = Words({1, Text("!STR_ASK"), 0, 0, 0});
  EXPECT_EQ(Call(336, request), 0) << "no front end";
  MakeFrontEnd();
  EXPECT_EQ(Call(336, request), 0) << "the menu is closed";
  g_FrontEnd->m_flags = kUIFlag_MenuShown;
  ASSERT_EQ(Call(336, request), 1);
  std::vector<char16_t> shown(kFrontEndTextUnits);
  // The dialog keeps a function that produces the text, not the text itself, so the test has to
  // call it to see what would be shown.
  g_FrontEnd->m_dialogText(shown.data(), *g_FrontEnd, 0);
  EXPECT_EQ(std::u16string(shown.data()), u"Wirklich?");
  EXPECT_TRUE(g_FrontEnd->m_dialogExec(*g_FrontEnd, 0, 0x10, 0)) << "no answer function: handled, nothing called";

  g_FrontEnd->m_flags = kUIFlag_MenuShown;
  ASSERT_EQ(Call(336, Words({1, Text("!STR_MISSING"), 0, 0, 0})), 1);
  g_FrontEnd->m_dialogText(shown.data(), *g_FrontEnd, 0);
  // The fallback shows the key without its "!".
  EXPECT_EQ(std::u16string(shown.data()), u"STR_MISSING") << "an unknown key shows itself";

  g_FrontEnd->m_flags = kUIFlag_MenuShown;
  // The menu is marked shown again just before, with no dialog open, so the calling thread is the
  // only reason left for the refusal.
  std::thread([&] { EXPECT_EQ(Call(336, request), 0) << "off the main thread"; }).join();
}

TEST_F(ScriptHostTextServices, StaleDialogCallsNothingAfterAReset)
{
  Script_SetVm(&m.vm);
  MakeFrontEnd();
  g_FrontEnd->m_flags = kUIFlag_MenuShown;
  const uint32_t cell = Cell(0);
  const uint32_t first = StoreArgument(m, m.code, cell, 1);
  ASSERT_EQ(Call(336, Words({1, Text("Go?"), first, 0, 5})), 1);
  // The dialog belongs to the generation in which it was asked. Once the number has moved on, the
  // function address it holds may belong to scripts that are gone.
  m.vm.generation.fetch_add(1); // what a reset of the scripts does first
  EXPECT_TRUE(g_FrontEnd->m_dialogExec(*g_FrontEnd, 0, 0x10, 0));
  EXPECT_EQ(Get(cell), 0u) << "the stale answer called nothing";
  EXPECT_TRUE(g_FrontEnd->m_flags & kUIFlag_DialogClosing) << "the dialog still closes";
}

} // namespace

namespace
{

struct SMenuSpy
{
  bool open = false;
  int left = 0;
};
// Has to be reachable without a capture, because the menu operations below are plain function
// pointers.
SMenuSpy s_menu;

TEST_F(ScriptHostTextServices, ClosingAScriptMenuCallsBackThroughTheVmRecord)
{
  SFrontEndMenuOps ops;
  ops.create = [](CZorvaneFrontEnd&, CZorvaneTextSystem*) -> void* { return &s_menu; };
  ops.isScriptMenu = [](void*) { return s_menu.open; };
  ops.leaveScriptMenu = [](void*, int32_t) { s_menu.open = false, ++s_menu.left; };
  // Installed before MakeFrontEnd, so that a front end built here gets the spy for its menu and
  // not a real one.
  FrontEnd_SetMenuOps(&ops);
  SFrontEndScriptVM record;
  Script_FillFrontEndRecord(record, &m.vm);
  FrontEnd_SetScriptVM(&record);
  EXPECT_EQ(Call(333, 0), 0) << "no front end";
  MakeFrontEnd();
  const uint32_t cell = Cell(0);
  struct Case
  {
    bool reset;
    uint64_t want;
  };
  // The script function adds 1 to its argument, so the user value 42 arrives as 43. After a reset
  // the cell keeps its 0.
  for (const Case& c : {Case{false, 43}, Case{true, 0}})
  {
    SCOPED_TRACE(c.reset);
    VMView_PutU64(&m.vm.cpu, cell, 0);
    s_menu = {true, 0};
    g_FrontEnd->m_menu = &s_menu;
    g_FrontEnd->m_scriptMenuCallback = StoreArgument(m, m.code, cell, 1);
    g_FrontEnd->m_scriptMenuUser = 42;
    // Records the generation the callback belongs to. The reset below comes after this line, so
    // the two numbers then differ.
    g_FrontEnd->m_scriptMenuGeneration = m.vm.generation.load();
    if (c.reset)
      m.vm.generation.fetch_add(1);
    // The menu is left in both cases; a stale generation suppresses only the script's callback.
    EXPECT_EQ(Call(333, 0), 1);
    EXPECT_EQ(s_menu.left, 1);
    EXPECT_EQ(Get(cell), c.want);
  }
  // The spy is not a real menu, so it is detached before TearDown destroys the front end. The
  // record is local, so its pointer is withdrawn as well.
  g_FrontEnd->m_menu = nullptr;
  FrontEnd_SetScriptVM(nullptr);
  FrontEnd_SetMenuOps(nullptr);
}

TEST_F(ScriptHostTextServices, TheVmRecordGivesTheMenuMemorySettingsAndLocks)
{
  SFrontEndScriptVM record;
  Script_FillFrontEndRecord(record, &m.vm);
  uint32_t size = 0;
  EXPECT_EQ(record.memory(record.vm, &size), m.vm.memory.base);
  EXPECT_EQ(size, m.vm.memSize);
  m.vm.settings.clear();
  m.vm.settings.push_back(SVMSetting{"Speed", "Group - Speed", kVMSetting_Integer, 0, 0, 2, 2, 0, 9, 1});
  // An action has no value of its own, so the default and minimum fields carry its function and
  // argument. The menu side gets them through the same two fields.
  m.vm.settings.push_back(SVMSetting{"Go", "Group - Go", kVMSetting_NoValue, 0, 0, 0, 0x4000, 7, 0, 0});
  EXPECT_EQ(record.settingCount(record.vm), 2u);
  SFrontEndVMSetting s;
  ASSERT_TRUE(record.getSetting(record.vm, 1, &s));
  EXPECT_EQ(s.name, "Go");
  EXPECT_EQ(s.displayName, "Group - Go");
  EXPECT_EQ(s.kind, kVMSetting_NoValue);
  EXPECT_EQ(s.defaultValue, 0x4000); // an action's function
  EXPECT_EQ(s.minimum, 7);           // and its argument
  // There are two settings, so index 2 is the first one out of range.
  EXPECT_FALSE(record.getSetting(record.vm, 2, &s));
  // A new value marks the digest stale, so the next hash covers it.
  const uint64_t before = VM_GetSettingsHash(&m.vm);
  EXPECT_EQ(m.vm.settingsDirty, 0);
  EXPECT_TRUE(record.setSettingValue(record.vm, 0, 8));
  EXPECT_FALSE(record.setSettingValue(record.vm, 5, 8));
  // Of the two writes only the one to index 0 succeeded; index 5 is refused.
  EXPECT_EQ(m.vm.settingsDirty, 1);
  EXPECT_NE(VM_GetSettingsHash(&m.vm), before);
  // Puts each setting back to its default: the first was set to 8 and returns to 2.
  record.resetSettings(record.vm);
  EXPECT_EQ(m.vm.settings[0].value, 2);
  // The locks are the VM's own, taken and left one level at a time.
  record.settingsLock(record.vm, true);
  // Taken twice by the same thread: the lock counts levels, and each release takes off one.
  record.settingsLock(record.vm, true);
  EXPECT_EQ(m.vm.settingsLock.HeldDepth(), 2u);
  record.settingsLock(record.vm, false);
  record.settingsLock(record.vm, false);
  EXPECT_EQ(m.vm.settingsLock.HeldDepth(), 0u);
  record.runLock(record.vm, true);
  EXPECT_EQ(m.vm.runLock.HeldDepth(), 1u);
  record.runLock(record.vm, false);
  EXPECT_EQ(m.vm.runLock.HeldDepth(), 0u);
  m.vm.settings.clear();
}

// The real menu behind the front end: the script's items become its rows, leaving calls the
// close function with the user value, and what cannot be shown is refused with nothing changed.
TEST_F(ScriptHostTextServices, AScriptMenuShowsTheScriptsItemsAndCallsBackOnLeaving)
{
  // Must come before MakeFrontEnd, since the front end gets its menu through these operations.
  Menu_InstallFrontEndOps();
  SFrontEndScriptVM record;
  Script_FillFrontEndRecord(record, &m.vm);
  FrontEnd_SetScriptVM(&record);
  const uint32_t cell = Cell(0);
  const uint32_t onClose = StoreArgument(m, m.code, cell, 1);
  // Builds one item of 15 words, 60 bytes, as a script would write it. Word 0 is the address of
  // the name; words not set here stay 0.
  auto item = [&](const char* name, int32_t kind, uint32_t value) {
    std::array<uint32_t, 15> words{};
    words[0] = Text(name);
    words[2] = uint32_t(kind);
    words[3] = 1; // an integer value
    words[4] = value;
    words[6] = 9; // its maximum
    words[7] = 1; // its step
    return words;
  };
  // The items lie one after the other without gaps: two make 30 words.
  std::vector<uint32_t> items;
  for (const auto& words : {item("Fire", 0, 0), item("Level", 1, 3)})
    items.insert(items.end(), words.begin(), words.end());
  const uint32_t array = Words(items);
  // The request is {items, count, close function, user value}.
  auto open = [&](uint32_t at, int32_t count) {
    return Call(332, Words({at, uint32_t(count), onClose, 42}));
  };
  EXPECT_EQ(open(array, 2), 0) << "no front end";

  MakeFrontEnd();
  ASSERT_NE(g_FrontEnd->m_menu, nullptr);
  auto& menu = *static_cast<CZorvaneMenu*>(g_FrontEnd->m_menu);
  const SFrontEndMenuOps& ops = FrontEnd_GetMenuOps();
  struct Refusal
  {
    const char* why;
    uint32_t at;
    int32_t count;
  };
  // Exactly one item of 60 bytes fits here. With a count of 2 the first is readable and the second
  // is not, and the whole request must fail.
  const uint32_t lastItem = m.vm.memSize - 60;
  // An item at 0xFFFFFFF0 would end at 0x10000002C, which wraps to 0x2C in 32 bits. A check on the
  // wrapped end would accept it.
  for (const Refusal& r : {Refusal{"no items", array, 0}, Refusal{"a negative count", array, -1},
                           Refusal{"more than 255", array, 256}, Refusal{"the second item past the end", lastItem, 2},
                           Refusal{"an array past the end", 0xFFFFFFF0u, 1}})
  {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(open(r.at, r.count), 0);
    EXPECT_FALSE(FrontEnd_IsMenuShown(*g_FrontEnd));
    EXPECT_FALSE(ops.isScriptMenu(&menu));
  }
  FrontEnd_SetScriptVM(nullptr);
  EXPECT_EQ(open(array, 2), 0) << "the menu reads another VM's memory";
  FrontEnd_SetScriptVM(&record);

  // Opened from a closed menu: shown, the first item selected, the rows the script's.
  ASSERT_EQ(open(array, 2), 1);
  EXPECT_TRUE(FrontEnd_IsMenuShown(*g_FrontEnd));
  // Remembers that the menu was closed before, which decides whether leaving the script's items
  // closes the whole menu.
  EXPECT_EQ(g_FrontEnd->m_shownBeforeScriptMenu, 0);
  EXPECT_TRUE(ops.isScriptMenu(&menu));
  // The rows may move the node store, so the directory is looked up again each time.
  auto rows = [&] { return menu.nodes.at(size_t(menu.userScriptNode)).children; };
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(menu.currentNode, int32_t(rows()[0]));
  for (size_t i = 0; i < 2; ++i)
  {
    const SMenuNode& row = menu.nodes.at(size_t(rows()[i]));
    EXPECT_EQ(std::u16string(row.text ? row.text : u""), i == 0 ? u"Fire" : u"Level");
  }
  // The refused request asks for one row, so the two rows counted next show that the first menu
  // was left alone.
  EXPECT_EQ(open(array, 1), 0) << "a script menu is already shown";
  EXPECT_EQ(rows().size(), 2u);

  // Leaving it calls back with the user value and closes the menu the script opened.
  EXPECT_EQ(Call(333, 0), 1);
  EXPECT_EQ(Get(cell), 43u);
  EXPECT_FALSE(ops.isScriptMenu(&menu));
  EXPECT_TRUE(g_FrontEnd->m_flags & kUIFlag_MenuClosing);

  // Opened over a shown menu it stays shown; after a reset of the scripts nothing is called.
  g_FrontEnd->m_flags &= ~kUIFlag_MenuClosing;
  // The cell still holds 43 from the first callback; without the zero, the check after the reset
  // would fail.
  VMView_PutU64(&m.vm.cpu, cell, 0);
  ASSERT_EQ(open(array, 1), 1);
  // No frame runs in this test to finish the close, so the closing flag was taken off by hand, and
  // the menu counts as already shown.
  EXPECT_EQ(g_FrontEnd->m_shownBeforeScriptMenu, 1);
  EXPECT_EQ(rows().size(), 1u);
  m.vm.generation.fetch_add(1);
  EXPECT_EQ(Call(333, 0), 1);
  EXPECT_EQ(Get(cell), 0u) << "the callback belongs to the scripts before the reset";
  // The menu was open before the script's items came, so leaving them returns to it instead of
  // closing it.
  EXPECT_FALSE(g_FrontEnd->m_flags & kUIFlag_MenuClosing);

  // The largest menu: 255 items (nameless actions here).
  const std::vector<uint8_t> blank(255 * 60, 0);
  // 255 items of 60 bytes, 15,300 zero bytes in all. Their name address is 0, which is accepted.
  EXPECT_EQ(open(Put(blank.data(), blank.size()), 255), 1);
  EXPECT_EQ(rows().size(), 255u);
  EXPECT_EQ(Call(333, 0), 1);

  // The front end goes first, while the menu operations and the local record it was built with are
  // still installed.
  g_FrontEnd.reset();
  FrontEnd_SetScriptVM(nullptr);
  FrontEnd_SetMenuOps(nullptr);
}

} // namespace

namespace
{

// The dialog and script-menu services on the real front end, drawn every frame through the
// recording video plug-in and answered by keys through the front end's own input path.
class ScriptHostOnTheFrontEnd : public ScriptHostTextServices
{
protected:
  // The shipped strings and their font, so the dialog and the rows are drawn as the program does.
  static void SetUpTestSuite()
  {
    // The process number keeps test processes that run at the same time out of each other's
    // directory.
    s_dir = std::filesystem::temp_directory_path() / ("zorv_script_frontend_" + std::to_string(getpid()));
    std::filesystem::create_directories(s_dir / "Strings");
    std::filesystem::copy_file(ZORV_TEST_STRINGS_FILE, s_dir / "Strings" / "strings_en.txt",
                               std::filesystem::copy_options::overwrite_existing);
    // Loaded once and shared by the tests of the suite, as the fixture only reads from it.
    s_fonts = std::make_unique<CZorvaneTextSystem>(Utf_ToUtf16(s_dir.string() + "/"), u"Strings/strings_en.txt", u"",
                                                   STextSysEnv{});
  }
  static void TearDownTestSuite()
  {
    // Released before the directory its files came from is removed.
    s_fonts.reset();
    std::filesystem::remove_all(s_dir);
  }
  void SetUp() override
  {
    ScriptHostTextServices::SetUp();
    m_plugin = TestPlugin_Load(kFakeVideoPluginName, FakeHost_GetApi());
    ASSERT_TRUE(m_plugin->IsLoaded()) << m_plugin->error;
    m_control = TestPlugin_GetExtension<SFakeVideoControl>(*m_plugin, kFakeVideoControlName);
    ASSERT_NE(m_control, nullptr);
    // Static, like the clock, because the hooks are functions without captures and cannot reach
    // the fixture.
    s_video = &m_plugin->record;
    SFrontEndHostHooks hooks;
    hooks.getVideo = [] { return s_video; };
    // Time comes from s_now, which only Step advances, so animations do not depend on how fast the
    // test runs.
    hooks.now = [] { return s_now; };
    FrontEnd_SetHostHooks(hooks);
    Menu_InstallFrontEndOps();
    Script_FillFrontEndRecord(m_record, &m.vm);
    FrontEnd_SetScriptVM(&m_record);
    Script_SetVm(&m.vm);
    // Without a font the texts would not be drawn, and the comparisons of draw counts would prove
    // nothing.
    ASSERT_TRUE(s_fonts->m_fontData);
    g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(s_fonts.get());
    // Creates textures through the video plug-in, so the hooks that provide it have to be in place
    // by now.
    FrontEnd_CreateTextures(*g_FrontEnd);
  }
  void TearDown() override
  {
    // SetUp can stop at a failed assertion before the front end exists. When there is one, its
    // textures are released while the plug-in is still loaded.
    if (g_FrontEnd)
      FrontEnd_ReleaseTextures(*g_FrontEnd);
    g_FrontEnd.reset();
    FrontEnd_SetScriptVM(nullptr);
    FrontEnd_SetMenuOps(nullptr);
    FrontEnd_SetHostHooks({});
    if (m_control != nullptr)
    {
      // Counted after the front end is gone and before the plug-in is unloaded, because m_control
      // is an interface of that plug-in.
      EXPECT_EQ(m_control->GetLiveTextureCount(), 0) << "textures left behind";
    }
    s_video = nullptr;
    m_plugin.reset();
    ScriptHostTextServices::TearDown();
  }
  // One step of the program's main loop: the keys held (virtual-key codes), then a drawn frame.
  void Step(std::initializer_list<uint8_t> keys = {})
  {
    std::array<uint8_t, 256> keyboard{};
    // 0x80 is the high bit of a key's state byte, which marks the key as held.
    for (uint8_t key : keys)
      keyboard[key] = 0x80;
    s_now += 16.0;
    // Kept equal to the clock's advance, so code that uses the frame delta and code that uses the
    // absolute time agree.
    g_FrontEnd->m_frameDelta = 16.0;
    // Input is gathered before the frame, so a key acts on the frame of the same step.
    FrontEnd_GatherMenuInput(*g_FrontEnd, keyboard.data(), nullptr, nullptr, nullptr);
    FrontEnd_Frame(*g_FrontEnd, s_video, s_fonts.get(), s_now);
  }
  // A key pressed for one step and let go for the next; then frames until `done` or 2 s.
  void Press(uint8_t key, const std::function<bool()>& done)
  {
    Step({key});
    Step();
    // 125 steps of 16 ms are 2000 ms of the test's clock. Running out is not reported here, so
    // callers check the result themselves.
    for (int i = 0; i < 125 && !done(); ++i)
      Step();
  }
  uint32_t Draws() const
  {
    uint32_t n = 0;
    // Counts the calls recorded since the last ClearCalls. 16 is the length of the prefix, so each
    // kind of draw call counts. Callers clear the list and run one step to get the draws of a
    // single frame.
    for (uint32_t i = 0; i < m_control->GetCallCount(); ++i)
      n += std::strncmp(m_control->GetCall(i), "VideoPlugin_Draw", 16) == 0;
    return n;
  }

  static inline std::filesystem::path s_dir;
  static inline std::unique_ptr<CZorvaneTextSystem> s_fonts;
  static inline const SZorvanePluginRecord* s_video = nullptr;
  // Not set back between tests, so the time never runs backwards.
  static inline double s_now = 1000.0;
  std::unique_ptr<STestPlugin> m_plugin;
  const SFakeVideoControl* m_control = nullptr;
  // A member and not a local of SetUp, because the front end is given its address and uses it
  // until TearDown withdraws it.
  SFrontEndScriptVM m_record;
};

constexpr uint8_t kVkBack = 0x08, kVkEnter = 0x0D, kVkEscape = 0x1B;

// Which script function each key's answer reaches: kind 0 asks accept-or-cancel and calls the
// second function for a cancel; kind 1 has one answer, whatever key gives it. A reset of the
// scripts between the question and the answer calls nothing, and the dialog still closes.
TEST_F(ScriptHostOnTheFrontEnd, DialogAnswersTravelFromKeysToTheirFunctions)
{
  const uint32_t cell = Cell(0);
  const uint32_t first = StoreArgument(m, m.code, cell, 1), second = StoreArgument(m, m.code + 32, cell, 2);
  struct SCase
  {
    const char* what;
    int32_t kind;
    uint8_t key;
    bool reset;
    uint64_t want;
  };
  // The user value is 100, so 101 means the first function ran and 102 the second.
  const SCase cases[] = {
      {"accept", 0, kVkEnter, false, 101},     {"cancel with escape", 0, kVkEscape, false, 102},
      {"cancel with back", 0, kVkBack, false, 102}, {"one answer, enter", 1, kVkEnter, false, 101},
      {"one answer, escape", 1, kVkEscape, false, 101}, {"after a reset", 0, kVkEnter, true, 0},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    FrontEnd_OpenMenu(*g_FrontEnd);
    // 30 steps are 480 ms, time for the opening to settle, so that the draw count taken next is
    // that of a steady menu.
    for (int i = 0; i < 30; ++i)
      Step();
    VMView_PutU64(&m.vm.cpu, cell, 0);
    m_control->ClearCalls();
    Step();
    const uint32_t menuDraws = Draws();
    ASSERT_EQ(Call(336, Words({uint32_t(c.kind), Text("Sure?"), first, second, 100})), 1);
    for (int i = 0; i < 20; ++i)
      Step();
    m_control->ClearCalls();
    Step();
    EXPECT_GT(Draws(), menuDraws) << "the dialog is drawn over the menu";
    // The reset comes while the dialog is already on screen, between the question and the key.
    if (c.reset)
      m.vm.generation.fetch_add(1);
    Press(c.key, [] { return !(g_FrontEnd->m_flags & kUIFlag_DialogOpen); });
    EXPECT_EQ(Get(cell), c.want);
    EXPECT_FALSE(g_FrontEnd->m_flags & kUIFlag_DialogOpen) << "the dialog closed";
    // The key answered the dialog only; the same press must not also close the menu beneath it.
    EXPECT_TRUE(FrontEnd_IsMenuShown(*g_FrontEnd));
    FrontEnd_CloseMenuAtOnce(*g_FrontEnd);
    Step(); // the close ends with the next frame
  }
}

// A script menu opened over the game: its rows are drawn, the user backs out of it with a key,
// and its close callback gets the user value; after a reset of the scripts the same back-out
// closes it and calls nothing.
TEST_F(ScriptHostOnTheFrontEnd, AScriptMenuOpensDrawsAndCallsBackWhenTheUserLeavesIt)
{
  const uint32_t cell = Cell(0);
  const uint32_t onClose = StoreArgument(m, m.code, cell, 1);
  // Only the name is set. The other fourteen words stay 0, which is enough for a row.
  std::array<uint32_t, 15> row{};
  row[0] = Text("Fire");
  const uint32_t items = Words(std::vector<uint32_t>(row.begin(), row.end()));
  const SFrontEndMenuOps& ops = FrontEnd_GetMenuOps();
  // Only the main thread opens or closes one, and only with a request.
  std::thread([&] {
    EXPECT_EQ(Call(332, Words({items, 1, onClose, 42})), 0) << "off the main thread";
    EXPECT_EQ(Call(333, 0), 0) << "off the main thread";
  }).join();
  // The address of the request is 0. This call and the two from the other thread must leave the
  // menu closed, as checked next.
  EXPECT_EQ(Call(332, 0), 0) << "no request";
  EXPECT_FALSE(ops.isScriptMenu(g_FrontEnd->m_menu));
  EXPECT_FALSE(FrontEnd_IsMenuShown(*g_FrontEnd));
  for (const bool reset : {false, true})
  {
    SCOPED_TRACE(reset ? "after a reset" : "live");
    VMView_PutU64(&m.vm.cpu, cell, 0);
    // One step before counting, so that the baseline frame is drawn with the menu closed, also on
    // the second pass.
    Step();
    m_control->ClearCalls();
    Step();
    const uint32_t gameDraws = Draws();
    ASSERT_EQ(Call(332, Words({items, 1, onClose, 42})), 1);
    for (int i = 0; i < 30; ++i)
      Step();
    m_control->ClearCalls();
    Step();
    EXPECT_GT(Draws(), gameDraws) << "the menu is drawn";
    EXPECT_TRUE(ops.isScriptMenu(g_FrontEnd->m_menu));
    if (reset)
      m.vm.generation.fetch_add(1);
    // Waits for the script menu to end, not for the whole menu, which takes further frames to
    // close.
    Press(kVkBack, [&] { return !ops.isScriptMenu(g_FrontEnd->m_menu); });
    EXPECT_FALSE(ops.isScriptMenu(g_FrontEnd->m_menu)) << "the back-out ended the script menu";
    EXPECT_EQ(Get(cell), reset ? 0u : 43u);
    // Gives the menu up to 480 ms to close by itself. The forced close after it makes sure that
    // the next pass starts from a closed menu.
    for (int i = 0; i < 30 && FrontEnd_IsMenuShown(*g_FrontEnd); ++i)
      Step();
    FrontEnd_CloseMenuAtOnce(*g_FrontEnd);
    Step();
  }
}

// Formatted texts as a dialog shows them: the formatter's output handed to 336 and drawn. A
// refused format leaves an empty text, and an empty dialog draws nothing over the menu; the
// widest field comes to the dialog cut at what it holds.
TEST_F(ScriptHostOnTheFrontEnd, FormattedTextsShowInADialog)
{
  struct SCase
  {
    const char* format;
    std::vector<uint8_t> args;
    std::string shown;
  };
  // In the second case the arguments are 12 bytes, an 8-byte double with the 4-byte integer
  // straight after it. In the last, 4096 characters are cut to what the dialog's buffer holds
  // beside its terminator, so just zeros are left and the 7 at the end is lost.
  const SCase cases[] = {
      {"%d apples", Bytes({3}), "3 apples"},
      {"%5.2f|%08X", [] { auto b = Double(3.14159); auto c = Bytes({255}); b.insert(b.end(), c.begin(), c.end()); return b; }(),
       " 3.14|000000FF"},
      {"%-5d", Bytes({3}), ""},
      {"%b", Bytes({1}), ""},
      {"%04096d", Bytes({7}), std::string(kFrontEndTextUnits - 1, '0')},
  };
  // One block serves all cases. A refused format must empty it, or the dialog would show the text
  // of the case before.
  const uint32_t out = Put(std::vector<char>(8192, '#').data(), 8192);
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.format);
    FrontEnd_OpenMenu(*g_FrontEnd);
    for (int i = 0; i < 30; ++i)
      Step();
    m_control->ClearCalls();
    Step();
    const uint32_t menuDraws = Draws();
    std::vector<uint8_t> bytes = c.args;
    Call(338, out, Text(c.format), Words({Put(bytes.data(), bytes.size())}));
    // Kind 1 without answer functions: the dialog only shows the text and goes away on any answer.
    ASSERT_EQ(Call(336, Words({1, out, 0, 0, 0})), 1);
    for (int i = 0; i < 20; ++i)
      Step();
    std::vector<char16_t> text(kFrontEndTextUnits);
    g_FrontEnd->m_dialogText(text.data(), *g_FrontEnd, 0);
    const std::u16string shown(text.data());
    EXPECT_EQ(shown.size(), c.shown.size());
    // The lengths were compared in full above; the first 16 characters are enough for the content
    // and keep a failure message short.
    EXPECT_EQ(shown.substr(0, 16), Utf_ToUtf16(c.shown.substr(0, 16)));
    m_control->ClearCalls();
    Step();
    // Holds in both directions: a text must add draws to the menu's own, and an empty one must
    // not.
    EXPECT_EQ(Draws() > menuDraws, !c.shown.empty());
    // An empty dialog is open all the same and has to be answered before the next case can ask.
    Press(kVkEnter, [] { return !(g_FrontEnd->m_flags & kUIFlag_DialogOpen); });
    EXPECT_FALSE(g_FrontEnd->m_flags & kUIFlag_DialogOpen);
    FrontEnd_CloseMenuAtOnce(*g_FrontEnd);
    Step();
  }
}

} // namespace
