// The fake machine object: a counter that frames advance, with state, picture and audio.
#include "testing/fake_machine/fake_machine_private.h"

#include "plugin_api/disc_image.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{

// Stores a field only when it fits and always advances, as every state writer does.
void WriteField(SMachineStateBuffer* s, const void* data, uint32_t size)
{
  // Testing the position first keeps the unsigned subtraction from wrapping once earlier fields
  // have run past the capacity.
  if (s->data != nullptr && s->position <= s->capacity && size <= s->capacity - s->position)
    std::memcpy(s->data + s->position, data, size);
  // The position moves even when nothing was stored, so a save into a null or short buffer still
  // ends at the size the state needs.
  s->position += size;
}

bool ReadField(SMachineStateBuffer* s, void* data, uint32_t size)
{
  // Unlike WriteField, a failed read moves nothing and leaves the destination as it was.
  if (s->data == nullptr || s->position > s->capacity || size > s->capacity - s->position)
    return false;
  std::memcpy(data, s->data + s->position, size);
  s->position += size;
  return true;
}

// A fixed line through the host's log, so tests can count what the machine loaded.
void Log(const char* line)
{
  if (g_fakeMachineHost != nullptr && g_fakeMachineHost->HostApi_LogPrintf != nullptr)
    g_fakeMachineHost->HostApi_LogPrintf(0, line);
}

// The first kNoisyPadBytes pad bytes are noise (a small padded state does not compress), the
// rest runs of 64 equal bytes (a large one does).
constexpr uint32_t kNoisyPadBytes = 1024;

uint8_t PadByte(uint32_t i, uint64_t counter)
{
  // Integer division makes the runs: bytes 1024 to 1087 all give 16 plus the counter, byte 1088
  // starts 17 plus the counter, and the cast keeps the low eight bits.
  if (i >= kNoisyPadBytes)
    return uint8_t(i / 64 + counter);
  // A full 32-bit finaliser: a weaker mix leaves patterns deflate can find.
  uint32_t x = uint32_t(counter) * 2654435761u + i * 0x9E3779B9u;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return uint8_t(x >> 24);
}

void WritePad(SMachineStateBuffer* s, uint64_t counter)
{
  // With no pad not even the length is written, so the state stays at its 36 fixed bytes; a pad of
  // n makes it 40 + n.
  const uint32_t pad = uint32_t(FakeMachine_StatePadSetting());
  if (pad == 0)
    return;
  WriteField(s, &pad, 4);
  // The pad is stored whole or not at all, but the position below advances either way, as in
  // WriteField.
  const bool fits = s->data != nullptr && s->position <= s->capacity && pad <= s->capacity - s->position;
  if (fits)
  {
    for (uint32_t i = 0; i < pad; i++)
      s->data[s->position + i] = PadByte(i, counter);
  }
  s->position += pad;
}

bool ReadPad(SMachineStateBuffer* s, uint64_t counter)
{
  const uint32_t pad = uint32_t(FakeMachine_StatePadSetting());
  if (pad == 0)
    return true;
  // The stored length must equal the current setting, so a state saved under another non-zero pad
  // is refused. The subtraction cannot wrap, because a successful ReadField leaves the position
  // within the capacity.
  uint32_t stored = 0;
  if (!ReadField(s, &stored, 4) || stored != pad || pad > s->capacity - s->position)
    return false;
  // The expected bytes are recomputed from the counter found in the state, not the machine's own,
  // so one changed pad byte or a counter that does not belong to this pad refuses the state.
  for (uint32_t i = 0; i < pad; i++)
  {
    if (s->data[s->position + i] != PadByte(i, counter))
      return false;
  }
  s->position += pad;
  return true;
}

bool Contains(const char16_t* text, std::u16string_view what)
{
  // The search respects case and needs a terminated, non-null text; LoadContent checks the path
  // before calling.
  return std::u16string_view(text).find(what) != std::u16string_view::npos;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
  // Shifting fixes the byte order whatever the platform's own: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t SectorOf(int minute, int second, int frame)
{
  return Cd_MsfToLba(static_cast<uint32_t>(minute), static_cast<uint32_t>(second), static_cast<uint32_t>(frame));
}

// The table of contents as the machine reads it, laid out as fake_machine.h says.
std::vector<uint8_t> TableOfContents(CZorvaneCDImageBase& disc)
{
  // The result takes 8 bytes plus 12 per session and 12 per track, so one session with two tracks
  // gives 44 bytes. Changing the order or width of a field changes the hash tests see in the log.
  std::vector<uint8_t> toc;
  const uint32_t sessions = disc.GetSessionCount();
  const uint32_t tracks = disc.GetTrackCount();
  PutU32(toc, sessions);
  PutU32(toc, tracks);
  for (uint32_t s = 0; s < sessions; ++s)
  {
    int first = 0, last = 0, m = 0, sec = 0, f = 0;
    disc.GetSessionTracks(&first, &last, s);
    disc.GetSessionLeadOutMSF(&m, &sec, &f, s);
    PutU32(toc, static_cast<uint32_t>(first));
    PutU32(toc, static_cast<uint32_t>(last));
    PutU32(toc, SectorOf(m, sec, f));
  }
  for (uint32_t t = 0; t < tracks; ++t)
  {
    int m = 0, sec = 0, f = 0;
    disc.GetTrackStartMSF(&m, &sec, &f, t);
    PutU32(toc, disc.GetTrackSession(t));
    PutU32(toc, SectorOf(m, sec, f));
    PutU32(toc, disc.GetTrackSectorSize(t));
  }
  return toc;
}

// The first sectors of track 1, up to the next track or the lead-out.
std::vector<uint8_t> FirstSectors(CZorvaneCDImageBase& disc)
{
  std::vector<uint8_t> bytes;
  // Leaves before track 0 is asked for on a disc that has none; the hash is then that of no bytes.
  if (disc.GetTrackCount() == 0)
    return bytes;
  int m = 0, sec = 0, f = 0;
  disc.GetTrackStartMSF(&m, &sec, &f, 0);
  const uint32_t start = SectorOf(m, sec, f);
  uint32_t end = start + kFakeMachineDiscHashSectors;
  // The end is the start of the second track or, with a single track, the lead-out of that track's
  // session. If the track starts at sector 0 and the next at 10, the smaller of 16 and 10 wins and
  // ten sectors are read.
  if (disc.GetTrackCount() > 1)
    disc.GetTrackStartMSF(&m, &sec, &f, 1);
  else
    disc.GetSessionLeadOutMSF(&m, &sec, &f, disc.GetTrackSession(0));
  end = std::min(end, SectorOf(m, sec, f));
  disc.AllocSectorBuffer();
  for (uint32_t sector = start; sector < end; ++sector)
  {
    // A failed seek or missing data ends the loop, and the sectors gathered so far are still
    // returned and hashed.
    if (!disc.Seek(sector))
      break;
    const uint8_t* data = disc.GetSectorData();
    if (data == nullptr)
      break;
    bytes.insert(bytes.end(), data, data + kCdMainBytes);
  }
  return bytes;
}

uint64_t Hash(const std::vector<uint8_t>& bytes)
{
  // The host computes the hash, so the host table must already have been stored by
  // ZorvanePlugin_Init.
  return g_fakeMachineHost->HostApi_HashFNV1a64(bytes.data(), bytes.size());
}

void LogDisc(CZorvaneCDImageBase& disc)
{
  const uint64_t toc = Hash(TableOfContents(disc));
  const uint64_t sectors = Hash(FirstSectors(disc));
  // The finished line takes 77 bytes with its terminator, as both hashes are padded to 16 digits.
  char line[128];
  std::snprintf(line, sizeof(line), "Fake machine: loaded a disc, TOC %016" PRIx64 ", sectors %016" PRIx64 "\n", toc,
                sectors);
  if (g_fakeMachineHost != nullptr && g_fakeMachineHost->HostApi_LogPrintf != nullptr)
    g_fakeMachineHost->HostApi_LogPrintf(0, "%s", line);
}

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;

uint64_t MixWord(uint64_t hash, uint64_t word, int bytes)
{
  // FNV-1a step, low byte first: xor the byte in, then multiply by the 64-bit FNV prime. Each step
  // depends on the one before, so the order of calls matters as much as the values.
  for (int i = 0; i < bytes; i++)
    hash = (hash ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
  return hash;
}

// Field by field, so padding never reaches the history and every field does.
uint64_t MixInput(uint64_t hash, const SMachineInput& in)
{
  uint32_t scaleBits = 0;
  // The scale goes in by its exact bits, so values that differ only in their last bit still give
  // different histories.
  std::memcpy(&scaleBits, &in.scale, 4);
  hash = MixWord(hash, in.buttons, 4);
  hash = MixWord(hash, in.controllerType, 4);
  for (int32_t axis : in.axes)
    hash = MixWord(hash, static_cast<uint32_t>(axis), 4);
  hash = MixWord(hash, in.systemButtons, 4);
  hash = MixWord(hash, in.flags, 4);
  return MixWord(hash, scaleBits, 4);
}

} // namespace

// The grey fill happens once, here; RunFrame rewrites just the first two pixels and the alpha
// bytes, so the rest of the 512 bytes keeps this value.
CFakeMachine::CFakeMachine() : m_picture(kFakeMachineWidth * kFakeMachineHeight * 4, 0x80)
{
  const char* logPath = std::getenv(kFakeMachineLogVariable);
  // Append mode lets later machines add to the same file. If the file cannot be opened the pointer
  // is null and RunFrame skips logging.
  if (logPath != nullptr && logPath[0] != '\0')
    m_log = std::fopen(logPath, "a");
}

CFakeMachine::~CFakeMachine()
{
  if (m_log != nullptr)
    std::fclose(m_log);
}

bool CFakeMachine::LoadContent(const uint8_t* cartridge, uint64_t cartridgeSize,
                               const std::shared_ptr<CZorvaneCDImageBase>& disc, const char16_t* path)
{
  // The old content is dropped before any check, so a refused load leaves the machine without
  // content.
  m_contentLoaded = false;
  m_disc.reset();
  if (FakeMachine_RefuseSetting())
    return false;
  // Outside disc mode a disc is ignored and the path or cartridge decides.
  if (disc != nullptr && FakeMachine_DiscModeSetting())
  {
    LogDisc(*disc);
    // Sharing ownership keeps the image alive until the next LoadContent or the machine's end.
    m_disc = disc;
    m_contentLoaded = true;
    return true;
  }
  const bool hasPath = path != nullptr && path[0] != u'\0';
  if (hasPath && !Contains(path, u"refuse"))
  {
    m_contentLoaded = true;
    Log("Fake machine: loaded a path\n");
    return true;
  }
  // Without a path the cartridge bytes are the content.
  static constexpr std::string_view kRefused = "refuse";
  // A path that gets this far contained "refuse", so the cartridge is not tried in its place. The
  // prefix length is capped at the cartridge size, so a three-byte "ref" is not read past its end
  // and is accepted.
  if (hasPath || cartridge == nullptr || cartridgeSize == 0 ||
      std::string_view(reinterpret_cast<const char*>(cartridge), std::min<uint64_t>(cartridgeSize, 6)) == kRefused)
    return false;
  m_contentLoaded = true;
  Log("Fake machine: loaded a cartridge\n");
  return true;
}

void CFakeMachine::Reset()
{
  // The step and the stored input records survive a reset; ApplySettings and SetInput replace
  // them.
  m_counter = 0;
  m_frameNumber = 0;
  m_buttons = 0;
  m_history = 0;
}

void CFakeMachine::SaveState(SMachineStateBuffer* writer, bool transient)
{
  // The fields add up to 4 + 8 + 8 + 4 + 4 + 8 = 36 bytes and must keep the order LoadState reads
  // them in. The transient flag makes no difference.
  const uint32_t magic = kFakeMachineStateMagic;
  WriteField(writer, &magic, 4);
  WriteField(writer, &m_counter, 8);
  WriteField(writer, &m_frameNumber, 8);
  WriteField(writer, &m_buttons, 4);
  WriteField(writer, &m_step, 4);
  WriteField(writer, &m_history, 8);
  WritePad(writer, m_counter);
}

bool CFakeMachine::LoadState(SMachineStateBuffer* reader)
{
  // Read into locals first so a short or foreign state leaves the machine as it was.
  uint32_t magic = 0;
  uint64_t counter = 0;
  uint64_t frame = 0;
  uint32_t buttons = 0;
  int32_t step = 0;
  uint64_t history = 0;
  const uint32_t start = reader->position;
  // Checked before the first read, so a refusal leaves the reader's position alone.
  if (FakeMachine_RefuseStateSetting())
    return false;
  // Short-circuiting stops at the first bad field. The counter has to be read before ReadPad,
  // which derives the expected pad from it.
  if (!ReadField(reader, &magic, 4) || magic != kFakeMachineStateMagic || !ReadField(reader, &counter, 8) ||
      !ReadField(reader, &frame, 8) || !ReadField(reader, &buttons, 4) || !ReadField(reader, &step, 4) ||
      !ReadField(reader, &history, 8) || !ReadPad(reader, counter))
  {
    reader->position = start;
    return false;
  }
  m_counter = counter;
  m_frameNumber = frame;
  m_buttons = buttons;
  m_step = step;
  m_history = history;
  return true;
}

void CFakeMachine::RunFrame()
{
  // Uses the step ApplySettings or LoadState last stored, not the live setting.
  m_counter += static_cast<uint64_t>(m_step);
  m_frameNumber++;
  // Seeding with the old history chains the frames, so a difference in one frame's input carries
  // into later ones. The history changes even when there are no input records.
  uint64_t history = MixWord(kFnvOffset, m_history, 8);
  for (uint32_t i = 0; i < m_inputCount; i++)
    history = MixInput(history, m_inputs[i]);
  m_history = history;
  // A frame that is not shown skips just the picture; counter, history, audio and log line go
  // ahead.
  const bool shown = m_pfnFrameKind == nullptr || m_pfnFrameKind(this) == kMachineFrameShown;
  if (shown && m_pfnFrameOut != nullptr)
  {
    // The casts keep the low byte, so frame 300 shows as 44.
    m_picture[0] = static_cast<uint8_t>(m_counter);
    m_picture[1] = static_cast<uint8_t>(m_buttons);
    m_picture[2] = static_cast<uint8_t>(m_frameNumber);
    for (int i = 0; i < 3; i++)
      m_picture[4 + i] = static_cast<uint8_t>(m_history >> (8 * i));
    for (size_t i = 3; i < m_picture.size(); i += 4)
      m_picture[i] = 0xFF;
    m_pfnFrameOut(this, m_picture.data(), kFakeMachineWidth, kFakeMachineHeight, 0, nullptr, nullptr, false);
  }
  if (m_pfnAudioOut != nullptr)
  {
    // The cast wraps at 16 bits: a counter of 40000 plays as -25536.
    m_audio.assign(kFakeMachineAudioValues, static_cast<int16_t>(m_counter));
    m_pfnAudioOut(this, m_audio.data(), kFakeMachineAudioValues);
  }
  if (m_log != nullptr)
  {
    std::fprintf(m_log, "frame %" PRIu64 " checksum %016" PRIx64 "\n", m_frameNumber, GetStateChecksum());
    // Flushed per frame: a test reads the file while the program runs, and a killed program
    // must leave every frame it ran.
    std::fflush(m_log);
  }
}

void CFakeMachine::SetInput(const SMachineInput* records, uint32_t count)
{
  m_buttons = (records != nullptr && count > 0) ? records[0].buttons : 0;
  // The cap keeps the copy inside m_inputs. Null records give a count of 0, so the copy below
  // moves nothing.
  m_inputCount = records != nullptr ? std::min(count, kMachineInputMaxRecords) : 0;
  std::copy(records, records + m_inputCount, m_inputs);
}

void CFakeMachine::ApplySettings()
{
  // A changed step setting reaches the frames through this call; the state pad, by contrast, is
  // read from the settings on each save and load.
  m_step = FakeMachine_StepSetting();
}

uint64_t CFakeMachine::GetStateChecksum()
{
  uint64_t hash = kFnvOffset;
  // Each value is mixed as eight bytes, the buttons widened to match. The step is left out and
  // shows through the counter it advances.
  for (uint64_t word : {m_counter, m_frameNumber, uint64_t{m_buttons}, m_history})
    hash = MixWord(hash, word, 8);
  return hash;
}
