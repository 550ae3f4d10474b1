/*
 * Tests open_local_file, which opens a path and, for a regular file reached directly or through a
 * link, answers a stream from the file's start with its length and a content type judged from its
 * bytes, or the name when they tell nothing. Anything else, such as a FIFO, a directory, a device
 * or a missing path, must give no file and must do so without blocking. Kernel files that report
 * no size and a sparse 2 GiB file are served too.
 */
#include "platform/linux/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "engine/testing/video_fixture.h"

namespace pixmora::shell {
namespace {

namespace fs = std::filesystem;

// Everything left in `stream`.
std::string read_all(GInputStream* stream) {
  std::string bytes;
  char chunk[8192];
  gssize got;
  while ((got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0) bytes.append(chunk, got);
  EXPECT_EQ(got, 0) << "the stream ends without an error";
  return bytes;
}

TEST(LocalFile, ServesRegularFilesWithTheirLengthAndType) {
  testing::TempDir folder;
  // Sixteen header bytes and then three sniff lengths of filler, so the stream must give back the
  // bytes the sniffing looked at and the whole file, not only what follows them.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(kSniffLength * 3, 'x');
  std::ofstream(folder / "frame.jpg", std::ios::binary) << png;  // the bytes decide, not the name
  fs::create_symlink(folder / "frame.jpg", folder / "link.jpg");
  for (const char* name : {"frame.jpg", "link.jpg"}) {
    auto file = open_local_file((folder / name).string());
    ASSERT_TRUE(file.has_value()) << name;
    // The length is the full size, sixteen plus three times kSniffLength, for the link as for the
    // file it points to.
    EXPECT_EQ(file->length, static_cast<gint64>(png.size())) << name;
    EXPECT_EQ(file->content_type, "image/png") << name;
    EXPECT_EQ(read_all(file->stream.get()), png) << "the whole file from its start: " << name;
  }

  // An empty file has no bytes to sniff, so the ".css" name decides the type.
  std::ofstream(folder / "empty.css");
  auto empty = open_local_file((folder / "empty.css").string());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->content_type, "text/css");
  EXPECT_EQ(read_all(empty->stream.get()), "");
}

TEST(LocalFile, ServesKernelFilesThatReportNoSize) {
  auto status = open_local_file("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  // A /proc file reports a size of 0, answered here as a length of -1, yet its stream still yields
  // its text.
  EXPECT_EQ(status->length, -1);
  EXPECT_NE(read_all(status->stream.get()).find("VmRSS"), std::string::npos);
}

TEST(LocalFile, ALargeFileIsOpenedWithoutReadingIt) {
  testing::TempDir folder;
  const fs::path large = folder / "large.bin";
  std::ofstream(large).close();
  // 2 << 30 is 2 GiB; the file is sparse, so the test only shows it opens and reads without being
  // loaded whole.
  constexpr std::uintmax_t kSize = std::uintmax_t{2} << 30;
  fs::resize_file(large, kSize);  // sparse: costs no disk
  auto file = open_local_file(large.string());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->length, static_cast<gint64>(kSize));
  char first[16];
  EXPECT_EQ(g_input_stream_read(file->stream.get(), first, sizeof first, nullptr, nullptr), 16);
}

TEST(LocalFile, RefusesEverythingButRegularFilesWithoutWaiting) {
  testing::TempDir folder;
  const fs::path fifo = folder / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, folder / "pipe-link.png");
  fs::create_directory(folder / "folder.png");
  for (const fs::path& path : {fifo, folder / "pipe-link.png", folder / "folder.png", folder / "missing.png",
                               fs::path("/dev/zero"), fs::path("/dev/null"), fs::path("/")}) {
    // Each open runs on a worker so that an open blocking on the FIFO is caught by the five-second
    // wait instead of hanging the test.
    std::packaged_task<bool()> open([&] { return open_local_file(path.string()).has_value(); });
    auto opened = open.get_future();
    std::jthread worker(std::move(open));
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // A writer lets a waiting open go, so the test ends either way.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "opening " << path << " waited";
      continue;
    }
    EXPECT_FALSE(opened.get()) << path;
  }
}

}  // namespace
}  // namespace pixmora::shell
