// The fake host's service entries: each counts its call and gives a simple, sane answer.
#include "testing/fake_host/fake_host_private.h"

#include "base/utf.h"
#include "platform/file_replace.h"

#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{

namespace fs = std::filesystem;

// The caller must provide room for text.size() + 1 units, since no capacity is passed. The
// terminator is written here, so the view itself need not be terminated.
void Copy16(char16_t* dst, std::u16string_view text)
{
  std::copy(text.begin(), text.end(), dst);
  dst[text.size()] = u'\0';
}

void* AllocBytes(uint64_t bytes)
{
  // malloc(0) may return null, which would look like a failed allocation, so an empty request asks
  // for one byte.
  return std::malloc(bytes ? bytes : 1);
}
void ReleaseBytes(void* data)
{
  std::free(data);
}

// Fills an SHostBuffer with `text` and its NUL, the way the host's path entries do.
SHostBuffer* FillBuffer(SHostBuffer* out, const void* text, uint32_t bytes, uint32_t nulBytes)
{
  // The buffer carries its own allocator pair, so whoever receives it can release the data with
  // the free that matches this malloc.
  out->alloc = AllocBytes;
  out->release = ReleaseBytes;
  // The size includes the terminator: a UTF-16 path of three units gives 6 + 2 = 8 bytes.
  out->size = bytes + nulBytes;
  out->data = AllocBytes(out->size);
  if (bytes != 0) // an empty view may have no data at all, and memcpy from null is undefined
    std::memcpy(out->data, text, bytes);
  std::memset(static_cast<uint8_t*>(out->data) + bytes, 0, nulBytes);
  return out;
}

SHostBuffer* FillBuffer16(SHostBuffer* out, std::u16string_view text)
{
  // UTF-16 units are two bytes each, so both the text length and the terminator are given in
  // bytes.
  return FillBuffer(out, text.data(), static_cast<uint32_t>(text.size() * 2), 2);
}

size_t LastSeparator(std::u16string_view path)
{
  return path.find_last_of(u"/\\");
}

// --- 0-9: folders and files ---------------------------------------------------------------------

const char16_t* GetExeDir()
{
  // The comma operator counts the call first and then yields the string. The pointer belongs to
  // the stored setting and lasts until a setter or FakeHost_Reset changes it.
  return FakeHost_Count(0), FakeHost_ExeDir().c_str();
}
const char16_t* GetUserDataDir()
{
  return FakeHost_Count(1), FakeHost_UserDataDir().c_str();
}

void MakeExePath(char16_t* dst, const char16_t* relative)
{
  FakeHost_Count(2);
  // No separator is inserted, which is why the folder setting needs its trailing '/': "./" and
  // "a.ini" give "./a.ini".
  Copy16(dst, FakeHost_ExeDir() + std::u16string(relative, Utf_Length16(relative)));
}

void AppendPath(char16_t* path, const char16_t* component)
{
  FakeHost_Count(3);
  // The path is both input and output, so the result is built in a separate string before anything
  // is written back.
  std::u16string joined(path, Utf_Length16(path));
  // An empty path gets no '/', so joining "" and "a" stays the relative "a" instead of becoming
  // "/a".
  if (!joined.empty() && joined.back() != u'/')
    joined.push_back(u'/');
  const char16_t* rest = component;
  // Leading slashes of the component are dropped so the join has a single separator: "dir" and
  // "//a" give "dir/a".
  while (*rest == u'/')
    rest++;
  Copy16(path, joined + rest);
}

// Paths use '/' on this system: the normalisation turns stray '\' into '/'.
char16_t* ToBackslashes(char16_t* path)
{
  FakeHost_Count(4);
  // Each replacement is one unit for one unit, so the path keeps its length and can be edited in
  // place.
  for (char16_t* c = path; *c; c++)
  {
    if (*c == u'\\')
      *c = u'/';
  }
  return path;
}

uint64_t ReadFile(void* dst, uint64_t max, const char16_t* path)
{
  FakeHost_Count(5);
  std::ifstream file(FakeHost_PathToUtf8(path), std::ios::binary);
  if (!file || dst == nullptr)
    return 0;
  file.read(static_cast<char*>(dst), static_cast<std::streamsize>(max));
  // A file shorter than max sets the stream's fail state, but gcount still holds the bytes that
  // arrived, so a short read returns its real length.
  return static_cast<uint64_t>(file.gcount());
}

// Writes as the real host does, so a failed write keeps the old file.
uint64_t WriteFile(const void* data, uint64_t len, const char16_t* path)
{
  FakeHost_Count(6);
  const std::string target = FakeHost_PathToUtf8(path);
  // An empty target means the path was null, empty or did not convert. The length test matters
  // where size_t is 32 bits, as the cast below would otherwise cut a longer length short.
  if (target.empty() || len > SIZE_MAX)
    return 0;
  // The answer is all or nothing: the full length on success, 0 on failure, with no partial count.
  return Plat_WriteFileReplacing(target, data, size_t(len)) ? len : 0;
}

uint64_t GetFileSize(const char16_t* path)
{
  FakeHost_Count(7);
  // The error_code overload reports a missing file without throwing. Such a file and an empty one
  // both answer 0, so callers that must tell them apart need FileExists.
  std::error_code ec;
  const uint64_t size = fs::file_size(FakeHost_PathToUtf8(path), ec);
  return ec ? 0 : size;
}

bool FileExists(const char16_t* path)
{
  FakeHost_Count(8);
  std::error_code ec;
  // A folder of that name answers false here; DirExists is the matching question for folders.
  return fs::is_regular_file(FakeHost_PathToUtf8(path), ec);
}

bool DirExists(const char16_t* path)
{
  FakeHost_Count(9);
  std::error_code ec;
  return fs::is_directory(FakeHost_PathToUtf8(path), ec);
}

// --- 10-21: text, log, path pieces ---------------------------------------------------------------

bool Utf16ToUtf8(char* dst, const char16_t* src)
{
  FakeHost_Count(10);
  std::string out;
  const bool ok = Utf_Utf16ToUtf8(std::u16string_view(src, Utf_Length16(src)), out);
  // The copy includes the NUL that c_str() guarantees and happens whatever the conversion
  // returned, so dst is a terminated string on failure too. The caller must size dst for the
  // converted text.
  std::memcpy(dst, out.c_str(), out.size() + 1);
  return ok;
}

bool Utf8ToUtf16(char16_t* dst, const char* src)
{
  FakeHost_Count(11);
  std::u16string out;
  // A null source is treated as empty text, because building a string_view from a null pointer is
  // undefined.
  const bool ok = Utf_Utf8ToUtf16(src ? std::string_view(src) : std::string_view(), out);
  Copy16(dst, out);
  return ok;
}

bool IsLogEnabled()
{
  // Answering true keeps plug-ins that test this entry first from skipping their log calls, so
  // tests can see the lines.
  return FakeHost_Count(12), true;
}

void LogPrintf(int32_t level, const char* format, ...)
{
  FakeHost_Count(13);
  // A null format is stored as an empty line, since a std::string cannot be built from a null
  // pointer. The variadic arguments are not read.
  FakeHost_AddLogLine(level, format ? format : "");
}

void LogPrintfW(int32_t level, const char16_t* format, ...)
{
  FakeHost_Count(14);
  std::string text;
  // Converted so that lines from both log entries can be searched with the same narrow text in
  // FakeHost_LogContains.
  Utf_Utf16ToUtf8(std::u16string_view(format, Utf_Length16(format)), text);
  FakeHost_AddLogLine(level, std::move(text));
}

SHostBuffer* GetPathDir(SHostBuffer* out, const char16_t* path)
{
  FakeHost_Count(15);
  const std::u16string_view p(path, Utf_Length16(path));
  const size_t sep = LastSeparator(p);
  // The separator stays with the folder: "a/b/c.bin" gives "a/b/". A bare file name gives an empty
  // string, which is still a terminated buffer.
  return FillBuffer16(out, sep == std::u16string_view::npos ? std::u16string_view() : p.substr(0, sep + 1));
}

SHostBuffer* GetPathFileName(SHostBuffer* out, const char16_t* path)
{
  FakeHost_Count(16);
  const std::u16string_view p(path, Utf_Length16(path));
  const size_t sep = LastSeparator(p);
  // The counterpart of GetPathDir: the two results joined give the input back. A path that ends in
  // a separator has an empty name.
  return FillBuffer16(out, sep == std::u16string_view::npos ? p : p.substr(sep + 1));
}

// Returns the index of the last component's dot, or the path's length when it has none, so callers
// can cut or offset without a special case. A dot in a folder name does not count: in "a.b/c" the
// dot is at 1 and the separator at 3, so the answer is 5. A leading dot does count, so ".cfg" is
// all extension.
size_t ExtensionStart(std::u16string_view p)
{
  const size_t dot = p.find_last_of(u'.');
  const size_t sep = LastSeparator(p);
  if (dot == std::u16string_view::npos || (sep != std::u16string_view::npos && dot < sep))
    return p.size();
  return dot;
}

SHostBuffer* GetPathNoExt(SHostBuffer* out, const char16_t* path)
{
  FakeHost_Count(17);
  const std::u16string_view p(path, Utf_Length16(path));
  return FillBuffer16(out, p.substr(0, ExtensionStart(p)));
}

const char16_t* FindPathExt(const char16_t* path)
{
  FakeHost_Count(18);
  // The result points into the caller's own string, at the dot or, without an extension, at the
  // terminator. It is therefore an empty string in that case, not null.
  return path + ExtensionStart(std::u16string_view(path, Utf_Length16(path)));
}

// Folds doubled separators only; "." and ".." are left to the real host.
void NormalizePath(char16_t* dst, const char16_t* src)
{
  FakeHost_Count(19);
  // Building in a local string lets dst and src be the same buffer.
  std::u16string out;
  for (const char16_t* c = src; *c; c++)
  {
    // Backslashes are converted before the doubling test, so a mixed pair such as "\/" folds to
    // one '/' as well. A doubled separator at the very start is folded too.
    const char16_t ch = *c == u'\\' ? u'/' : *c;
    if (!(ch == u'/' && !out.empty() && out.back() == u'/'))
      out.push_back(ch);
  }
  Copy16(dst, out);
}

// Hands the source back unchanged: no includes, no comment removal.
SHostBuffer* PreprocessShader(SHostBuffer* out, const char* source, const std::u16string& folder)
{
  FakeHost_Count(20);
  // A null source gives a buffer that holds just the terminating NUL. The folder is not used, as
  // no include is looked up.
  const size_t len = source ? std::strlen(source) : 0;
  return FillBuffer(out, source, static_cast<uint32_t>(len), 1);
}

const void* GetControllerDB(int32_t* inflatedSize, int32_t* storedSize)
{
  FakeHost_Count(21);
  *inflatedSize = 0;
  *storedSize = 0;
  return nullptr;
}

// --- 22-34: compression, images, hashes, time, geometry ------------------------------------------

int32_t Deflate(void* dst, const void* src, uint32_t capacity, uint32_t len, bool fast, bool raw)
{
  FakeHost_Count(22);
  z_stream z{};
  // Negative window bits ask zlib for a raw deflate stream; positive ones add the zlib header and
  // checksum. The reader must pass the same raw flag to Inflate.
  if (deflateInit2(&z, fast ? 1 : 9, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return -1;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  z.avail_in = len;
  z.next_out = static_cast<Bytef*>(dst);
  z.avail_out = capacity;
  // All input is compressed in a single call, so the whole result must fit in capacity. If it does
  // not, the status is not Z_STREAM_END and the caller gets -1 instead of a partial size.
  const int status = deflate(&z, Z_FINISH);
  const int32_t size = static_cast<int32_t>(z.total_out);
  // Runs before the status is judged, so zlib's internal state is released on failure too.
  deflateEnd(&z);
  return status == Z_STREAM_END ? size : -1;
}

// Shared by entries 23 and 24, which count their calls themselves; counting here would mix up the
// two numbers.
int32_t InflateBytes(void* dst, const void* src, uint32_t dstCapacity, uint32_t srcLen, bool raw)
{
  z_stream z{};
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK)
    return -1;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  z.avail_in = srcLen;
  z.next_out = static_cast<Bytef*>(dst);
  z.avail_out = dstCapacity;
  const int status = inflate(&z, Z_FINISH);
  const int32_t size = static_cast<int32_t>(z.total_out);
  inflateEnd(&z);
  // Truncated or damaged input and a destination that is too small all end without Z_STREAM_END
  // and answer -1. Bytes may already have been written to dst by then.
  return status == Z_STREAM_END ? size : -1;
}

int32_t Inflate(void* dst, const void* src, uint32_t dstCapacity, uint32_t srcLen, bool raw)
{
  FakeHost_Count(23);
  return InflateBytes(dst, src, dstCapacity, srcLen, raw);
}

// The fake knows no scrambling: the payload is inflated as it stands.
int32_t InflateScrambled(void* dst, const void* src, uint32_t dstCapacity, uint32_t srcLen, bool raw, uint32_t,
                         uint32_t)
{
  FakeHost_Count(24);
  return InflateBytes(dst, src, dstCapacity, srcLen, raw);
}

void* DecodeImage(int32_t* width, int32_t* height, const void*, uint32_t)
{
  FakeHost_Count(25);
  *width = 0;
  *height = 0;
  // Null together with a zero size reports that no image was decoded; FreeImage accepts that null.
  return nullptr;
}

void FreeImage(void* pixels)
{
  FakeHost_Count(26);
  std::free(pixels);
}

uint32_t Crc32(uint32_t crc, const void* data, uint32_t len)
{
  FakeHost_Count(27);
  // Start with 0 and pass the previous result to go on: the value for two blocks in turn equals
  // that of the blocks joined. With null data zlib returns its initial value, 0.
  return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(data), len));
}

uint64_t Fnv1a64(const void* data, uint64_t len, uint64_t hash)
{
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The XOR comes before the multiplication, which is what makes this the 1a variant; swapping
  // them changes every hash of non-empty data. The product wraps modulo 2^64 by design, and empty
  // data returns the hash unchanged.
  for (uint64_t i = 0; i < len; i++)
    hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

uint64_t HashFNV1a64(const void* data, uint64_t len)
{
  FakeHost_Count(28);
  // This is the standard 64-bit FNV starting value. Giving this result to HashFNV1a64Continue with
  // a second block yields the hash of both blocks joined.
  return Fnv1a64(data, len, 0xCBF29CE484222325ull);
}

uint64_t HashFNV1a64Continue(const void* data, uint64_t len, uint64_t hash)
{
  FakeHost_Count(29);
  return Fnv1a64(data, len, hash);
}

void Yield()
{
  FakeHost_Count(30);
  std::this_thread::yield();
}

bool DecodeBCTexture(uint8_t*, const void*, int32_t, uint32_t, uint32_t)
{
  return FakeHost_Count(31), false;
}
double GetTimeMS()
{
  // The clock stands still between FakeHost_SetTimeMS calls, so code that waits for time to pass
  // needs the test to move it.
  return FakeHost_Count(32), FakeHost_TimeMS();
}

// The picture keeps its source size.
void FitScaledSize(float* outW, float* outH, uint32_t, float srcW, float srcH, float, float)
{
  FakeHost_Count(33);
  *outW = srcW;
  *outH = srcH;
}

// Centred in the area.
void AlignInRect(float* outX, float* outY, uint32_t, float w, float h, float areaW, float areaH, float, float)
{
  // Half of the free space goes on each side: a width of 640 in an area of 960 gives x = 160. A
  // picture larger than the area gets a negative offset.
  FakeHost_Count(34);
  *outX = (areaW - w) * 0.5f;
  *outY = (areaH - h) * 0.5f;
}

} // namespace

// Assigns its own entries and leaves the rest of the table as it finds it, so the caller must
// clear the table first. A new entry in this group needs its function above and a line here.
void FakeHost_FillFileEntries(SZorvaneHostApi* api)
{
  api->HostApi_GetExeDir = GetExeDir;
  api->HostApi_GetUserDataDir = GetUserDataDir;
  api->HostApi_MakeExePath = MakeExePath;
  api->HostApi_AppendPath = AppendPath;
  api->HostApi_ToBackslashes = ToBackslashes;
  api->HostApi_ReadFile = ReadFile;
  api->HostApi_WriteFile = WriteFile;
  api->HostApi_GetFileSize = GetFileSize;
  api->HostApi_FileExists = FileExists;
  api->HostApi_DirExists = DirExists;
  api->HostApi_Utf16ToUtf8 = Utf16ToUtf8;
  api->HostApi_Utf8ToUtf16 = Utf8ToUtf16;
  api->HostApi_IsLogEnabled = IsLogEnabled;
  api->HostApi_LogPrintf = LogPrintf;
  api->HostApi_LogPrintfW = LogPrintfW;
  api->HostApi_GetPathDir = GetPathDir;
  api->HostApi_GetPathFileName = GetPathFileName;
  api->HostApi_GetPathNoExt = GetPathNoExt;
  api->HostApi_FindPathExt = FindPathExt;
  api->HostApi_NormalizePath = NormalizePath;
  api->HostApi_PreprocessShader = PreprocessShader;
  api->HostApi_GetControllerDB = GetControllerDB;
  api->HostApi_Deflate = Deflate;
  api->HostApi_Inflate = Inflate;
  api->HostApi_InflateScrambled = InflateScrambled;
  api->HostApi_DecodeImage = DecodeImage;
  api->HostApi_FreeImage = FreeImage;
  api->HostApi_Crc32 = Crc32;
  api->HostApi_HashFNV1a64 = HashFNV1a64;
  api->HostApi_HashFNV1a64Continue = HashFNV1a64Continue;
  api->HostApi_Yield = Yield;
  api->HostApi_DecodeBCTexture = DecodeBCTexture;
  api->HostApi_GetTimeMS = GetTimeMS;
  api->HostApi_FitScaledSize = FitScaledSize;
  api->HostApi_AlignInRect = AlignInRect;
}
