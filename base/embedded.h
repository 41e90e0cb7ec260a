#pragma once
// Files packed into the program at build time (cmake: zorv_embed). Each is a zlib stream
// (deflate, window bits 15) with its stored and inflated sizes; the generated header of a set
// declares the set for lookup by name and each file by itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

/// One packed file. Static data: never freed, valid for the program's life.
struct SEmbeddedFile
{
  const char* name;    ///< path relative to the set's base folder, '/'-separated
  const uint8_t* data; ///< zlib stream
  size_t storedSize;   ///< bytes at data
  size_t inflatedSize; ///< bytes the stream inflates to
};

/// The files of one zorv_embed() call, in the order they were listed.
struct SEmbeddedSet
{
  const SEmbeddedFile* const* files;
  size_t count;
};

/// The file of set whose name is exactly name, or null.
inline const SEmbeddedFile* Embedded_Find(const SEmbeddedSet& set, std::string_view name)
{
  for (size_t i = 0; i < set.count; ++i)
  {
    if (name == set.files[i]->name)
      return set.files[i];
  }
  return nullptr;
}
