// The update check's reading of the build-information reply.
#include "host/menu/menu_build_info.h"

#include <gtest/gtest.h>

#include <string>

TEST(BuildInfo, RepliesGiveTheirVersionOrNoResult)
{
  struct SCase
  {
    const char* text;
    const char* version; // null: no result
  };
  const SCase cases[] = {
    {"BUILD_INFO 1\nVERSION 2.0.1\n", "2.0.1"},
    {"BUILD_INFO\t1\r\nVERSION \"2.0 beta\"\r\n", "2.0 beta"},
    {"  BUILD_INFO 01 VERSION x", "x"},
    // A later VERSION replaces the first; other keys skip the rest of their line.
    {"BUILD_INFO 1\nVERSION 1\nVERSION 2\n", "2"},
    {"BUILD_INFO 1\nWinARM64 VERSION 9\nVERSION 3\n", "3"},
    {"BUILD_INFO 1\nOTHER VERSION 9\n", nullptr},
    {"BUILD_INFO 1\nVERSION 123456789012345678\n", "123456789012345"},
    {"BUILD_INFO 1\nVERSION \"unterminated", "unterminated"},
    {"BUILD_INFO 2\nVERSION 1\n", nullptr},
    {"BUILD_INFO one\nVERSION 1\n", nullptr},
    {"BUILD_INFO\nVERSION 1\n", nullptr},
    {"build_info 1\nVERSION 1\n", nullptr},
    {"BUILD_INFO 1\nVERSION\n", nullptr},
    {"BUILD_INFO 1\nVERSION \"\"\n", nullptr},
    {"", nullptr},
  };
  for (const SCase& c : cases)
  {
    std::string version = "stale";
    EXPECT_EQ(Update_ParseBuildInfo(c.text, version), c.version != nullptr) << c.text;
    EXPECT_EQ(version, c.version ? c.version : "") << c.text;
  }
}

TEST(BuildInfo, ResultComparesTheFirstFifteenCharacters)
{
  struct SCase
  {
    std::string body;
    const char* own;
    EUpdateResult result;
  };
  const std::string head = "BUILD_INFO 1\nVERSION 1.2.3\n";
  const SCase cases[] = {
    {head, "1.2.3", EUpdateResult::kUpToDate},
    {head, "1.2.4", EUpdateResult::kAvailable},
    {"BUILD_INFO 1\nVERSION 0.9\n", "1.2.3", EUpdateResult::kAvailable}, // older is offered too
    {"BUILD_INFO 1\nVERSION 123456789012345-a\n", "123456789012345-b", EUpdateResult::kUpToDate},
    {"BUILD_INFO 2\nVERSION 1.2.3\n", "1.2.3", EUpdateResult::kNoResult},
    // Exactly the longest reply is read; one byte more is refused.
    {head + std::string(kBuildInfoMaxBytes - head.size(), ' '), "1.2.3", EUpdateResult::kUpToDate},
    {head + std::string(kBuildInfoMaxBytes + 1 - head.size(), ' '), "1.2.3", EUpdateResult::kNoResult},
    // A zero ends the text: what follows it is never read.
    {std::string("BUILD_INFO 1\0VERSION 1.2.3\n", 27), "1.2.3", EUpdateResult::kNoResult},
    {"", "1.2.3", EUpdateResult::kNoResult},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(int(Update_ResultOf(c.body.data(), c.body.size(), c.own)), int(c.result)) << c.body.substr(0, 40);
  EXPECT_EQ(int(Update_ResultOf(nullptr, 4, "1")), int(EUpdateResult::kNoResult));
}
