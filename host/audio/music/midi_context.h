// Standard MIDI File playback through the FM synthesiser: the file is checked and split into
// per-track event arrays at construction; while playing, the events due at the clock become
// register writes for nine voices with a built-in bank of 256 two-operator instruments.
//
// Deliberate deviations from what such players usually do, kept on purpose:
// - Every note plays about 2.6 semitones flat (each channel starts with a detune of -256/128
//   semitone), and the synthesiser steps once per output frame.
// - MIDI channel c starts on program c. Volume (controller 7) and pitch bend change nothing.
// - A tempo event on any track moves every track's base time up to it.
// Checks beyond the plain format, so that bytes from scripts can never be read out of bounds:
// - A division of 0 is refused like a time-code division.
// - An event whose data would run past its track (or the file) is refused, as is a variable-length
//   number longer than four bytes. Any refusal leaves the whole file unplayable.
#pragma once

#include "host/audio/music/ym3812.h"

#include <cstdint>
#include <memory>
#include <vector>

/// One bank instrument (24 bytes), as the synthesiser's register bytes.
struct SFMInstrument
{
  uint8_t modulator20, modulator60, modulator80, modulatorE0;
  uint8_t carrier20, carrier60, carrier80, carrierE0;
  uint8_t modulator40;
  uint8_t reserved9[3];
  uint8_t carrier40;
  uint8_t reserved13[3];
  uint8_t channelC0;
  uint8_t reserved17;
  uint16_t detune; ///< 1/128 semitone, added to the channel's detune
  uint8_t drumNote; ///< the note a drum sound plays at; 0 means 60
  uint8_t reserved21[3];
};
static_assert(sizeof(SFMInstrument) == 24);

inline constexpr uint32_t kMidiBankSize = 256;
/// The built-in bank: programs 0-127, then the drum sound for each note on MIDI channel 9.
const SFMInstrument* Midi_BuiltInBank();

struct SMidiVoice
{
  uint16_t age;
  int16_t instrument; ///< -1: none loaded
  int16_t channel;    ///< -1: free
  int16_t note;       ///< -1: free
};

struct SMidiEvent
{
  uint32_t delta;  ///< ticks
  uint32_t offset; ///< of the event's data in the file
  uint32_t length; ///< of the data
  uint32_t status;
  uint32_t metaType;
  uint32_t kind; ///< kMidiEventMeta, kMidiEventSysEx or kMidiEventChannel
};
inline constexpr uint32_t kMidiEventMeta = 1;
inline constexpr uint32_t kMidiEventSysEx = 2;
inline constexpr uint32_t kMidiEventChannel = 3;

struct SMidiTrack
{
  uint32_t dataOffset = 0;
  uint32_t dataLength = 0;
  uint32_t eventIndex = 0;
  uint32_t tempo = 500000; ///< microseconds per quarter note
  uint64_t lastTime = 0;   ///< microseconds
  uint64_t baseTime = 0;   ///< microseconds; the next delta counts from here
  std::vector<SMidiEvent> events;
  uint8_t ownTempo = 0;
};

/// Why a file was refused (kMidiOk when it was accepted).
enum class EMidiError : uint8_t
{
  Ok,
  BadHeader,
  NoTracks,
  BadDivision,
  BadChunk,
  ChunkPastEnd,
  LongNumber,
  EventPastTrack,
  NoStatus,
};

/// Plays one file. Constructed on the creating thread; everything else runs under the audio lock.
class CZorvaneMidiContext
{
public:
  /// Parses the file (the bytes are shared, not copied); when valid creates the synthesiser and
  /// resets. A refused file leaves valid clear and no synthesiser.
  CZorvaneMidiContext(std::shared_ptr<const uint8_t[]> bytes, uint32_t size);

  void Reset();
  /// Carries out every event due at m_clock.
  void ProcessEvents();
  void NoteOn(uint32_t channel, uint32_t note, uint32_t velocity);
  void NoteOff(uint32_t channel, uint32_t note);
  void LoadInstrument(uint32_t voice, const SFMInstrument& instrument);
  /// Returns every track to its first event (tempo 500000) and asks the next render to jump to
  /// `time` microseconds. Voices and synthesiser are untouched.
  void Restart(uint64_t time);
  /// True when every track has played its last event.
  bool AllTracksDone() const;

  EMidiError Error() const { return m_error; }
  CZorYM3812* Synth() { return m_synth.get(); }
  const SMidiVoice& Voice(uint32_t v) const { return m_voices[v]; }
  const std::vector<SMidiTrack>& Tracks() const { return m_tracks; }
  uint32_t Division() const { return m_division; }
  uint64_t NextCheckTime() const { return m_nextCheck; }

  uint32_t m_outputRate = 48000;
  double m_clock = 0.0; ///< microseconds, set before each ProcessEvents
  uint8_t m_valid = 0;
  uint8_t m_restartPending = 0;
  uint8_t m_hold = 0;
  uint32_t m_muteMask = 0; ///< bit n ignores new notes on MIDI channel n
  uint64_t m_restartTime = 0;

private:
  bool Parse();
  bool ParseTrack(SMidiTrack& track);
  void CarryOut(SMidiTrack& track, const SMidiEvent& event, uint64_t time);
  void ChannelMessage(const SMidiEvent& event);
  void Write(uint8_t address, uint8_t value) { m_synth->WriteRegister(address, value); }

  std::shared_ptr<const uint8_t[]> m_bytes;
  uint32_t m_size;
  uint32_t m_division = 0;
  uint64_t m_nextCheck = 0;
  EMidiError m_error = EMidiError::Ok;
  SMidiVoice m_voices[9];
  std::vector<SMidiTrack> m_tracks;
  uint8_t m_noteMap[16][128];
  uint8_t m_program[16] = {};
  int32_t m_detune[16] = {};
  uint16_t m_expression[16] = {};
  std::shared_ptr<CZorYM3812> m_synth;
  std::vector<SFMInstrument> m_bank;
};

/// F-number and block of a MIDI note (0-127) before detune.
void Midi_NoteFrequency(uint32_t note, uint32_t* fnum, uint32_t* block);
/// Text for a refusal, for logs and test messages.
const char* Midi_ErrorText(EMidiError error);
