// Music sources as the mixer sees them: rendering, finishing, options and the pitch of a MIDI
// note through the real mixer.
#include "host/audio/music/music_sources.h"

#include "host/audio/audio_sources.h"

#include "mod_writer.h"
#include "music_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Program 16 (organ family: the carrier and a quieter modulator added, no feedback) holding note
// 69 on channel 0 from 0 to 1 s, then silence until 1.5 s.
const char* const kHeldNote = "0, 0, Header, 1, 1, 96\n"
                              "1, 0, Start_track\n"
                              "1, 0, Program_c, 0, 16\n"
                              "1, 0, Note_on_c, 0, 69, 127\n"
                              "1, 192, Note_off_c, 0, 69, 0\n"
                              "1, 288, Marker_t, \"end\"\n"
                              "1, 288, End_track\n"
                              "0, 0, End_of_file\n";

std::unique_ptr<CZorvaneMidiSource> MakeSource(const std::vector<uint8_t>& bytes)
{
  auto ctx = std::make_shared<CZorvaneMidiContext>(ShareBytes(bytes), uint32_t(bytes.size()));
  return std::make_unique<CZorvaneMidiSource>(ctx, 0);
}

// Index of the first frame whose left value is not 0, or -1.
int64_t FirstSound(const std::vector<int16_t>& frames)
{
  for (size_t i = 0; i < frames.size(); i += 2)
    if (frames[i] != 0)
      return int64_t(i / 2);
  return -1;
}

std::vector<int16_t> Render(CZorvaneAudioSource& source, uint32_t frames)
{
  std::vector<int16_t> out(size_t(frames) * 2, 0x7777);
  EXPECT_EQ(source.Render(out.data(), frames), frames);
  return out;
}

TEST(MidiSource, FinishesAfterTheLastEvent)
{
  auto source = MakeSource(MidiFromCsv("finish", kHeldNote));
  ASSERT_TRUE(source->Context().m_valid);
  EXPECT_FALSE(source->IsFinished());
  EXPECT_FALSE(source->IsSeekable());
  EXPECT_EQ(source->GetPosition(), 0.0);
  Render(*source, 48000);
  EXPECT_FALSE(source->IsFinished());
  source->Context().m_hold = 1;
  Render(*source, 48000);
  EXPECT_FALSE(source->IsFinished()) << "held";
  source->Context().m_hold = 0;
  EXPECT_TRUE(source->IsFinished());

  auto refused = MakeSource({'M', 'T', 'h', 'd'});
  EXPECT_TRUE(refused->IsFinished());
  std::vector<int16_t> out(64, 0x7777);
  EXPECT_EQ(refused->Render(out.data(), 32), 0u);
}

TEST(MidiSource, OptionsMuteAndRestart)
{
  struct Case
  {
    const char* name;
    uint64_t muteMask;
    bool restart;
    int64_t firstSound; // in the block after the options
  };
  // The note starts at the first frame whose rounded clock passes 0 and sounds at the synthesiser
  // step of that frame. A restart from the end of the song replays it the same way; a mute mask
  // on its channel keeps it silent.
  static constexpr Case kCases[] = {
    {"fresh start", 0, false, 1},
    {"muted channel 0", 1, false, -1},
    {"muted another channel", 2, false, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    auto source = MakeSource(MidiFromCsv("options", kHeldNote));
    source->SetOption(0, c.muteMask);
    source->SetOption(2, 12345); // ignored
    EXPECT_EQ(FirstSound(Render(*source, 4800)), c.firstSound);
  }
  auto source = MakeSource(MidiFromCsv("restart", kHeldNote));
  Render(*source, 96000);
  ASSERT_TRUE(source->IsFinished());
  source->SetOption(1, 0);
  EXPECT_FALSE(source->IsFinished());
  // The release of the old note has ended by now; the replayed note sounds from frame 1 again.
  std::vector<int16_t> again = Render(*source, 4800);
  EXPECT_NE(FirstSound(again), -1);
  EXPECT_LE(FirstSound(again), 1);
  // Restarting half a second in: the note-on is carried out at once and the note plays on.
  source->SetOption(1, 500000);
  Render(*source, 10);
  EXPECT_EQ(source->Context().Voice(8).note, 69);
}

TEST(MidiSource, NoteThroughTheMixerPeaksAtItsDetunedPitch)
{
  const std::vector<uint8_t> bytes = MidiFromCsv("pitch", kHeldNote);
  auto created = Audio_CreateMidiSource(ShareBytes(bytes), uint32_t(bytes.size()));
  ASSERT_TRUE(created->Context().m_valid);
  const uint64_t handle = Audio_AddSource(std::move(created));
  ASSERT_NE(handle, 0u);
  constexpr uint32_t kN = 32768;
  std::vector<int16_t> mixed(size_t(kN) * 2);
  for (uint32_t done = 0; done < kN; done += 1024)
    AudioMixer_MixSources(mixed.data() + 2 * done, 1024, 48000);
  std::vector<float> left(kN);
  for (uint32_t i = 0; i < kN; i++)
    left[i] = mixed[2 * i] / 32768.0f;
  // Note 69 is F-number 580 at block 4, detuned by -256/128 semitone to 515; multiplier 1 doubles
  // it: 2 x 515 x 16 / 2^21 x 48000 = 377.2 Hz, about 2.6 semitones under 440 Hz.
  const double expected = 2.0 * 515.0 * 16.0 / double(1u << 21) * 48000.0;
  EXPECT_NEAR(PeakFrequency(left), expected, 48000.0 / kN);
  EXPECT_FALSE(Audio_IsSourceFinished(handle));
  Audio_Shutdown();
}

// `count` MPEG-1 Layer III frames at 48 kHz, 128 kbit/s, with empty side information: each decodes
// to 1152 samples of silence.
std::vector<uint8_t> SilentFrames(uint32_t count)
{
  std::vector<uint8_t> bytes;
  for (uint32_t f = 0; f < count; f++)
  {
    const size_t at = bytes.size();
    bytes.resize(at + 384, 0);
    bytes[at] = 0xFF, bytes[at + 1] = 0xFB, bytes[at + 2] = 0x94, bytes[at + 3] = 0x00;
  }
  return bytes;
}

std::vector<uint8_t> ShortModule()
{
  SModLayout layout;
  SModSampleSpec sample;
  sample.data.assign(1000, 0x20);
  layout.samples = {sample};
  layout.cells = {{0, 0, 0, 428, 1, 0}};
  return WriteMod(layout);
}

TEST(MusicSources, PlayedAndControlledByHandle)
{
  Audio_Shutdown();
  const std::vector<uint8_t> module = ShortModule();
  const std::vector<uint8_t> mp3 = SilentFrames(10);
  const uint64_t mod = Audio_PlayMOD(ShareBytes(module), module.size(), false, nullptr, 0);
  const uint64_t stream = Audio_PlayMP3(ShareBytes(mp3), mp3.size(), false, nullptr, 0);
  ASSERT_NE(mod, 0u);
  ASSERT_NE(stream, 0u);
  double position = -1.0;
  EXPECT_TRUE(Audio_GetSourcePosition(mod, &position));
  EXPECT_EQ(position, 0.0);
  Audio_SetSourceOption(mod, 1, 2000000);
  EXPECT_TRUE(Audio_GetSourcePosition(mod, &position));
  EXPECT_EQ(position, 2000000.0) << "the seek target until the next render";
  std::vector<int16_t> out(2 * 1152);
  AudioMixer_MixSources(out.data(), 1152, 48000);
  EXPECT_TRUE(Audio_GetSourcePosition(stream, &position));
  EXPECT_EQ(position, 24000.0) << "one 48 kHz frame decoded";
  EXPECT_TRUE(Audio_GetSourcePosition(mod, &position));
  EXPECT_EQ(position, 2000000.0 + 1152 * (1e6 / 48000));
  Audio_SetSourceOption(stream, 1, 1000000000);
  AudioMixer_MixSources(out.data(), 1152, 48000);
  EXPECT_TRUE(Audio_IsSourceFinished(stream)) << "a seek past the end";
  EXPECT_FALSE(Audio_IsSourceFinished(mod));
  Audio_Shutdown();
}

TEST(MusicSources, ModuleAndMP3AsSequenceInners)
{
  Audio_Shutdown();
  const std::string json = R"({"ZorvAudioSequence": {"Sequences": [{"StartTimeSec": 0, "DurationSec": 0.05}]}})";
  SAudioSequence* parsed = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(AudSeq_Parse(&parsed, &size, json.data(), uint32_t(json.size())));
  std::shared_ptr<SAudioSequence> record = AudSeq_Share(parsed);
  const std::vector<uint8_t> module = ShortModule();
  const std::vector<uint8_t> mp3 = SilentFrames(10);
  for (uint32_t kind : {kAudSeqInnerMOD, kAudSeqInnerMP3})
  {
    SCOPED_TRACE(kind);
    SAudSeqInner inner;
    inner.kind = kind;
    const std::vector<uint8_t>& bytes = kind == kAudSeqInnerMOD ? module : mp3;
    inner.bytes = ShareBytes(bytes);
    inner.size = bytes.size();
    const uint64_t handle = Audio_PlaySequence(record, size, inner, false, nullptr, 0);
    ASSERT_NE(handle, 0u);
    std::vector<int16_t> out(2 * 1200);
    AudioMixer_MixSources(out.data(), 1200, 48000);
    EXPECT_FALSE(Audio_IsSourceFinished(handle));
    AudioMixer_MixSources(out.data(), 1200, 48000);
    EXPECT_TRUE(Audio_IsSourceFinished(handle)) << "the 50 ms item has played";
  }
  Audio_Shutdown();
}

} // namespace
