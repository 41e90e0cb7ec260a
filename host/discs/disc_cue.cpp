// CUE sheet reader. The sheet is read as bytes; names in it are UTF-8 and always relative to the
// sheet's folder. Differences from what sheets written elsewhere may expect, kept on purpose:
// - The FILE type token is not read: every file is raw sectors, so a WAVE file's header is read
//   as audio.
// - A name that reaches outside the sheet's folder (absolute, "..", a symbolic link) is refused.
// - INDEX 00 is a position; the pause before index 1 is INDEX 01 - INDEX 00, so that is what the
//   pregap holds once both are known. PREGAP gives a length and is kept as it is.
// - Positions, lengths and track numbers from the sheet are bounded before they size anything.
// - A track is placed at its file's start on the disc plus its INDEX 01 position in the file, for
//   every file: a file position is never read as a disc position.
#include "host/discs/disc_parse.h"

#include "host/discs/disc_id.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/files/file_path.h"

#include <string>

namespace
{

constexpr size_t kMaxTokenBytes = 4096;
constexpr int32_t kTwoSeconds = 150;

bool IsSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The sheet's text as tokens. A token ended by a line feed leaves the reader at the start of the
// next line, so skipping "the rest of the line" then skips nothing.
struct SCueTokens
{
  std::string_view text;
  size_t pos = 0;
  bool atLineStart = true;
  bool tooLong = false;

  bool AtEnd() const { return pos >= text.size(); }

  void SkipSpace()
  {
    while (!AtEnd() && IsSpace(text[pos]))
      ++pos;
  }

  // Before an argument: false when the line (or the text) ends first.
  bool SkipToArgument()
  {
    if (atLineStart) // the token before ended the line
      return false;
    while (!AtEnd() && IsSpace(text[pos]))
    {
      if (text[pos++] == '\n')
      {
        atLineStart = true;
        return false;
      }
    }
    return !AtEnd();
  }

  std::string Next()
  {
    size_t begin = pos;
    size_t end = pos;
    if (text[pos] == '"')
    {
      begin = pos + 1;
      end = text.find('"', begin);
      if (end == std::string_view::npos)
        end = text.size();
    }
    else
    {
      while (end < text.size() && !IsSpace(text[end]))
        ++end;
    }
    pos = end;
    if (!AtEnd())
      atLineStart = text[pos++] == '\n';
    if (end - begin >= kMaxTokenBytes)
    {
      tooLong = true;
      return {};
    }
    return std::string(text.substr(begin, end - begin));
  }

  void SkipLine()
  {
    if (atLineStart)
      return;
    size_t lf = text.find('\n', pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    atLineStart = true;
  }
};

int64_t ParseNumber(std::string_view token)
{
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '-' || token[i] == '+'))
    negative = token[i++] == '-';
  int64_t value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
  {
    if (value < (int64_t{1} << 40)) // anything this large is refused by the callers' bounds
      value = value * 10 + (token[i] - '0');
  }
  return negative ? -value : value;
}

// m:s:f in sectors; parts that are missing count as 0.
int64_t ParseMsf(std::string_view token)
{
  std::string compact;
  for (char c : token)
  {
    if (!IsSpace(c))
      compact += c;
  }
  int64_t parts[3] = {0, 0, 0};
  size_t begin = 0;
  for (int i = 0; i < 3 && begin <= compact.size(); ++i)
  {
    size_t colon = compact.find(':', begin);
    size_t end = colon == std::string::npos ? compact.size() : colon;
    parts[i] = ParseNumber(std::string_view(compact).substr(begin, end - begin));
    if (colon == std::string::npos)
      break;
    begin = colon + 1;
  }
  return (parts[0] * 60 + parts[1]) * 75 + parts[2];
}

struct SModeRow
{
  const char* name;
  int32_t kind;
  int32_t sectorSize;
  uint32_t flags;
};

constexpr SModeRow kModes[] = {
    {"AUDIO", 1, 2352, 0},
    {"CDG", 1, 2448, kCdTrackFlag_DeinterleaveSub},
    {"AUDIOWITHSUB", 1, 2448, 0},
    {"MODE1/2352", 0, 2352, 0},
    {"MODE2/2324", 0, 2352, 0},
    {"MODE2/2336", 0, 2352, 0},
    {"MODE2/2352", 0, 2352, 0},
    {"CDI/2336", 0, 2352, 0},
    {"CDI/2352", 0, 2352, 0},
};

struct SCueState
{
  SCueState(SCdImageDesc& d, const SDiscFileHooks& h, std::u16string f) : desc(d), hooks(h), folder(std::move(f)) {}
  SCdImageDesc& desc;
  const SDiscFileHooks& hooks;
  std::u16string folder;
  SCueTokens tokens;
  bool fileOpen = false;
  int32_t dataFile = -1;
  uint64_t fileSize = 0;
  bool leadOutFlag = false;
  std::vector<int64_t> index0; // per track, -1 until INDEX 00
  std::vector<bool> hasIndex1;

  SCdTrack* Current() { return desc.tracks.empty() ? nullptr : &desc.tracks.back(); }
  SCdSession& Session() { return desc.sessions.back(); }
};

bool ReadPosition(SCueState& s, int64_t& value)
{
  value = ParseMsf(s.tokens.Next());
  if (value < 0 || value > kDiscMaxSectors)
  {
    Log_Printf(2, "Bad position in CUE sheet: %lld sectors.\n", static_cast<long long>(value));
    return false;
  }
  return true;
}

// Opens a name from the sheet; logs the failure with `what` ("FILE", "DIX_SUBCODE").
std::shared_ptr<CZorvaneFile> OpenNamed(SCueState& s, const std::string& token, const char* what)
{
  std::u16string name;
  if (!Utf_Utf8ToUtf16(token, name))
    name.clear();
  const char* reason = nullptr;
  std::u16string path = Disc_JoinConfined(s.hooks, s.folder, name, &reason);
  if (path.empty())
  {
    std::u16string tried = File_JoinPath(s.folder, name).substr(0, kDiscMaxPathUnits);
    Log_Printf(2, "Failed to open %s: '%ls' (%s)\n", what, tried.c_str(), reason);
    return nullptr;
  }
  std::shared_ptr<CZorvaneFile> file = Disc_OpenCaseBlind(s.hooks, s.folder, path);
  if (!file)
    Log_Printf(2, "Failed to open %s: '%ls'\n", what, path.c_str());
  return file;
}

bool OnRemSubcode(SCueState& s)
{
  SCdTrack* track = s.Current();
  if (!track)
  {
    Log_Printf(1, "Unsupported convention: DIX_SUBCODE entry before track entry.\n");
    return true;
  }
  if (track->subFile >= 0 || !s.tokens.SkipToArgument())
    return true;
  std::shared_ptr<CZorvaneFile> file = OpenNamed(s, s.tokens.Next(), "DIX_SUBCODE");
  if (!file)
    return false;
  track->subFile = static_cast<int32_t>(s.desc.subFiles.size());
  s.desc.subFiles.push_back(std::move(file));
  return true;
}

bool OnRem(SCueState& s)
{
  if (!s.tokens.SkipToArgument())
    return true;
  std::string what = s.tokens.Next();
  if (Utf_CompareNoCaseAscii(what, "SESSION") == 0)
  {
    if (s.Session().lastTrack >= s.Session().firstTrack)
      s.desc.sessions.push_back(SCdSession{});
    return true;
  }
  if (Utf_CompareNoCaseAscii(what, "LEAD-OUT") == 0)
  {
    int64_t value = 0;
    if (!s.tokens.SkipToArgument())
      return true;
    if (!ReadPosition(s, value))
      return false;
    s.Session().leadOut = static_cast<int32_t>(value + kTwoSeconds);
    s.leadOutFlag = true;
    return true;
  }
  if (Utf_CompareNoCaseAscii(what, "DIX_SUBCODE") == 0)
    return OnRemSubcode(s);
  return true;
}

bool OnFile(SCueState& s)
{
  if (!s.tokens.SkipToArgument())
  {
    Log_Printf(2, "Unsupported convention: Endline before path following FILE entry.\n");
    return false;
  }
  s.fileOpen = false;
  std::shared_ptr<CZorvaneFile> file = OpenNamed(s, s.tokens.Next(), "FILE");
  if (!file)
    return false;
  s.fileOpen = true;
  s.fileSize = s.hooks.size(s.hooks.user, *file);
  s.dataFile = static_cast<int32_t>(s.desc.dataFiles.size());
  s.desc.dataFiles.push_back(std::move(file));
  return true;
}

bool SetTrackMode(SCdTrack& track, const std::string& mode)
{
  for (const SModeRow& row : kModes)
  {
    if (Utf_CompareNoCaseAscii(mode, row.name) == 0)
    {
      track.kind = row.kind;
      track.sectorSize = row.sectorSize;
      track.flags = row.flags;
      return true;
    }
  }
  Log_Printf(2, "Unsupported track type: %s\n", mode.c_str());
  return false;
}

bool OnTrack(SCueState& s)
{
  if (!s.fileOpen)
  {
    Log_Printf(2, "Unsupported convention: Encountered TRACK without active FILE.\n");
    return false;
  }
  if (!s.tokens.SkipToArgument())
    return true;
  int64_t number = ParseNumber(s.tokens.Next());
  if (number < 1 || number > kDiscMaxTracks || s.desc.tracks.size() >= static_cast<size_t>(kDiscMaxTracks))
  {
    Log_Printf(2, "Bad track number in CUE sheet: %lld (1 to 99 tracks).\n", static_cast<long long>(number));
    return false;
  }
  SCdTrack track;
  track.number = static_cast<int32_t>(number);
  track.dataFile = s.dataFile;
  track.fileSize = s.fileSize;
  s.desc.tracks.push_back(track);
  s.index0.push_back(-1);
  s.hasIndex1.push_back(false);
  SCdSession& session = s.Session();
  session.firstTrack = static_cast<int32_t>(std::min<uint32_t>(session.firstTrack, track.number));
  session.lastTrack = static_cast<int32_t>(std::max<uint32_t>(session.lastTrack, track.number));
  if (!s.tokens.SkipToArgument())
  {
    Log_Printf(2, "Track %i has no type.\n", track.number);
    return false;
  }
  SCdTrack& added = s.desc.tracks.back();
  if (!SetTrackMode(added, s.tokens.Next()))
    return false;
  if (added.fileSize % static_cast<uint32_t>(added.sectorSize) != 0)
    Log_Printf(1, "Track %i isn't evenly divisible by sector size, remaining bytes will be inaccessible.\n",
               added.number);
  return true;
}

bool OnIndex(SCueState& s)
{
  SCdTrack* track = s.Current();
  if (!track)
  {
    Log_Printf(2, "Unsupported convention: Encountered INDEX before TRACK.\n");
    return false;
  }
  if (!s.tokens.SkipToArgument())
    return true;
  int64_t number = ParseNumber(s.tokens.Next());
  int64_t value = 0;
  if (!s.tokens.SkipToArgument())
    return true;
  if (!ReadPosition(s, value))
    return false;
  const size_t t = s.desc.tracks.size() - 1;
  if (number == 1)
  {
    track->index1 = static_cast<int32_t>(value);
    s.hasIndex1[t] = true;
  }
  else if (number == 0)
    s.index0[t] = value;
  if (s.hasIndex1[t] && s.index0[t] >= 0)
  {
    if (s.index0[t] > track->index1)
    {
      Log_Printf(2, "Track %i: INDEX 00 lies after INDEX 01.\n", track->number);
      return false;
    }
    track->pregap = track->index1 - static_cast<int32_t>(s.index0[t]);
  }
  return true;
}

bool OnPregap(SCueState& s)
{
  SCdTrack* track = s.Current();
  if (!track)
  {
    Log_Printf(2, "Unsupported convention: Encountered PREGAP before TRACK.\n");
    return false;
  }
  int64_t value = 0;
  if (!s.tokens.SkipToArgument())
    return true;
  if (!ReadPosition(s, value))
    return false;
  track->pregap = static_cast<int32_t>(value);
  return true;
}

struct SKeywordRow
{
  const char* name;
  bool (*handler)(SCueState&);
};

constexpr SKeywordRow kKeywords[] = {
    {"REM", OnRem}, {"FILE", OnFile}, {"TRACK", OnTrack}, {"INDEX", OnIndex}, {"PREGAP", OnPregap},
};

bool ReadSheet(SCueState& s)
{
  SCueTokens& tokens = s.tokens;
  while (true)
  {
    tokens.SkipSpace();
    if (tokens.AtEnd())
      return true;
    tokens.atLineStart = false;
    std::string keyword = tokens.Next();
    bool ok = true;
    for (const SKeywordRow& row : kKeywords)
    {
      if (Utf_CompareNoCaseAscii(keyword, row.name) == 0)
      {
        ok = row.handler(s);
        break;
      }
    }
    if (tokens.tooLong)
    {
      Log_Printf(2, "CUE sheet token of %zu bytes or more.\n", kMaxTokenBytes);
      return false;
    }
    if (!ok)
      return false;
    tokens.SkipLine();
  }
}

void AssignSessions(SCdImageDesc& desc)
{
  for (size_t i = 0; i < desc.sessions.size(); ++i)
  {
    for (SCdTrack& track : desc.tracks)
    {
      if (track.number >= desc.sessions[i].firstTrack && track.number <= desc.sessions[i].lastTrack)
        track.session = static_cast<int32_t>(i);
    }
  }
}

bool IsSessionLastTrack(const SCdImageDesc& desc, const SCdTrack& track)
{
  const SCdSession& session = desc.sessions[static_cast<size_t>(track.session)];
  return session.leadOut >= 0 && session.lastTrack == track.number;
}

bool MeasureTracks(SCdImageDesc& desc, bool leadOutFlag)
{
  for (size_t i = 0; i < desc.tracks.size(); ++i)
  {
    SCdTrack& track = desc.tracks[i];
    if (track.sectorSize == 0)
      return false;
    int64_t end = static_cast<int64_t>(track.fileSize / static_cast<uint32_t>(track.sectorSize));
    if (leadOutFlag && IsSessionLastTrack(desc, track))
      end = desc.sessions[static_cast<size_t>(track.session)].leadOut;
    else if (i + 1 < desc.tracks.size() && desc.tracks[i + 1].dataFile == track.dataFile)
      end = desc.tracks[i + 1].index1;
    const int64_t length = end - track.index1;
    if (length < 0 || end > kDiscMaxSectors)
    {
      Log_Printf(2, "Track %i: bad length of %lld sectors.\n", track.number, static_cast<long long>(length));
      return false;
    }
    track.length = static_cast<int32_t>(length);
    track.fileOffset = static_cast<uint64_t>(track.index1) * static_cast<uint32_t>(track.sectorSize);
  }
  return true;
}

// Absolute starts: files follow one another, the first two seconds are lead-in, and a new session
// in a new file leaves the gap a recorder leaves between sessions. INDEX positions count from the
// start of their own file, so a track starts where its file starts plus its index-1 position; the
// sectors a file holds before its first index 1 (a pregap kept in the file) take disc space too.
bool PlaceTracks(SCdImageDesc& desc, bool leadOutFlag)
{
  int64_t sum = 0;      // sectors placed so far, lead-in not counted
  int64_t fileBase = 0; // disc sector of the current file's first sector
  const SCdTrack* previous = nullptr;
  for (SCdTrack& track : desc.tracks)
  {
    const bool newFile = previous == nullptr || previous->dataFile != track.dataFile;
    if (previous && previous->session != track.session && newFile)
      sum += (previous->session == 0 ? 11400 : 6900) - (leadOutFlag ? kTwoSeconds : 0);
    if (newFile)
      fileBase = sum + kTwoSeconds;
    const int64_t start = fileBase + track.index1;
    sum = start - kTwoSeconds + track.length;
    if (start + track.length > kDiscMaxSectors)
    {
      Log_Printf(2, "CUE sheet describes more than %lld sectors.\n", static_cast<long long>(kDiscMaxSectors));
      return false;
    }
    track.start = static_cast<int32_t>(start);
    previous = &track;
  }
  return true;
}

} // namespace

bool Disc_ParseCue(SCdImageDesc& desc, std::u16string_view path, const SDiscFileHooks& hooks)
{
  std::vector<uint8_t> text;
  if (!hooks.readAll(hooks.user, path, text))
    return false;
  std::u16string folder = File_GetPathDir(path);
  File_ToForwardSlashes(folder);
  SCueState s(desc, hooks, folder);
  s.tokens.text = std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
  desc.sessions.push_back(SCdSession{});
  if (!ReadSheet(s))
    return false;
  if (desc.sessions.back().firstTrack > desc.sessions.back().lastTrack)
    desc.sessions.pop_back();
  if (desc.sessions.empty())
  {
    Log_Printf(2, "CUE sheet holds no track.\n");
    return false;
  }
  AssignSessions(desc);
  if (!MeasureTracks(desc, s.leadOutFlag) || !PlaceTracks(desc, s.leadOutFlag))
    return false;
  Disc_CompleteDescription(desc);
  return true;
}

bool Disc_ParseCue(SCdImageDesc& desc, std::u16string_view path)
{
  return Disc_ParseCue(desc, path, Disc_GetFileLayerHooks());
}
