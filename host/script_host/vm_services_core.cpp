// General services: the log, assert, version, the script heap (vm_alloc/vm_free), maths, number
// conversions and the transfer ring. Every range a service touches goes through vm_view.h; a
// range that does not fit does nothing and the service returns 0.
//
// Deliberate choices:
// - Logged script text has control bytes written as \xNN and each line cut at 4 KiB, so a script
//   cannot forge log lines or flood one line.
// - vm_free checks more than the guard word: the block size must be at least 32 and a multiple of
//   16, and the block must lie in [4096, heap top). The guard is cleared on free, so a second free
//   of the same pointer is logged instead of putting the range on the free list twice.
// - Number conversions use the "C" locale and 32-bit long semantics (values saturate at the
//   32-bit limits), so a script gets what a 32-bit C library would give it.
// - The transfer-ring size hint saturates instead of wrapping.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "base/format.h"
#include "base/log.h"
#include "host/plugins/host_api.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <mutex>
#include <string>

namespace
{

constexpr uint32_t kHeapGuard = 0x12346669u;
constexpr uint32_t kLogLineMax = 4096;

int32_t LogText(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto text = VMHost_PString(s, p);
  if (!text)
    return 0;
  Log_Printf(0, "%s", VMHost_EscapeLogText(*text, kLogLineMax).c_str());
  return 0;
}

int32_t AssertFailed(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto name = VMHost_PString(s, p);
  Log_Printf(2, "VM failed assert: Module %s, line %i\nHalting execution\n",
             VMHost_EscapeLogText(name.value_or(std::string_view()), kLogLineMax).c_str(), a);
  s->runFlags |= kVMRun_Leave;
  s->cycles = s->budget;
  return 0;
}

int32_t GetApiVersion(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (p != nullptr)
    VMView_Put<int32_t>(s, VMView_AddressOf(s, p), 2);
  return 0;
}

int32_t GetTimeMS(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (p != nullptr)
    VMView_Put<double>(s, VMView_AddressOf(s, p), Host_GetTimeMS());
  return 0;
}

int32_t VmAlloc(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  const uint32_t size = static_cast<uint32_t>(a);
  if (size == 0)
    return 0;
  const uint64_t blockSize = ((uint64_t(size) + 15) & ~uint64_t(15)) + 16;
  CZorvaneVM* vm = VMHost_Vm(s);
  const uint32_t address = blockSize > 0xFFFFFFFFu ? kVMNoBlock : VM_AllocBlock(vm, static_cast<uint32_t>(blockSize));
  if (address == kVMNoBlock)
  {
    Log_Printf(2, "vm_alloc failed for size: %i\n", a);
    return 0;
  }
  // The block may have moved memory: every view is made from here on.
  const uint32_t header[4] = {kHeapGuard, static_cast<uint32_t>(blockSize), 0, 0};
  VMView_Write(s, address, header, sizeof(header));
  return static_cast<int32_t>(address + 16);
}

int32_t VmFree(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  const uint32_t pointer = static_cast<uint32_t>(a);
  if (pointer == 0)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  const uint32_t block = pointer - 16;
  uint32_t header[2] = {};
  const bool readable = pointer >= 16 && VMView_Read(s, block, header, sizeof(header));
  const uint32_t size = header[1];
  if (!readable || header[0] != kHeapGuard || size < 32 || (size & 15) != 0 || block < kVMHeapStart ||
      uint64_t(block) + size > vm->heapTop)
  {
    Log_Printf(2, "Corrupt memory around VM alloc pointer: %08X\n", pointer);
    return 0;
  }
  VMView_Put<uint32_t>(s, block, 0);
  VM_FreeBlock(vm, block, size);
  return 0;
}

template<double (*kFn)(double)> int32_t Math1(SVMCpuState* s, uint8_t* p, int32_t, int32_t b)
{
  const auto x = p != nullptr ? VMView_Get<double>(s, VMView_AddressOf(s, p)) : std::nullopt;
  if (x)
    VMView_Put<double>(s, static_cast<uint32_t>(b), kFn(*x));
  return 0;
}

template<double (*kFn)(double, double)> int32_t Math2(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto x = p != nullptr ? VMView_Get<double>(s, VMView_AddressOf(s, p)) : std::nullopt;
  const auto y = VMView_Get<double>(s, static_cast<uint32_t>(a));
  if (x && y)
    VMView_Put<double>(s, static_cast<uint32_t>(b), kFn(*x, *y));
  return 0;
}

double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }
double Atan2(double x, double y) { return std::atan2(x, y); }
double Exp(double x) { return std::exp(x); }
double Fmod(double x, double y) { return std::fmod(x, y); }
double Ceil(double x) { return std::ceil(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Pow(double x, double y) { return std::pow(x, y); }
double Fabs(double x) { return std::fabs(x); }
double Sqrt(double x) { return std::sqrt(x); }

locale_t CLocale()
{
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

int32_t FormatDouble(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto v = VMView_Get<double>(s, static_cast<uint32_t>(a));
  if (p == nullptr || !v)
    return 0;
  char text[318];
  const int n = Fmt_Format(text, sizeof(text), "%f", *v);
  if (n < 0)
    return 0;
  const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(n), sizeof(text) - 1);
  VMView_Write(s, VMView_AddressOf(s, p), text, length + 1);
  return 0;
}

/// The end address rule of services 31-33: address 0 means none; otherwise the u32 cell must fit.
bool EndCellFits(const SVMCpuState* s, uint32_t endCell)
{
  return endCell == 0 || VMView_Span(s, endCell, 4) != nullptr;
}

void StoreEnd(SVMCpuState* s, uint32_t endCell, uint8_t* p, const char* text, const char* end)
{
  if (endCell != 0)
    VMView_Put<uint32_t>(s, endCell, VMView_AddressOf(s, p) + static_cast<uint32_t>(end - text));
}

int32_t Atof(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto text = VMHost_PString(s, p);
  if (text && VMView_Span(s, static_cast<uint32_t>(a), 8) != nullptr)
    VMView_Put<double>(s, static_cast<uint32_t>(a), strtod_l(text->data(), nullptr, CLocale()));
  return 0;
}

/// strtol as a 32-bit C library gives it: out-of-range values saturate at the 32-bit limits.
int32_t Strtol32(const char* text, char** end, int base)
{
  errno = 0;
  const long long v = strtoll_l(text, end, base, CLocale());
  if (v > INT32_MAX)
    return INT32_MAX;
  if (v < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(v);
}

/// strtoul as a 32-bit C library gives it: a magnitude above 32 bits gives 0xFFFFFFFF, a minus sign
/// negates in 32 bits.
uint32_t Strtoul32(const char* text, char** end, int base)
{
  errno = 0;
  const unsigned long long v = strtoull_l(text, end, base, CLocale());
  const char* t = text;
  while (*t == ' ' || (*t >= '\t' && *t <= '\r'))
    ++t;
  const bool negative = *t == '-';
  const unsigned long long magnitude = negative ? 0ull - v : v;
  if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
    return 0xFFFFFFFFu;
  return negative ? static_cast<uint32_t>(0ull - magnitude) : static_cast<uint32_t>(magnitude);
}

int32_t Atoi(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto text = VMHost_PString(s, p);
  if (!text)
    return 0;
  // A 32-bit atoi is strtol cut to int, which is the saturated value here.
  return Strtol32(text->data(), nullptr, 10);
}

/// Services 31 and 32: the string at P in base b; the end address stored at a when a is nonzero.
template<typename T, T (*kConvert)(const char*, char**, int)>
int32_t StrtoInt(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto text = VMHost_PString(s, p);
  if (!text || !EndCellFits(s, static_cast<uint32_t>(a)) || b < 0 || b == 1 || b > 36)
    return 0;
  char* end = nullptr;
  const T v = kConvert(text->data(), &end, b);
  StoreEnd(s, static_cast<uint32_t>(a), p, text->data(), end);
  return static_cast<int32_t>(v);
}

int32_t Strtod(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto text = VMHost_PString(s, p);
  if (!text || !EndCellFits(s, static_cast<uint32_t>(a)) || VMView_Span(s, static_cast<uint32_t>(b), 8) == nullptr)
    return 0;
  char* end = nullptr;
  const double v = strtod_l(text->data(), &end, CLocale());
  StoreEnd(s, static_cast<uint32_t>(a), p, text->data(), end);
  VMView_Put<double>(s, static_cast<uint32_t>(b), v);
  return 0;
}

int32_t ReserveTransfer(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  std::lock_guard run(vm->runLock);
  uint32_t& hint = vm->rings[0].sizeHint;
  const uint64_t sum = uint64_t(hint) + static_cast<uint32_t>(a);
  hint = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
  return 0;
}

int32_t AllocTransfer(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (p == nullptr || VMView_Span(s, VMView_AddressOf(s, p), 4) == nullptr)
    return 0;
  // The ring's first use may move memory: keep the VM address, not the view.
  const uint32_t cell = VMView_AddressOf(s, p);
  const uint32_t address = VM_AllocTransfer(VMHost_Vm(s), static_cast<uint32_t>(a), 0);
  VMView_Put<uint32_t>(s, cell, address);
  return 0;
}

} // namespace

std::string VMHost_EscapeLogText(std::string_view text, uint32_t lineMax)
{
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  uint32_t line = 0;
  for (const char ch : text)
  {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c == '\n')
    {
      out.push_back('\n');
      line = 0;
      continue;
    }
    const bool control = c < 0x20 || c == 0x7F;
    const uint32_t width = control ? 4 : 1;
    if (line + width > lineMax)
      continue;
    line += width;
    if (!control)
    {
      out.push_back(ch);
      continue;
    }
    out += "\\x";
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

void VMHost_FillCoreServices(VMHostServiceFn* table)
{
  table[0] = LogText;
  table[2] = AssertFailed;
  table[3] = GetApiVersion;
  table[5] = GetTimeMS;
  table[6] = VmAlloc;
  table[7] = VmFree;
  table[13] = Math1<Sin>;
  table[14] = Math1<Cos>;
  table[15] = Math1<Tan>;
  table[16] = Math1<Asin>;
  table[17] = Math1<Acos>;
  table[18] = Math1<Atan>;
  table[19] = Math2<Atan2>;
  table[20] = Math1<Exp>;
  table[21] = Math2<Fmod>;
  table[22] = Math1<Ceil>;
  table[23] = Math1<Floor>;
  table[24] = Math1<Log>;
  table[25] = Math2<Pow>;
  table[26] = Math1<Fabs>;
  table[27] = Math1<Sqrt>;
  table[28] = FormatDouble;
  table[29] = Atof;
  table[30] = Atoi;
  table[31] = StrtoInt<int32_t, Strtol32>;
  table[32] = StrtoInt<uint32_t, Strtoul32>;
  table[33] = Strtod;
  table[313] = ReserveTransfer;
  table[314] = AllocTransfer;
}
