// A file mapped read-only for as long as the object lives. Fonts are read
// through it: FreeType reads a face's tables in hundreds of small pieces, and
// through a file stream each piece costs a seek and a read.
#pragma once

#include <cstddef>
#include <string>

namespace runtime::surface {

class MappedFile {
 public:
  // Empty when the file cannot be opened or mapped, or is empty.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace runtime::surface
