#include "font_file_stream.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace runtime::surface {
namespace {

// FreeType reads a glyph from three tables (loca, glyf, hmtx) and the
// tables it checks at opening from several more: a few blocks, the oldest
// replaced, serve most of its reads.
constexpr Sint64 kBlockBytes = 4096;
constexpr size_t kBlocks = 8;

struct Block {
  Sint64 start = 0;
  Sint64 length = 0;  // 0: nothing held
  uint64_t used = 0;  // when it last served a read
  std::array<unsigned char, kBlockBytes> bytes{};
};

struct FontFile {
  std::string path;
  int error = 0;  // the first failed read's errno; 0 while reads succeed
  int fd = -1;
  Sint64 size = 0;
  Sint64 position = 0;
  uint64_t reads = 0;
  std::array<Block, kBlocks> blocks;
};

FontFile* of(SDL_RWops* rw) { return static_cast<FontFile*>(rw->hidden.unknown.data1); }

// Bytes read, short only at the end of the file; -1 when the system fails
// the read, which is said once per file on stderr and to SDL: a damaged or
// vanished font is not silently a shorter one.
Sint64 pread_all(FontFile& f, void* to, Sint64 count, Sint64 offset) {
  Sint64 done = 0;
  while (done < count) {
    const ssize_t n = ::pread(f.fd, static_cast<char*>(to) + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0) {
      if (f.error == 0) std::fprintf(stderr, "fonts: reading %s: %s\n", f.path.c_str(), std::strerror(errno));
      f.error = errno;
      SDL_SetError("%s: %s", f.path.c_str(), std::strerror(errno));
      return -1;
    }
    done += n;
  }
  return done;
}

Sint64 size_of(SDL_RWops* rw) { return of(rw)->size; }

Sint64 seek(SDL_RWops* rw, Sint64 offset, int whence) {
  FontFile* f = of(rw);
  const Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? f->position : f->size;
  if ((whence != RW_SEEK_SET && whence != RW_SEEK_CUR && whence != RW_SEEK_END) || base + offset < 0) {
    SDL_SetError("font file: bad seek");
    return -1;
  }
  return f->position = base + offset;
}

// The block holding offset at, read in if no block does; nullptr past the end.
const Block* block_at(FontFile& f, Sint64 at) {
  ++f.reads;
  for (Block& b : f.blocks) {
    if (b.length > 0 && at >= b.start && at < b.start + b.length) {
      b.used = f.reads;
      return &b;
    }
  }
  Block& oldest = *std::min_element(f.blocks.begin(), f.blocks.end(),
                                    [](const Block& x, const Block& y) { return x.used < y.used; });
  oldest.start = at - at % kBlockBytes;
  oldest.length = std::max<Sint64>(pread_all(f, oldest.bytes.data(), kBlockBytes, oldest.start), 0);
  oldest.used = f.reads;
  if (oldest.start + oldest.length <= at) {
    oldest.length = 0;
    return nullptr;
  }
  return &oldest;
}

size_t read(SDL_RWops* rw, void* to, size_t size, size_t count) {
  FontFile& f = *of(rw);
  if (size == 0 || count == 0 || f.position >= f.size) return 0;
  const Sint64 wanted =
      std::min<Sint64>(f.size - f.position, static_cast<Sint64>(std::min(count, SIZE_MAX / size) * size));
  auto* out = static_cast<unsigned char*>(to);
  Sint64 done = 0;
  if (wanted >= kBlockBytes) {
    // Whole tables go straight to the caller.
    done = pread_all(f, out, wanted, f.position);
    if (done < 0) return 0;
  } else {
    while (done < wanted) {
      const Sint64 at = f.position + done;
      const Block* b = block_at(f, at);
      if (!b) {
        if (f.error != 0) return 0;
        break;
      }
      const Sint64 n = std::min(wanted - done, b->start + b->length - at);
      std::memcpy(out + done, b->bytes.data() + (at - b->start), static_cast<size_t>(n));
      done += n;
    }
  }
  f.position += done;
  return static_cast<size_t>(done) / size;
}

size_t write(SDL_RWops*, const void*, size_t, size_t) {
  SDL_SetError("font file: read-only");
  return 0;
}

int close(SDL_RWops* rw) {
  FontFile* f = of(rw);
  ::close(f->fd);
  delete f;
  SDL_FreeRW(rw);
  return 0;
}

}  // namespace

SDL_RWops* open_font_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SDL_SetError("%s", std::strerror(errno));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SDL_SetError("%s", std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    ::close(fd);
    return nullptr;
  }
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->size = size_of;
  rw->seek = seek;
  rw->read = read;
  rw->write = write;
  rw->close = close;
  auto* f = new FontFile;
  f->path = path;
  f->fd = fd;
  f->size = static_cast<Sint64>(st.st_size);
  rw->hidden.unknown.data1 = f;
  return rw;
}

}  // namespace runtime::surface
