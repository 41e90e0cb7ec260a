// The file layer's hooks on a real folder: what the in-memory files of the other tests stand for.
#include "host/discs/disc_parse.h"
#include "host/discs/tests/disc_test_files.h"
#include "host/files/tests/test_support.h"

#include <gtest/gtest.h>

namespace
{

const char kSheet[] = "FILE \"%s\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";

// Fills the name into the sheet. snprintf cuts the text at 255 characters, so names have to stay
// short.
std::string SheetNaming(const std::string& name)
{
  char text[256];
  std::snprintf(text, sizeof text, kSheet, name.c_str());
  return text;
}

// Parses without passing hooks, so the reader's default file access works on real folders and
// links. Each round rewrites the same sheet with another name. A link may be followed as long as
// its target lies in the sheet's folder, and asking for it in another case must not get round that
// rule.
TEST(DiscFiles, FileLayerOpensAndConfines)
{
  CScratchDir outside;
  outside.Write("secret.bin", std::vector<uint8_t>(2352, 7));
  CScratchDir dir;
  dir.Write("disc/Track.bin", std::vector<uint8_t>(2 * 2352, 1));
  std::filesystem::create_symlink(outside.Path() / "secret.bin", dir.Path() / "disc/link.bin");
  std::filesystem::create_symlink(dir.Path() / "disc/Track.bin", dir.Path() / "disc/inner.bin");
  struct Case
  {
    const char* name;
    std::string fileName;
    bool ok;
  };
  const Case kCases[] = {
      {"name as written", "Track.bin", true},
      {"name in another case", "TRACK.BIN", true},
      {"link inside the folder", "inner.bin", true},
      {"link out of the folder", "link.bin", false},
      {"link out of the folder in another case", "LINK.BIN", false},
      {"climbing out", "../../" + outside.Path().filename().string() + "/secret.bin", false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    dir.Write("disc/disc.cue", SheetNaming(c.fileName));
    CLogCapture log;
    SCdImageDesc desc;
    EXPECT_EQ(Disc_ParseCue(desc, dir.Folder() + u"disc/disc.cue"), c.ok) << log.Text();
    if (c.ok)
    {
      ASSERT_EQ(desc.tracks.size(), 1u);
      // Track.bin holds 2 * 2352 bytes, hence two sectors, whether it is reached directly or
      // through inner.bin.
      EXPECT_EQ(desc.tracks[0].length, 2);
    }
  }
}

} // namespace
