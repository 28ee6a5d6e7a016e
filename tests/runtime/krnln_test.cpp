// krnln.fne as the launcher sees it: GetNewSock, whose entry refuses an
// image it cannot read without running anything of it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/runtime.h"
#include "runtime/services.h"

// The executable carrying an image tells its length; this test carries four
// bytes that are no image.
extern "C" __attribute__((visibility("default"))) const uint32_t qhsy_program_image_size = 4;

namespace {

TEST(Krnln, GetNewSockGivesTheEntryFor1000OnlyAndItRefusesADamagedImage) {
  void* lib = dlopen(QHSY_KRNLN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using GetNewSock = RuntimeEntry (*)(int);
  auto get = reinterpret_cast<GetNewSock>(dlsym(lib, "GetNewSock"));
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get(999), nullptr);
  RuntimeEntry entry = get(1000);
  ASSERT_NE(entry, nullptr);
  const unsigned char not_an_image[4] = {1, 2, 3, 4};
  EXPECT_EQ(entry(not_an_image), runtime::kLoadFailedExitCode);
  // Kept loaded, as the launcher keeps it: SDL and fontconfig hold on to it.
}

}  // namespace
