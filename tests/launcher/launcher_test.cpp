// The launcher's steps run in-process against a fresh temporary folder, with
// real files, real zlib and real shared libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "launcher/launcher.h"
#include "launcher/package.h"
#include "launcher/posix_platform.h"
#include "package_fixture.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::ExecutableBuilder;
using testing::read_bytes;

// The hand-off test compares this array's address with the pointer the kernel stored, so
// run_launcher must be given this very array and not a copy.
constexpr unsigned char kImage[] = {'I', 'M', 'G', 0};
// Where the builder's unchanged fields lead: the directory number 0x00060005 in hex, without its
// leading zeros, after the prefix E_N.
constexpr const char* kDefaultDirectory = "E_N60005";

std::vector<uint8_t> good_kernel() { return read_bytes(QHSY_TEST_KERNEL_GOOD); }

// A missing directory and an empty one both give an empty set, so a caller that cares about the
// difference must test for it separately. The set makes comparisons independent of the order in
// which the directory is read; subdirectories are listed by name but not entered.
std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  if (!fs::is_directory(directory)) return names;
  for (const auto& item : fs::directory_iterator(directory)) names.insert(item.path().filename().string());
  return names;
}

// Gives each test its own root_ holding the executable ("program") and the temporary folder
// ("tmp"). Keeping temp_ one level below root_ lets a test see files that climbed out of it, and
// they are still removed with root_.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A message box would wait for a click that never comes.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer; root_ is
    // taken from the string only after that has succeeded.
    std::string pattern = (fs::temp_directory_path() / "launcher-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    temp_ = root_ / "tmp";
    fs::create_directory(temp_);
    exe_ = root_ / "program";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Overwrites the executable but leaves temp_ as it is, so a second launch in the same test meets
  // the files the first one extracted.
  Outcome launch(const std::vector<uint8_t>& executable) {
    testing::write_bytes(exe_, executable);
    return launch_existing();
  }
  // Runs whatever is at exe_, even nothing. The platform is built anew on each call, so a test may
  // point temp_ elsewhere between launches. Each call replaces stderr_ with the output of its own
  // run.
  Outcome launch_existing() {
    PosixPlatform platform(PosixPaths{exe_.string(), temp_.string()});
    ::testing::internal::CaptureStderr();
    auto outcome = run_launcher(platform, kImage);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return outcome;
  }
  fs::path extracted(const std::string& name, const char* directory = kDefaultDirectory) const {
    return temp_ / directory / name;
  }
  // Reads stderr_ as well as the outcome, so it must follow the launch it judges before another
  // one runs. Passing launch(...) directly as the argument keeps that order, because arguments are
  // evaluated before the body.
  void expect_failure(const Outcome& outcome, Message message) const {
    EXPECT_EQ(outcome.failure, message) << (outcome.failure ? message_text(*outcome.failure) : "no failure");
    EXPECT_EQ(outcome.exit_code, kFailureExitCode);
    EXPECT_EQ(stderr_, std::string("Error: ") + message_text(message) + "\n");
  }

  fs::path root_, temp_, exe_;
  std::string stderr_;
};

// ---- One message per malformed executable ----------------------------------

struct MessageCase {
  const char* name;
  // Alters a default builder before build() is called; whatever it leaves alone stays well formed,
  // so each case has a single cause.
  std::function<void(ExecutableBuilder&)> change;
  Message expected;
};

// Pads the executable to exactly the given size. The filler is not part of package(), so if the
// package takes 300 bytes, a total of 1007 leaves 707 for the filler. The total must not be
// smaller than the package, or the unsigned subtraction wraps round.
void set_total_size(ExecutableBuilder& b, size_t total) {
  b.filler_size = 0;
  b.filler_size = total - b.package().size();
}
// Cuts the block while it is unscrambled. The trailer's size is computed after the edit, so it
// still matches the shortened block and the reader gets past the trailer.
testing::Edit resize_block(size_t size) {
  return [size](std::vector<uint8_t>& block) { block.resize(size); };
}
// Replaces the encoded table as a whole, bypassing write_table(); the declared table size follows
// the new bytes unless table_size is set too.
void table_of(ExecutableBuilder& b, std::vector<uint8_t> table) { b.table = std::move(table); }
void entry_named(ExecutableBuilder& b, std::string name) { b.files.push_back({std::move(name), bytes_of("x")}); }
// Makes one raw entry whose declared size need not match its data: the name with its NUL, the size
// as four little-endian bytes, then the data. With 100 and 99 it gives 10 + 4 + 99 = 113 bytes,
// one short of what the entry claims. The explicit length 10 keeps the NUL in the view.
std::vector<uint8_t> entry_with_size(uint32_t size, size_t data_bytes) {
  std::vector<uint8_t> t = bytes_of(std::string_view("krnln.fne\0", 10));
  for (int i = 0; i < 4; ++i) t.push_back(static_cast<uint8_t>(size >> (8 * i)));
  t.resize(t.size() + data_bytes, 0xAA);
  return t;
}

// The default package is well formed, but its kernel entry is no loadable library.
// FailedToLoadKernel therefore means that every earlier check passed, which is how the 1008-byte
// case shows the size limit from its accepted side, with 1007 just below it.
const MessageCase kMessageCases[] = {
    {"FileOf1007Bytes", [](auto& b) { set_total_size(b, 1007); }, Message::InvalidData},
    {"FileOf1008BytesPassesTheSizeTest", [](auto& b) { set_total_size(b, 1008); }, Message::FailedToLoadKernel},
    {"TrailerMagicWrong", [](auto& b) { b.trailer_magic = kPackageMagic ^ 1; }, Message::InvalidData},
    {"BlockSizeBelowFour", [](auto& b) { b.trailer_block_size = 3; }, Message::InvalidData},
    {"BlockSizeNegative", [](auto& b) { b.trailer_block_size = 0xFFFFFFF0u; }, Message::InvalidData},
    {"BlockSizeEqualsTrailerPosition",
     [](auto& b) { b.trailer_block_size = static_cast<uint32_t>(b.build().size() - kTrailerSize); },
     Message::InvalidData},
    {"BlockMagicWrong", [](auto& b) { b.edit_plain_block = [](auto& block) { block[0] ^= 1; }; },
     Message::FailedToReadBlock},
    {"BlockOfFourBytes", [](auto& b) { b.edit_plain_block = resize_block(4); }, Message::InvalidData},
    {"BlockOfTwentyBytes", [](auto& b) { b.edit_plain_block = resize_block(20); }, Message::InvalidData},
    {"BlockOfTwentyOneBytesHoldsNoStream", [](auto& b) { b.edit_plain_block = resize_block(21); },
     Message::FailedToDecompress},
    {"DirectoryNameWithoutNul",
     [](auto& b) {
       // Everything behind the fixed header becomes 'A', so no zero byte is left to end the
       // directory name, while the header itself still passes its checks.
       b.edit_plain_block = [](auto& block) { std::fill(block.begin() + kBlockHeaderSize, block.end(), 'A'); };
     },
     Message::InvalidData},
    {"DirectoryNameClimbsOut", [](auto& b) { b.fields.directory_name = ".."; }, Message::InvalidData},
    {"DirectoryNameWithSeparator", [](auto& b) { b.fields.directory_name = "../escape"; }, Message::InvalidData},
    {"TableMagicWrong", [](auto& b) { b.edit_plain_block = [](auto& block) { block[13] ^= 1; }; },
     Message::InvalidData},
    {"TableSizeZero", [](auto& b) { b.table_size = 0; }, Message::InvalidData},
    {"TableSizeMinusOne", [](auto& b) { b.table_size = 0xFFFFFFFFu; }, Message::InvalidData},
    {"TableSizeTopBit", [](auto& b) { b.table_size = 0x80000000u; }, Message::InvalidData},
    {"StreamInflatesPastTableSize",
     [](auto& b) { b.table_size = static_cast<uint32_t>(write_table(b.files).size() - 1); },
     Message::FailedToDecompress},
    {"StreamDamaged", [](auto& b) { b.edit_stream = [](auto& s) { s[s.size() / 2] ^= 0x55; }; },
     Message::FailedToDecompress},
    {"StreamTruncated", [](auto& b) { b.edit_stream = [](auto& s) { s.erase(s.end() - 5, s.end()); }; },
     Message::FailedToDecompress},
    {"EmptyTable",
     [](auto& b) {
       // A derived size would be 0, which is refused earlier as invalid data. Declaring 1 lets the
       // empty stream through, so an inflated table shorter than declared is accepted and the
       // search for a kernel finds nothing.
       table_of(b, {});
       b.table_size = 1;
     },
     Message::KernelNotFound},
    {"EntryNameRunsPastTable", [](auto& b) { table_of(b, bytes_of("krnln.fne")); }, Message::InvalidData},
    {"EntrySizeCut", [](auto& b) { table_of(b, bytes_of(std::string_view("krnln.fne\0\1\0", 12))); },
     Message::InvalidData},
    {"EntryDataRunsPastTable", [](auto& b) { table_of(b, entry_with_size(100, 99)); }, Message::InvalidData},
    {"EntryNameParent", [](auto& b) { entry_named(b, ".."); }, Message::InvalidData},
    {"EntryNameDot", [](auto& b) { entry_named(b, "."); }, Message::InvalidData},
    {"EntryNameEmpty", [](auto& b) { entry_named(b, ""); }, Message::InvalidData},
    {"EntryNameClimbsOut", [](auto& b) { entry_named(b, "../../escape"); }, Message::InvalidData},
    {"EntryNameWithSlash", [](auto& b) { entry_named(b, "sub/file"); }, Message::InvalidData},
    {"EntryNameWithBackslash", [](auto& b) { entry_named(b, "..\\escape"); }, Message::InvalidData},
    {"EntryNameTooLong", [](auto& b) { entry_named(b, std::string(kMaxNameLength + 1, 'n')); }, Message::InvalidData},
    {"NoKernelEntry",
     [](auto& b) {
       // Assigning replaces the default files, kernel included, whereas entry_named() appends to
       // them.
       b.files = {{"iext.fne", bytes_of("x")}};
     },
     Message::KernelNotFound},
    {"KernelIsNoLibrary", [](auto&) {}, Message::FailedToLoadKernel},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class MessageTest : public LauncherTest, public ::testing::WithParamInterface<MessageCase> {};

// Separates what read_package() can report by itself from failures that arise only once extraction
// or loading has begun. A case that expects a new kind of package error needs that message added
// here.
bool is_package_fault(Message message) {
  return message == Message::InvalidData || message == Message::FailedToReadBlock ||
         message == Message::FailedToDecompress;
}

// Feeds the same bytes to the launcher and to read_package(). For a package fault both must give
// the same message and no file may be extracted; for the other messages the package must read
// well, since the failure comes later.
TEST_P(MessageTest, ShowsItsMessageAndWritesNothingForAMalformedPackage) {
  ExecutableBuilder builder;
  GetParam().change(builder);
  const auto executable = builder.build();
  expect_failure(launch(executable), GetParam().expected);

  // The in-memory reader and the launcher agree on what is malformed.
  auto package = read_package(executable);
  if (is_package_fault(GetParam().expected)) {
    ASSERT_FALSE(package.ok());
    EXPECT_EQ(package.error(), GetParam().expected);
    EXPECT_TRUE(names_in(temp_ / kDefaultDirectory).empty());
  } else {
    EXPECT_TRUE(package.ok());
  }
  for (const auto& name : names_in(temp_)) EXPECT_EQ(name, kDefaultDirectory) << "written outside";
  // Both climbing names would land here: "../escape" taken from tmp, and "../../escape" taken from
  // tmp/E_N60005.
  EXPECT_FALSE(fs::exists(root_ / "escape"));
}

// GoogleTest uses the result as part of the test name, so case names must be unique and made of
// letters and digits.
std::string case_name(const ::testing::TestParamInfo<MessageCase>& param) { return param.param.name; }
INSTANTIATE_TEST_SUITE_P(Launcher, MessageTest, ::testing::ValuesIn(kMessageCases), case_name);

// Nothing has been written to exe_ at this point, since launch_existing() skips the write that
// launch() does.
TEST_F(LauncherTest, MissingExecutableCantBeOpened) { expect_failure(launch_existing(), Message::CantOpenFile); }

TEST_F(LauncherTest, FileShorterThanATrailerIsInvalid) {
  expect_failure(launch(bytes_of("short")), Message::InvalidData);
}

TEST_F(LauncherTest, NoTemporaryFolder) {
  testing::write_bytes(exe_, ExecutableBuilder{}.build());
  // The platform is set up by hand because launch_existing() would pass temp_ as the folder.
  PosixPlatform platform(PosixPaths{exe_.string(), std::string()});
  ::testing::internal::CaptureStderr();
  auto outcome = run_launcher(platform, kImage);
  stderr_ = ::testing::internal::GetCapturedStderr();
  expect_failure(outcome, Message::CantRetrieveTempDirectory);
}

// ---- Hand-off ---------------------------------------------------------------

TEST_F(LauncherTest, EntryReceivesTheImageAndGivesTheExitCode) {
  ExecutableBuilder builder;
  builder.files = {{"krnln.fne", good_kernel()}};
  auto outcome = launch(builder.build());
  ASSERT_EQ(outcome.failure, std::nullopt) << stderr_;
  EXPECT_EQ(outcome.exit_code, 42);
  EXPECT_TRUE(stderr_.empty());

  // RTLD_NOLOAD gives a handle only if the library is already in the process, so a null result
  // means the launcher unloaded it or never loaded it. It also ensures that the variable read
  // below belongs to the copy that ran.
  void* kernel = ::dlopen(extracted("krnln.fne").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(kernel, nullptr) << "the launcher loaded it and keeps it loaded";
  auto received = static_cast<const unsigned char**>(::dlsym(kernel, "qhsy_test_received_image"));
  ASSERT_NE(received, nullptr);
  // Compares pointers, not contents: the kernel must get the caller's own image.
  EXPECT_EQ(*received, kImage);
  ::dlclose(kernel);
}

// The number is written in upper-case hex without leading zeros, so 0xAB gives E_NAB. In the last
// case the number is the same, but the stored name takes its place.
TEST_F(LauncherTest, ExtractsIntoTheDirectoryNamedByThePackage) {
  struct Case {
    uint32_t number;
    const char* stored;
    const char* directory;
  };
  for (auto c : {Case{0x00060005, "", "E_N60005"}, Case{0, "", "E_N0"}, Case{0xAB, "", "E_NAB"},
                 Case{0xAB, "QHSY Runtime", "QHSY Runtime"}}) {
    ExecutableBuilder builder;
    builder.fields.directory_number = c.number;
    builder.fields.directory_name = c.stored;
    builder.files = {{"krnln.fne", good_kernel()}, {"shell.fne", bytes_of("s")}};
    auto outcome = launch(builder.build());
    EXPECT_EQ(outcome.failure, std::nullopt) << c.directory << ": " << stderr_;
    EXPECT_EQ(names_in(temp_ / c.directory), (std::set<std::string>{"krnln.fne", "shell.fne"})) << c.directory;
  }
  // Temp_ is not cleared between the rounds, so all four directories must be there and nothing
  // else.
  EXPECT_EQ(names_in(temp_), (std::set<std::string>{"E_N60005", "E_N0", "E_NAB", "QHSY Runtime"}));
}

// Kernel names match without regard to case and with either ending, and the last match wins. First
// the good library comes last and loads; then the order is turned round and the junk file is
// chosen, with no fallback to the good one.
TEST_F(LauncherTest, LastKernelNamedEntryIsLoadedByItsStoredName) {
  ExecutableBuilder builder;
  builder.files = {{"KRNLN.FNR", bytes_of("not a library")}, {"krnln.fne", good_kernel()}};
  EXPECT_EQ(launch(builder.build()).failure, std::nullopt) << stderr_;

  builder.files = {{"krnln.fne", good_kernel()}, {"Krnln.Fnr", bytes_of("not a library")}};
  expect_failure(launch(builder.build()), Message::FailedToLoadKernel);
}

TEST_F(LauncherTest, EmptyEntryGivesAnEmptyFile) {
  ExecutableBuilder builder;
  builder.files = {{"krnln.fne", good_kernel()}, {"empty.dat", {}}};
  ASSERT_EQ(launch(builder.build()).failure, std::nullopt) << stderr_;
  ASSERT_TRUE(fs::is_regular_file(extracted("empty.dat")));
  EXPECT_EQ(fs::file_size(extracted("empty.dat")), 0u);
}

// The files are written before the missing kernel is reported, so this failure, unlike a malformed
// package, leaves a full directory behind.
TEST_F(LauncherTest, TableWithoutKernelStillWritesEveryFile) {
  ExecutableBuilder builder;
  builder.files = {{"iext.fne", bytes_of("one")}, {"EThread.fne", bytes_of("two")}};
  expect_failure(launch(builder.build()), Message::KernelNotFound);
  EXPECT_EQ(read_bytes(extracted("iext.fne")), bytes_of("one"));
  EXPECT_EQ(read_bytes(extracted("EThread.fne")), bytes_of("two"));
}

// This library loads but exports only GetOldSock, so the failure comes from looking up the symbol
// and not from loading.
TEST_F(LauncherTest, KernelWithoutGetNewSockIsInvalid) {
  ExecutableBuilder builder;
  builder.files = {{"krnln.fne", read_bytes(QHSY_TEST_KERNEL_WITHOUT_EXPORT)}};
  expect_failure(launch(builder.build()), Message::KernelInvalid);
}

// The refusing library returns 0 for any interface number. By then extraction is done, and it is
// not rolled back.
TEST_F(LauncherTest, KernelRefusingTheInterfaceLeavesTheFilesInPlace) {
  ExecutableBuilder builder;
  builder.files = {{"krnln.fne", read_bytes(QHSY_TEST_KERNEL_REFUSING)}, {"iext.fne", bytes_of("i")}};
  expect_failure(launch(builder.build()), Message::KernelInterfaceInvalid);
  EXPECT_EQ(names_in(temp_ / kDefaultDirectory), (std::set<std::string>{"krnln.fne", "iext.fne"}));
}

// ---- The extraction directory -------------------------------------------------

TEST_F(LauncherTest, CreatedDirectoryIsPrivate) {
  ExecutableBuilder builder;
  builder.files = {{"krnln.fne", good_kernel()}};
  ASSERT_EQ(launch(builder.build()).failure, std::nullopt);
  struct stat info {};
  ASSERT_EQ(::lstat((temp_ / kDefaultDirectory).c_str(), &info), 0);
  // The mask drops the file type bits. lstat does not follow links, so the mode is that of the
  // directory entry itself.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Each round plants one kind of unacceptable directory under the name the package will use,
// launches, and clears up so that the next round starts fresh.
TEST_F(LauncherTest, UnsafeDirectoryIsRefusedAndNothingIsWritten) {
  const fs::path directory = temp_ / kDefaultDirectory;
  const fs::path elsewhere = root_ / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"symlink to a directory", [&] { fs::create_directory_symlink(elsewhere, directory); }},
      {"regular file", [&] { testing::write_bytes(directory, bytes_of("x")); }},
      {"owned by someone else",
       [&] {
         // Changing the owner needs the privilege to do so, which ordinary users lack. The group
         // argument of -1 leaves the group as it was, so only the owner differs.
         fs::create_directory(directory);
         ASSERT_EQ(::chown(directory.c_str(), ::geteuid() + 1000, static_cast<gid_t>(-1)), 0);
       }},
      {"group-writable", [&] { fs::create_directory(directory), ::chmod(directory.c_str(), 0770); }},
      {"writable by others", [&] { fs::create_directory(directory), ::chmod(directory.c_str(), 0703); }},
  };
  ExecutableBuilder builder;
  builder.files = {{"krnln.fne", good_kernel()}};
  const auto executable = builder.build();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directory(elsewhere);
    c.plant();
    expect_failure(launch(executable), Message::UnsafeDirectory);
    EXPECT_TRUE(names_in(elsewhere).empty());
    // exists() follows links, so in the symlink case this also looks inside elsewhere.
    EXPECT_FALSE(fs::exists(directory / "krnln.fne"));
    // For the symlink case this removes only the link, not its target, which is why elsewhere is
    // removed separately.
    fs::remove_all(directory);
    fs::remove_all(elsewhere);
  }
}

// A directory that cannot be made (here: its folder has vanished) shows up
// as the kernel library's load failing, as when the system reports nothing;
// a table without a kernel still says so first.
TEST_F(LauncherTest, ADirectoryThatCannotBeMadeIsAKernelThatCannotBeLoaded) {
  fs::remove_all(temp_);
  ExecutableBuilder builder;
  builder.files = {{"krnln.fne", good_kernel()}};
  expect_failure(launch(builder.build()), Message::FailedToLoadKernel);
  builder.files = {{"other.dat", bytes_of("x")}};
  expect_failure(launch(builder.build()), Message::KernelNotFound);
  // The launcher makes its own directory but not the folder above it.
  EXPECT_FALSE(fs::exists(temp_));
}

TEST_F(LauncherTest, OverlongPathsGiveAMessageAndWriteNothing) {
  ExecutableBuilder builder;
  // The name has the greatest length the package reader accepts, one less than in
  // EntryNameTooLong, so only the full path can be at fault.
  builder.files = {{"krnln.fne", good_kernel()}, {std::string(kMaxNameLength, 'f'), bytes_of("x")}};
  const auto executable = builder.build();

  // A temporary folder that alone is longer than any path.
  testing::write_bytes(exe_, executable);
  PosixPlatform platform(PosixPaths{exe_.string(), "/" + std::string(5000, 'd')});
  ::testing::internal::CaptureStderr();
  auto outcome = run_launcher(platform, kImage);
  stderr_ = ::testing::internal::GetCapturedStderr();
  expect_failure(outcome, Message::PathTooLong);

  // A real folder deep enough that only the long file name no longer fits.
  fs::path deep = temp_;
  // Each step adds a separator and at most 200 letters, which keeps every component within usual
  // file name limits. The loop ends at the target or one past it: from 100 short, it adds 1 + 100.
  // Adding the directory and the long file name then exceeds max_path().
  const size_t target = platform.max_path() - kMaxNameLength;
  while (deep.string().size() < target) deep /= std::string(std::min<size_t>(200, target - deep.string().size()), 'd');
  fs::create_directories(deep);
  temp_ = deep;
  expect_failure(launch(executable), Message::PathTooLong);
  // The kernel entry comes first and has a short name, yet it must not appear either: the path
  // lengths have to be checked before the first file is written.
  EXPECT_TRUE(names_in(deep / kDefaultDirectory).empty());
}

// ---- Replacing files ---------------------------------------------------------

TEST_F(LauncherTest, IdenticalFilesAreLeftAloneAndChangedOnesReplacedBesideTheOld) {
  ExecutableBuilder builder;
  builder.files = {{"krnln.fne", good_kernel()}, {"data.bin", bytes_of("old")}};
  ASSERT_EQ(launch(builder.build()).failure, std::nullopt);
  struct stat first {};
  ASSERT_EQ(::stat(extracted("data.bin").c_str(), &first), 0);

  ASSERT_EQ(launch(builder.build()).failure, std::nullopt);
  struct stat second {};
  ASSERT_EQ(::stat(extracted("data.bin").c_str(), &second), 0);
  // The inode would change if a new file were renamed over the old one; the modification time
  // below would change if the file were rewritten in place.
  EXPECT_EQ(second.st_ino, first.st_ino) << "an identical file is not rewritten";
  EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);

  // A running copy holding the old file keeps reading the old bytes.
  FILE* held = std::fopen(extracted("data.bin").c_str(), "rb");
  ASSERT_NE(held, nullptr);
  builder.files[1].data = bytes_of("new");
  ASSERT_EQ(launch(builder.build()).failure, std::nullopt);
  char old_bytes[4] = {};
  // Stdio reads nothing until this call, so the bytes really come from the file after its
  // replacement. They are still "old" because the open handle keeps the old inode alive, which
  // writing in place would have spoiled.
  EXPECT_EQ(std::fread(old_bytes, 1, 3, held), 3u);
  std::fclose(held);
  EXPECT_STREQ(old_bytes, "old");
  EXPECT_EQ(read_bytes(extracted("data.bin")), bytes_of("new"));
  EXPECT_EQ(names_in(temp_ / kDefaultDirectory), (std::set<std::string>{"krnln.fne", "data.bin"}))
      << "no temporary file is left behind";
}

TEST_F(LauncherTest, TwoCopiesStartedTogetherBothReachTheKernel) {
  ExecutableBuilder builder;
  // Four mebibytes make the write long enough for the two copies to have a good chance of
  // overlapping.
  builder.files = {{"krnln.fne", good_kernel()}, {"big.bin", std::vector<uint8_t>(4 << 20, 0x5A)}};
  const auto executable = builder.build();
  testing::write_bytes(exe_, executable);

  // Both children block on the read end, which reports end of file only when no write end is open.
  // Each child must therefore close its own copy, and the parent's close after both forks releases
  // them together.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t children[2];
  for (auto& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(gate[1]);
      char go;
      (void)!::read(gate[0], &go, 1);  // returns when the parent closes the gate
      PosixPlatform platform(PosixPaths{exe_.string(), temp_.string()});
      ::_exit(run_launcher(platform, kImage).exit_code);
    }
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (auto child : children) {
    // A child killed by a signal fails WIFEXITED; 42 is what the good kernel's entry returns, so
    // it proves that the hand-off took place.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "a copy crashed";
    EXPECT_EQ(WEXITSTATUS(status), 42) << "a copy did not reach the kernel";
  }
  EXPECT_EQ(names_in(temp_ / kDefaultDirectory), (std::set<std::string>{"krnln.fne", "big.bin"}));
  EXPECT_EQ(read_bytes(extracted("krnln.fne")), good_kernel());
  EXPECT_EQ(read_bytes(extracted("big.bin")), builder.files[1].data);
}

// A table size the system can't provide is "Insufficient memory!", not a crash.
TEST_F(LauncherTest, TableLargerThanMemoryIsInsufficientMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  ExecutableBuilder builder;
  // The largest size without the top bit, which TableSizeTopBit shows to be refused as invalid. It
  // is nearly 2 GiB, so it passes the format checks and fails only on allocation.
  builder.table_size = 0x7FFFFFFF;
  testing::write_bytes(exe_, builder.build());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The 512 MiB limit is set after the fork, so it binds the child alone and the test process
    // keeps its address space. The child reports through its exit code, 0 meaning the expected
    // message.
    rlimit limit{512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    PosixPlatform platform(PosixPaths{exe_.string(), temp_.string()});
    auto outcome = run_launcher(platform, kImage);
    ::_exit(outcome.failure == Message::InsufficientMemory ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- The POSIX layer's choices -------------------------------------------------

TEST(PosixPlatformTest, TemporaryFolderComesFromTheEnvironment) {
  struct Case {
    const char* runtime_dir;
    const char* tmpdir;
    const char* folder;
  };
  const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* saved_tmp = std::getenv("TMPDIR");
  // setenv may invalidate what getenv returned, so the values are copied before the loop.
  // Afterwards the old pointers serve only to tell a variable that was unset from one that had a
  // value.
  const std::string keep_runtime = saved_runtime ? saved_runtime : "";
  const std::string keep_tmp = saved_tmp ? saved_tmp : "";
  auto set = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
  // XDG_RUNTIME_DIR comes before TMPDIR, and /tmp is the last resort. The result ends in exactly
  // one slash: "/var/tmp" gains one and "/var/tmp/" stays as it is.
  for (auto c : {Case{"/run/user/7", "/var/tmp", "/run/user/7/"}, Case{nullptr, "/var/tmp/", "/var/tmp/"},
                 Case{"", "/var/tmp", "/var/tmp/"}, Case{nullptr, nullptr, "/tmp/"}, Case{"", "", "/tmp/"}}) {
    set("XDG_RUNTIME_DIR", c.runtime_dir);
    set("TMPDIR", c.tmpdir);
    // The platform is constructed after the variables are set, inside the loop, so each case sees
    // its own environment.
    EXPECT_EQ(PosixPlatform().temp_folder(), std::string(c.folder));
  }
  set("XDG_RUNTIME_DIR", saved_runtime ? keep_runtime.c_str() : nullptr);
  set("TMPDIR", saved_tmp ? keep_tmp.c_str() : nullptr);
}

}  // namespace
}  // namespace launcher
