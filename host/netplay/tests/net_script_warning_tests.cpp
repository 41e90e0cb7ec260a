// The warning a session start or join shows when a loaded script module declared itself not
// deterministic.
#include "host/netplay/net_scripts_reset.h"

#include "host/plugins/host_notice.h"
#include "host/run/tests/fake_script_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Runs Net_WarnScriptDeterminism under chosen script flags and compares the notices it raises. The
// sink captures nothing and so appends to this file-level list, which is emptied before each case;
// the sink is removed at the end so that later tests do not write here.
std::vector<std::u16string> s_notices;

TEST(NetScriptWarning, ANonDeterministicModuleIsNamedBeforeASession)
{
  Host_SetNoticeSink([](const char16_t* text) { s_notices.emplace_back(text); });
  struct Case
  {
    const char* what;
    bool vm;
    uint64_t flags;
    bool warned;
  };
  // Bit 0 decides: 0x6 stays silent, 0x7 warns.
  const Case cases[] = {
      {"no script VM", false, 0x1, false},
      {"nothing declared", true, 0, false},
      {"not deterministic", true, 0x1, true},
      {"other flags only", true, 0x6, false},
      {"not deterministic among others", true, 0x7, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    s_notices.clear();
    WithScriptFlags(c.vm, c.flags, Net_WarnScriptDeterminism);
    if (c.warned)
      EXPECT_EQ(s_notices,
                std::vector<std::u16string>{u"***(color=[1.0,1.0,0.0])*STR_DETERMINISM_WARNING***(color=default)*"});
    else
      EXPECT_TRUE(s_notices.empty());
  }
  Host_SetNoticeSink(nullptr);
}

} // namespace
