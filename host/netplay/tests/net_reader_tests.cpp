// Framing: packets assembled from a stream that delivers bytes in any split.
#include "host/netplay/net_reader.h"

#include <gtest/gtest.h>

#include <deque>

namespace {
// Checks that CNetPacketReader cuts a byte stream into the right packets however the bytes arrive.
// Each test queues raw bytes in an SStream with Push and hands the reader Receive as its callback
// and the stream as its context, so the test decides which bytes are there and how many one call
// gives. The time given to Read is a plain number, which lets the timeout be tested without
// waiting.
struct SStream
{
  std::deque<uint8_t> bytes;
  size_t chunk = 1 << 20; ///< most bytes one receive gives
};

// Hands over the smallest of what was asked, what is queued and chunk: with 15 bytes queued and a
// chunk of 1, a request for 4 gets 1. An empty stream gives 0, which the reader has to take as
// nothing yet; the "nothing" case expects Idle for it.
int32_t Receive(void* context, void* buffer, uint32_t size)
{
  auto* s = static_cast<SStream*>(context);
  const size_t n = std::min({size_t{size}, s->bytes.size(), s->chunk});
  std::copy_n(s->bytes.begin(), n, static_cast<uint8_t*>(buffer));
  s->bytes.erase(s->bytes.begin(), s->bytes.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int32_t>(n);
}

void Push(SStream& s, const std::vector<uint8_t>& bytes)
{
  s.bytes.insert(s.bytes.end(), bytes.begin(), bytes.end());
}

TEST(NetReader, FramingCases)
{
  struct SCase
  {
    const char* name;
    std::vector<uint8_t> bytes;
    ENetReadResult result;
    // Type and payload are compared only for a Packet result; in the other rows they have no
    // effect.
    uint8_t type;
    size_t payload;
  };
  // A header is 0x6D, the type and a two-byte length, low byte first. Length 0 makes type 12
  // complete, but for type 21 it means that a four-byte size follows: 2, 0, 0, 0 announces the two
  // bytes 9, 9. The refused size 0xFC, 0xFF is 65532. The first row's trailing 0x6D belongs to the
  // next packet and must not be counted.
  const SCase cases[] = {
      {"empty type 12 is whole after its header", {0x6D, 12, 0, 0, 0x6D}, ENetReadResult::Packet, 12, 0},
      {"type 20 with length 3 reads 3 bytes", {0x6D, 20, 3, 0, 1, 2, 3}, ENetReadResult::Packet, 20, 3},
      {"type 21 with length 0 reads a size", {0x6D, 21, 0, 0, 2, 0, 0, 0, 9, 9}, ENetReadResult::Packet, 21, 2},
      {"bad magic", {0x6E, 1, 0, 0}, ENetReadResult::Bad, 1, 0},
      {"type 21 size beyond a payload", {0x6D, 21, 0, 0, 0xFC, 0xFF, 0, 0}, ENetReadResult::Bad, 21, 0},
      {"state image header without an image limit", {0x6D, 19, 0, 0, 16, 0, 0, 0}, ENetReadResult::ImageTooBig, 19, 0},
      {"half a header", {0x6D, 9}, ENetReadResult::Partial, 0, 0},
      {"header without its payload", {0x6D, 9, 4, 0, 'a'}, ENetReadResult::Partial, 9, 0},
      {"nothing", {}, ENetReadResult::Idle, 0, 0},
  };
  for (const SCase& c : cases)
  {
    SStream s;
    Push(s, c.bytes);
    CNetPacketReader reader;
    const ENetReadResult r = reader.Read(Receive, &s, 0.0);
    EXPECT_EQ(r, c.result) << c.name;
    if (r == ENetReadResult::Packet)
    {
      EXPECT_EQ(reader.Type(), c.type) << c.name;
      EXPECT_EQ(reader.PayloadSize(), c.payload) << c.name;
    }
  }
}

TEST(NetReader, PacketsSplitOneByteAtATimeArriveWholeAndInOrder)
{
  SStream s;
  s.chunk = 1;
  Push(s, {0x6D, 9, 2, 0, 'h', 'i', 0x6D, 12, 0, 0, 0x6D, 10, 1, 0, '!'});
  CNetPacketReader reader;
  std::vector<std::pair<uint8_t, std::string>> got;
  // The 15 bytes need several calls, with Partial results in between; the bound ends the test if
  // the reader stops making progress.
  for (int i = 0; i < 100 && got.size() < 3; ++i)
    if (reader.Read(Receive, &s, 0.0) == ENetReadResult::Packet)
      got.emplace_back(reader.Type(), std::string(reader.Payload(), reader.Payload() + reader.PayloadSize()));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(uint8_t(9), std::string("hi")));
  EXPECT_EQ(got[1], std::make_pair(uint8_t(12), std::string()));
  EXPECT_EQ(got[2], std::make_pair(uint8_t(10), std::string("!")));
  // Data and Size cover the last packet with its 4 header bytes, while Payload starts after them.
  EXPECT_EQ(std::vector<uint8_t>(reader.Data(), reader.Data() + reader.Size()),
            (std::vector<uint8_t>{0x6D, 10, 1, 0, '!'}));
}

TEST(NetReader, PartialPacketWaitsUntilTwentySecondsAfterItsHeader)
{
  SStream s;
  Push(s, {0x6D, 9, 4, 0, 'a'});
  CNetPacketReader reader;
  EXPECT_EQ(reader.Read(Receive, &s, 1000.0), ENetReadResult::Partial);
  Push(s, {'b'});
  // The byte that came in between does not restart the wait: the header was read at 1000, so the
  // limit stays at 21000.
  EXPECT_EQ(reader.Read(Receive, &s, 20999.0), ENetReadResult::Partial);
  // Both counts include the header: 4 + 2 bytes so far, of 4 + 4.
  EXPECT_EQ(reader.Have(), 6u);
  EXPECT_EQ(reader.Want(), 8u);
  EXPECT_EQ(reader.Read(Receive, &s, 21000.0), ENetReadResult::Timeout);

  // The rest arriving in time completes the packet.
  SStream late;
  Push(late, {0x6D, 9, 2, 0});
  CNetPacketReader second;
  EXPECT_EQ(second.Read(Receive, &late, 0.0), ENetReadResult::Partial);
  Push(late, {'o', 'k'});
  EXPECT_EQ(second.Read(Receive, &late, 19999.0), ENetReadResult::Packet);
}

// A state image between ordinary packets: in its own pieces whatever the split, the packet after
// it intact, and an announced size one over the limit refused before any byte is taken.
TEST(NetReader, StateImageArrivesInPiecesUpToItsLimit)
{
  struct SCase
  {
    const char* name;
    size_t chunk;
    size_t size;
    size_t limit;
    ENetReadResult first;
  };
  const SCase cases[] = {
      {"within, one receive", 1 << 20, 40000, 40000, ENetReadResult::ImageStart},
      {"within, 1000-byte receives", 1000, 40000, 50000, ENetReadResult::ImageStart},
      {"one byte at a time", 1, 300, 300, ENetReadResult::ImageStart},
      {"one over", 1 << 20, 40001, 40000, ENetReadResult::ImageTooBig},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    SStream s;
    s.chunk = c.chunk;
    std::vector<uint8_t> image(c.size);
    // The pattern repeats only after 256 bytes, so a lost, doubled or swapped piece changes the
    // image.
    for (size_t i = 0; i < image.size(); ++i)
      image[i] = static_cast<uint8_t>(i * 13 + 1);
    // Only the two low size bytes are filled in (40000 is 0x40, 0x9C), so a case's size must stay
    // below 65536.
    Push(s, {0x6D, 19, 0, 0, static_cast<uint8_t>(c.size), static_cast<uint8_t>(c.size >> 8), 0, 0});
    Push(s, image);
    Push(s, {0x6D, 9, 2, 0, 'o', 'k'});
    CNetPacketReader reader;
    reader.SetImageLimit(c.limit);
    ENetReadResult r = ENetReadResult::Partial;
    for (int i = 0; i < 100 && r == ENetReadResult::Partial; ++i)
      r = reader.Read(Receive, &s, 0.0);
    ASSERT_EQ(r, c.first);
    EXPECT_EQ(reader.ImageSize(), c.size);
    if (r == ENetReadResult::ImageTooBig)
      continue;
    int reads = 0;
    // After ImageStart, reads give Partial until the last image byte is in, then Packet; the count
    // only guards against an endless loop.
    while (r != ENetReadResult::Packet && reads++ < 100000)
    {
      r = reader.Read(Receive, &s, 0.0);
      ASSERT_TRUE(r == ENetReadResult::Partial || r == ENetReadResult::Packet);
      EXPECT_LE(reader.ImageReceived(), c.size);
    }
    ASSERT_EQ(reader.Type(), kNetPkt_StateImage);
    EXPECT_TRUE(reader.Image() == image);
    EXPECT_FALSE(reader.ReadingImage());
    do
      r = reader.Read(Receive, &s, 0.0);
    while (r == ENetReadResult::Partial);
    ASSERT_EQ(r, ENetReadResult::Packet);
    EXPECT_EQ(reader.Type(), 9);
    EXPECT_EQ(std::string(reader.Payload(), reader.Payload() + reader.PayloadSize()), "ok");
  }
}
} // namespace
