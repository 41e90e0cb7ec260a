// Protected data over libsodium's secretbox (XSalsa20-Poly1305) with a per-user key file.
//
// Blob layout: "ZPD1", a 24-byte nonce, then the 16-byte authenticator and the sealed bytes.
// The sealing key is a keyed BLAKE2b hash of the caller's entropy under the file key, so data
// bound to one entropy does not open with another.
#include "platform/protect.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/posix_io_private.h"
#include "platform/random.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Sealing and opening follow the same path: read the user's key file, derive a sealing key from
// it, then run secretbox with that derived key. Sealing may create the key file and opening may
// not; one flag handed down to LoadKey carries the difference. No key is kept between calls, so
// the file is read again each time. Helpers put a reason in the caller's error text and return
// false, and the key copies made on the way sit in wrappers that wipe themselves.
constexpr char kKeyFileName[] = "protect.key";
constexpr unsigned char kMagic[4] = {'Z', 'P', 'D', '1'};
constexpr unsigned char kKeyContext[] = "zorvane protected data v1";
// 4 + 24 = 28 bytes; sealing and opening both find the sealed part at this offset.
constexpr size_t kHeaderSize = sizeof(kMagic) + crypto_secretbox_NONCEBYTES;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it leaves scope, whichever way the function returns.
struct SWipedKey
{
  Key bytes{};
  // sodium_memzero is used because a plain memset on a dying object may be optimised away.
  ~SWipedKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// The result is false in every case, so a caller can report and leave in one return statement.
bool Fail(std::string* error, const std::string& reason)
{
  if (error)
    *error = reason;
  return false;
}

// Ends the folder in '/' so that the file name can be appended directly: "/x/keys" becomes
// "/x/keys/". An empty result means there is no folder to use, and LoadKey stops on it.
std::string KeyFolder(const SPlatProtectScope& scope)
{
  std::string folder = scope.keyFolder.empty() ? Plat_GetDefaultUserDataFolder() : scope.keyFolder;
  if (!folder.empty() && folder.back() != '/')
    folder.push_back('/');
  return folder;
}

// A read may deliver less than asked, so this loops until size bytes are in. End of file before
// that counts as failure.
bool ReadAll(int fd, unsigned char* out, size_t size)
{
  while (size > 0)
  {
    ssize_t got = read(fd, out, size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    out += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Missing is kept apart from Bad because LoadKey creates a key only for Missing. A key file that
// exists but is refused is left in place, since blobs may depend on it.
enum class EKeyRead
{
  Ok,
  Missing,
  Bad,
};

// Reads the key file, refusing anything that is not the user's own regular file of key size.
// A key readable by others is closed up (it still works, but it is no longer private).
EKeyRead ReadKeyFile(const std::string& path, Key* key, std::string* error)
{
  // With O_NOFOLLOW a symbolic link at this path fails to open and gives Bad, not Missing.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
  {
    if (errno == ENOENT)
      return EKeyRead::Missing;
    Fail(error, "cannot open the key file " + path + ": " + std::strerror(errno));
    return EKeyRead::Bad;
  }
  struct stat info;
  // The checks use the open descriptor, so they describe the same file that is read below, even if
  // the path is changed meanwhile.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() &&
            info.st_size == static_cast<off_t>(key->size());
  // 077 covers the group and other bits: 0644 & 077 is 044, so that file is tightened to 0600,
  // while 0600 gives 0 and is left alone.
  if (ok && (info.st_mode & 077) != 0)
  {
    Plat_Log(PlatLog_Warning, ("the key file " + path + " was open to other users; it is now private").c_str());
    fchmod(fd, 0600);
  }
  ok = ok && ReadAll(fd, key->data(), key->size());
  close(fd);
  if (!ok)
  {
    Fail(error, "the key file " + path + " is not a private key file of this user");
    return EKeyRead::Bad;
  }
  return EKeyRead::Ok;
}

// Makes a new key file without ever replacing one: the key is written to a private temporary
// file and linked into place, which fails when another process got there first.
bool CreateKeyFile(const std::string& folder, const std::string& path, std::string* error)
{
  if (!Plat_CreateFolders(folder, 0700))
    return Fail(error, "cannot create the folder " + folder);
  SWipedKey fresh;
  if (!Plat_GetRandomBytes(fresh.bytes.data(), fresh.bytes.size()))
    return Fail(error, "no random bytes for a new key");
  unsigned char tag[2] = {};
  Plat_GetRandomBytes(tag, sizeof(tag));
  // The process id and a number from 0 to 65535 keep concurrent creators apart; tag bytes 0x34 and
  // 0x12 give 4660. O_EXCL below turns a remaining clash into an error instead of sharing the
  // file.
  std::string temp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(tag[0] | (tag[1] << 8));
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return Fail(error, "cannot create " + temp + ": " + std::strerror(errno));
  // The key must be complete and flushed before the link gives it its final name, because readers
  // take whatever has that name as the key.
  bool written = PosixIo_WriteAll(fd, fresh.bytes.data(), fresh.bytes.size()) && fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even when writing
  // failed.
  written = close(fd) == 0 && written;
  // EEXIST counts as success: another creator's key is in place, this one is discarded, and
  // LoadKey reads the file back to get the winner's key.
  bool linked = written && (link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
  // After a successful link the file lives on under its final name; otherwise this removes the
  // leftover.
  unlink(temp.c_str());
  if (!linked)
    return Fail(error, "cannot store the key file " + path);
  return true;
}

// Reads the file key, creating it first when create is set and the file is missing. After creation
// the key comes from the file, not from the fresh bytes, so racing processes end up with the same
// one.
bool LoadKey(const SPlatProtectScope& scope, bool create, Key* key, std::string* error)
{
  if (sodium_init() < 0)
    return Fail(error, "the cryptography library cannot start");
  std::string folder = KeyFolder(scope);
  if (folder.empty())
    return Fail(error, "no folder for the key file");
  std::string path = folder + kKeyFileName;
  EKeyRead result = ReadKeyFile(path, key, error);
  if (result == EKeyRead::Missing && create)
  {
    if (!CreateKeyFile(folder, path, error))
      return false;
    result = ReadKeyFile(path, key, error);
  }
  if (result == EKeyRead::Missing)
    return Fail(error, "there is no key file " + path);
  return result == EKeyRead::Ok;
}

// Hashes the context text, then any entropy, keyed with the file key. Changing the order, the text
// or its length (the terminating zero is hashed too) gives another key, and existing blobs no
// longer open. Null or zero-size entropy gives the same key as none.
void DeriveSealingKey(const Key& fileKey, const SPlatProtectScope& scope, Key* sealing)
{
  crypto_generichash_state state;
  crypto_generichash_init(&state, fileKey.data(), fileKey.size(), sealing->size());
  crypto_generichash_update(&state, kKeyContext, sizeof(kKeyContext));
  if (scope.entropy && scope.entropySize > 0)
    crypto_generichash_update(&state, static_cast<const unsigned char*>(scope.entropy), scope.entropySize);
  crypto_generichash_final(&state, sealing->data(), sealing->size());
  // The hash state was set up from the file key, so it is wiped as well.
  sodium_memzero(&state, sizeof(state));
}

bool SealingKey(const SPlatProtectScope& scope, bool create, Key* sealing, std::string* error)
{
  SWipedKey fileKey;
  if (!LoadKey(scope, create, &fileKey.bytes, error))
    return false;
  DeriveSealingKey(fileKey.bytes, scope, sealing);
  return true;
}
} // namespace

bool Plat_ProtectData(const void* data, size_t size, std::vector<uint8_t>* blob, const SPlatProtectScope& scope,
                      std::string* error)
{
  if (!blob || (!data && size > 0))
    return Fail(error, "no data or no place for the result");
  SWipedKey sealing;
  if (!SealingKey(scope, true, &sealing.bytes, error))
    return false;
  // The blob is sized once, before pointers into it are taken: 5 bytes of data make 28 + 16 + 5 =
  // 49.
  blob->assign(kHeaderSize + crypto_secretbox_MACBYTES + size, 0);
  std::memcpy(blob->data(), kMagic, sizeof(kMagic));
  unsigned char* nonce = blob->data() + sizeof(kMagic);
  if (!Plat_GetRandomBytes(nonce, crypto_secretbox_NONCEBYTES))
    return Fail(error, "no random bytes for a nonce");
  crypto_secretbox_easy(blob->data() + kHeaderSize, static_cast<const unsigned char*>(data), size, nonce,
                        sealing.bytes.data());
  return true;
}

bool Plat_UnprotectData(const void* blob, size_t size, std::vector<uint8_t>* data, const SPlatProtectScope& scope,
                        std::string* error)
{
  if (!data)
    return Fail(error, "no place for the result");
  data->clear();
  const auto* bytes = static_cast<const unsigned char*>(blob);
  // The smallest valid blob is 28 + 16 = 44 bytes, which holds empty data. This test also keeps
  // the subtractions below from wrapping.
  if (!bytes || size < kHeaderSize + crypto_secretbox_MACBYTES || std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0)
    return Fail(error, "not a protected data blob");
  SWipedKey sealing;
  // No key is created here, since a new one could not open an existing blob.
  if (!SealingKey(scope, false, &sealing.bytes, error))
    return false;
  size_t sealedSize = size - kHeaderSize;
  // For a 49-byte blob the sealed part is 21 bytes and the data 5.
  data->resize(sealedSize - crypto_secretbox_MACBYTES);
  if (crypto_secretbox_open_easy(data->data(), bytes + kHeaderSize, sealedSize, bytes + sizeof(kMagic),
                                 sealing.bytes.data()) != 0)
  {
    data->clear();
    return Fail(error, "the protected data is damaged or was sealed with another key");
  }
  return true;
}
