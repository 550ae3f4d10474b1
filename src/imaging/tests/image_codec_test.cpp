/*
 * Tests the image codec layer through its public calls: how format options and file paths map to
 * formats and extensions, exact round trips for PNG and WebP, JPEG quality and subsampling, the
 * decoder being picked by extension, header_size and is_whole_image on good and bad files, the
 * operating system's error texts, and writes that go through FileSink's temporary file. Each
 * TEST_F gets a fresh folder from the fixture. Tests write into it, read it back, and the fixture
 * removes it afterwards.
 */
#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>

#include <gtest/gtest.h>

#include "imaging/file_sink.h"
#include "imaging/image_codec.h"
#include "imaging/image_header.h"
#include "imaging/testing/file_fixtures.h"

namespace pixmora::imaging {
namespace {

namespace fs = std::filesystem;
using testing::folder_names;

class ImageCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so after the call `pattern`
    // holds the path of the folder it made.
    std::string pattern = (fs::temp_directory_path() / "pixmora-imaging-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // remove_all removes the links the tests make, not their targets, so nothing outside the folder
  // is touched.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// A smooth picture with an odd size, so that row strides and chroma
// subsampling edges are exercised.
RgbImage gradient(uint32_t width, uint32_t height) {
  // Pixels are row-major RGB, three bytes each, with no row padding: 37x21 gives 2331 bytes.
  RgbImage image{width, height, PixelBuffer(size_t(width) * height * 3)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(size_t(y) * width + x) * 3];
      // Since x < width, a channel stays below 255: x = 36 of 37 gives 36*255/37 = 248.
      p[0] = uint8_t(x * 255 / width);
      p[1] = uint8_t(y * 255 / height);
      // (x + y) never reaches width + height, so blue stays under 127.
      p[2] = uint8_t((x + y) * 127 / (width + height));
    }
  }
  return image;
}

// Noise, which no encoder can make much smaller than the pixels.
RgbImage noise(uint32_t width, uint32_t height) {
  RgbImage image{width, height, PixelBuffer(size_t(width) * height * 3)};
  uint32_t state = 12345;
  // Each byte is the top 8 bits of the next state. The fixed seed gives the same noise on every
  // run, so failures repeat.
  for (uint8_t& byte : image.pixels) byte = uint8_t((state = state * 1103515245u + 12345u) >> 24);
  return image;
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file. A missing file gives an empty vector, not an error.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ImageFormatRules, OptionExtensionAndPath) {
  struct Case {
    const char* option;
    ImageFormat format;
    const char* extension;
  };
  // Only the lowercase "png" and "webp" pick those formats. "PNG", "JPG", "jpeg" and the empty
  // option all land on JPEG, whose extension is "jpg" either way.
  for (const Case& c : {Case{"png", ImageFormat::png, "png"}, Case{"webp", ImageFormat::webp, "webp"},
                        Case{"jpg", ImageFormat::jpeg, "jpg"}, Case{"jpeg", ImageFormat::jpeg, "jpg"},
                        Case{"JPG", ImageFormat::jpeg, "jpg"}, Case{"PNG", ImageFormat::jpeg, "jpg"},
                        Case{"", ImageFormat::jpeg, "jpg"}}) {
    EXPECT_EQ(format_from_option(c.option), c.format) << c.option;
    EXPECT_EQ(file_extension(format_from_option(c.option)), c.extension) << c.option;
  }
  // Extensions match regardless of case ("JPEG"). A bare "png" has no extension, so it gives
  // nullopt.
  EXPECT_EQ(format_from_path("a/scene_001.png"), ImageFormat::png);
  EXPECT_EQ(format_from_path("a/b.JPEG"), ImageFormat::jpeg);
  EXPECT_EQ(format_from_path("b.jpg"), ImageFormat::jpeg);
  EXPECT_EQ(format_from_path("b.webp"), ImageFormat::webp);
  EXPECT_EQ(format_from_path("b.gif"), std::nullopt);
  EXPECT_EQ(format_from_path("png"), std::nullopt);
}

TEST_F(ImageCodecTest, LosslessFormatsRoundTripExactly) {
  const RgbImage image = gradient(37, 21);
  // Both formats are written lossless, so the decoded bytes must equal the source exactly.
  for (const char* name : {"a.png", "a.webp"}) {
    const fs::path path = dir_ / name;
    const auto format = format_from_path(path);
    ASSERT_TRUE(format);
    ASSERT_TRUE(write_image_file(path, *format, image.pixels.data(), image.width, image.height)) << name;
    auto loaded = load_image_file(path);
    ASSERT_TRUE(loaded) << name << ": " << loaded.error();
    EXPECT_EQ(loaded->width, image.width);
    EXPECT_EQ(loaded->height, image.height);
    EXPECT_EQ(loaded->pixels, image.pixels) << name;
  }
}

TEST_F(ImageCodecTest, JpegIsQuality75With420Subsampling) {
  const RgbImage image = gradient(64, 48);
  const fs::path path = dir_ / "a.jpg";
  ASSERT_TRUE(write_image_file(path, ImageFormat::jpeg, image.pixels.data(), image.width, image.height));

  const std::vector<uint8_t> bytes = file_bytes(path);
  // The header's subsampling shows what the writer chose. Quality is checked indirectly below, by
  // the mean error.
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = -1, colorspace = -1;
  ASSERT_EQ(tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace), 0);
  tjDestroy(handle);
  EXPECT_EQ(subsampling, TJSAMP_420);

  auto loaded = load_image_file(path);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->width, 64u);
  ASSERT_EQ(loaded->height, 48u);
  // Mean absolute error per channel byte must stay under 3: for 64x48x3 = 9216 bytes, the total
  // must be under 27648.
  long total_error = 0;
  for (size_t i = 0; i < image.pixels.size(); ++i) total_error += std::abs(int(image.pixels[i]) - loaded->pixels[i]);
  EXPECT_LT(double(total_error) / double(image.pixels.size()), 3.0);
}

TEST_F(ImageCodecTest, DecoderIsChosenByExtensionNotContent) {
  const RgbImage image = gradient(16, 16);
  // JPEG bytes under a .png name: the loader picks the PNG decoder from the extension, and that
  // decoder rejects the signature.
  const fs::path disguised = dir_ / "really_jpeg.png";
  ASSERT_TRUE(write_image_file(disguised, ImageFormat::jpeg, image.pixels.data(), 16, 16));
  auto as_png = load_image_file(disguised);
  ASSERT_FALSE(as_png);
  EXPECT_EQ(as_png.error(), "Not a PNG file");

  const fs::path renamed = dir_ / "really_jpeg.webp";
  fs::copy_file(disguised, renamed);
  EXPECT_FALSE(load_image_file(renamed));
  // The .bmp file does not exist, and its extension names no known format.
  EXPECT_FALSE(load_image_file(dir_ / "really_jpeg.bmp"));
}

void write_bytes(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const ImageFormat kFormats[] = {ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp};

// For example, ("image", jpeg) gives dir/image.jpg.
fs::path named(const fs::path& dir, const std::string& stem, ImageFormat format) {
  return dir / (stem + "." + std::string(file_extension(format)));
}

// The header names the size the decoder finds, also in a file longer than
// the part a header read looks at, and through a link.
TEST_F(ImageCodecTest, TheHeaderNamesTheDecodedSize) {
  for (const ImageFormat format : kFormats) {
    // The 1000x700 noise image makes a file longer than kHeaderPrefix (checked below), so the
    // header read sees only a prefix of it.
    for (const RgbImage& image : {gradient(37, 21), noise(1000, 700)}) {
      const fs::path path = named(dir_, "image", format);
      ASSERT_TRUE(write_image_file(path, format, image.pixels.data(), image.width, image.height));
      const ImageSize size{image.width, image.height};
      EXPECT_EQ(header_size(path), size) << path << " " << image.width;
      const fs::path link = named(dir_, "link", format);
      // header_size follows links, unlike is_whole_image further on.
      fs::create_symlink(path, link);
      EXPECT_EQ(header_size(link), size) << link << " " << image.width;
      fs::remove(link);
      if (image.width == 1000) {
        EXPECT_GT(fs::file_size(path), kHeaderPrefix) << path;
      }
    }
  }
  // A folder with an image name, and 100 bytes of 'x' that no decoder accepts.
  fs::create_directory(dir_ / "folder.png");
  write_bytes(dir_ / "junk.png", std::vector<uint8_t>(100, 'x'));
  for (const char* name : {"missing.png", "folder.png", "junk.png"}) EXPECT_EQ(header_size(dir_ / name), std::nullopt) << name;
  const RgbImage image = gradient(8, 8);
  // PNG bytes under .jpg are read with the JPEG reader and rejected. The same bytes under .gif
  // name no format at all.
  ASSERT_TRUE(write_image_file(dir_ / "really_png.jpg", ImageFormat::png, image.pixels.data(), 8, 8));
  fs::copy_file(dir_ / "really_png.jpg", dir_ / "really_png.gif");
  EXPECT_EQ(header_size(dir_ / "really_png.jpg"), std::nullopt);
  EXPECT_EQ(header_size(dir_ / "really_png.gif"), std::nullopt);
}

// The first and last bytes of `whole` around junk, with the RIFF size of
// a WebP file made to fit: ends that look whole, and no image between.
std::vector<uint8_t> whole_looking_fake(const std::vector<uint8_t>& whole) {
  // The result is 12 head bytes, 16 filler bytes and 12 tail bytes, 40 in all. For a WebP file,
  // the RIFF size at bytes 4-7 is rewritten little-endian to 40 - 8 = 32.
  std::vector<uint8_t> fake(whole.begin(), whole.begin() + 12);
  fake.insert(fake.end(), 16, 0x5a);
  fake.insert(fake.end(), whole.end() - 12, whole.end());
  const uint32_t riff_size = uint32_t(fake.size() - 8);
  // Of the three formats, only the RIFF container of WebP begins with 'R'.
  if (fake[0] == 'R') {
    for (int i = 0; i < 4; ++i) fake[4 + i] = uint8_t(riff_size >> (8 * i));
  }
  return fake;
}

// Only a whole image of the size asked for, in a file of its own, passes:
// not one cut off at any point while it was written, of another size, of
// another format under the extension's name, junk between ends that look
// whole, or a link to a whole image.
TEST_F(ImageCodecTest, OnlyAWholeImageOfTheSizeAskedForPasses) {
  const RgbImage image = gradient(64, 48);
  const ImageSize size{64, 48};
  for (const ImageFormat format : kFormats) {
    const fs::path whole = named(dir_, "whole", format);
    ASSERT_TRUE(write_image_file(whole, format, image.pixels.data(), image.width, image.height));
    EXPECT_TRUE(is_whole_image(whole, size)) << whole;
    // Each size is off by one in width or height, or is exactly half the real size.
    for (const ImageSize other : {ImageSize{64, 49}, ImageSize{65, 48}, ImageSize{32, 24}}) {
      EXPECT_FALSE(is_whole_image(whole, other)) << whole << " as " << other.width << "x" << other.height;
    }
    const std::vector<uint8_t> bytes = file_bytes(whole);
    const fs::path cut = named(dir_, "cut", format);
    // The lengths are empty, 11 bytes (inside the signature area), half the file, and one byte
    // short.
    for (const size_t length : {size_t{0}, size_t{11}, bytes.size() / 2, bytes.size() - 1}) {
      write_bytes(cut, std::span(bytes).first(length));
      EXPECT_FALSE(is_whole_image(cut, size)) << cut << " cut to " << length << " of " << bytes.size();
    }
    const fs::path fake = named(dir_, "fake", format);
    write_bytes(fake, whole_looking_fake(bytes));
    EXPECT_FALSE(is_whole_image(fake, size)) << fake;
    // The file holds whole bytes of one format under another format's extension.
    const fs::path misnamed = dir_ / (format == ImageFormat::png ? "misnamed.jpg" : "misnamed.png");
    fs::copy_file(whole, misnamed, fs::copy_options::overwrite_existing);
    EXPECT_FALSE(is_whole_image(misnamed, size)) << misnamed;
    const fs::path link = named(dir_, "link", format);
    fs::create_symlink(whole, link);
    // A link to a whole image is refused, though header_size follows the same link.
    EXPECT_FALSE(is_whole_image(link, size)) << link;
  }
  EXPECT_FALSE(is_whole_image(dir_ / "missing.png", size));
  fs::create_directory(dir_ / "folder.png");
  EXPECT_FALSE(is_whole_image(dir_ / "folder.png", size));
}

TEST_F(ImageCodecTest, FileErrorsAreTheOperatingSystemsText) {
  const RgbImage image = gradient(8, 8);
  for (ImageFormat format : {ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp}) {
    // The parent folder is missing, and every format's writer must report the same system text.
    const Status written = write_image_file(dir_ / "missing" / "a.jpg", format, image.pixels.data(), 8, 8);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
  }
  auto loaded = load_image_file(dir_ / "absent.png");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "No such file or directory (os error 2)");
}

// A write that fails part-way (the file size limit stands in for a full
// disk), or whose file cannot be put in place, leaves nothing behind and
// leaves a file already at the target as it was.
TEST_F(ImageCodecTest, FailedWriteLeavesNothingAndKeepsTheFileThatWasThere) {
  // 128x128 noise is 49152 raw bytes, which no encoder brings under the 4096-byte limit, so every
  // write crosses it. The 8x8 gradient stays under it.
  const RgbImage large = noise(128, 128);
  const RgbImage small = gradient(8, 8);
  const fs::path kept = dir_ / "kept.png";
  // The text is not an image. The test checks only that its bytes survive.
  std::ofstream(kept) << "the earlier file";
  fs::create_directory(dir_ / "folder.png");
  {
    testing::FileSizeLimit limit(4096);
    for (ImageFormat format : {ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp}) {
      const fs::path fresh = dir_ / ("new." + std::string(file_extension(format)));
      // The same failure is checked on a new name and on top of an existing file.
      for (const fs::path& target : {fresh, kept}) {
        const Status written = write_image_file(target, format, large.pixels.data(), 128, 128);
        ASSERT_FALSE(written) << target;
        EXPECT_EQ(written.error(), "File too large (os error 27)") << target;
      }
    }
    // The limit lets small files through.
    ASSERT_TRUE(write_image_file(dir_ / "small.png", ImageFormat::png, small.pixels.data(), 8, 8));
  }
  // Putting the finished file in place over a folder fails, and the temporary file must not
  // remain.
  const Status replaced_folder = write_image_file(dir_ / "folder.png", ImageFormat::png, small.pixels.data(), 8, 8);
  ASSERT_FALSE(replaced_folder);
  EXPECT_EQ(replaced_folder.error(), "Is a directory (os error 21)");

  // No new.* files and no temporary files may remain after the failed writes.
  EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"folder.png", "kept.png", "small.png"}));
  // The end iterator steps back one to drop the string literal's terminating NUL.
  EXPECT_EQ(file_bytes(kept), (std::vector<uint8_t>{std::begin("the earlier file"), std::end("the earlier file") - 1}));
}

// Until it is finished, a file exists only under a hidden temporary name
// that no image format uses; unfinished, it disappears.
TEST_F(ImageCodecTest, SinkAppearsUnderItsNameOnlyWhenFinished) {
  const uint8_t bytes[] = {1, 2, 3};
  for (bool finished : {false, true}) {
    {
      auto sink = FileSink::create(dir_ / "a.png");
      ASSERT_TRUE(sink);
      ASSERT_TRUE(sink->write(bytes, sizeof bytes));
      const std::vector<std::string> during = folder_names(dir_);
      ASSERT_EQ(during.size(), 1u);
      // A leading dot hides the file, and the ".part" extension makes format_from_path return
      // nullopt, so nothing treats it as an image.
      EXPECT_EQ(during[0].front(), '.') << during[0];
      EXPECT_EQ(fs::path(during[0]).extension(), ".part") << during[0];
      EXPECT_EQ(format_from_path(dir_ / during[0]), std::nullopt);
      if (finished) {
        ASSERT_TRUE(sink->finish());
      }
    }
    // The unfinished sink's temporary file vanishes when the sink goes out of scope. The finished
    // one appears under its real name.
    EXPECT_EQ(folder_names(dir_), finished ? std::vector<std::string>{"a.png"} : std::vector<std::string>{});
  }
  // The bytes come from the second round, the one that finished.
  EXPECT_EQ(file_bytes(dir_ / "a.png"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ImageCodecTest, FilesAreCreatedWithDefaultPermissionsAndTruncated) {
  // New files get mode 0666 less the umask: 0666 & ~022 = 0644.
  const mode_t previous = ::umask(022);
  const fs::path path = dir_ / "a.png";
  { std::ofstream(path) << std::string(100000, 'x'); }
  const RgbImage image = gradient(4, 4);
  ASSERT_TRUE(write_image_file(path, ImageFormat::png, image.pixels.data(), 4, 4));
  ::umask(previous);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_LT(info.st_size, 1000);
  EXPECT_TRUE(load_image_file(path));
}

TEST_F(ImageCodecTest, SinkKeepsByteOrderAcrossSmallAndLargeWrites) {
  const fs::path path = dir_ / "bytes";
  std::vector<uint8_t> expected;
  {
    auto sink = FileSink::create(path);
    ASSERT_TRUE(sink);
    // Sizes straddle the buffer: small pieces, one that overflows it, one
    // larger than it.
    for (size_t size : {1u, 100u, 8000u, 500u, 20000u, 3u, 8192u, 7u}) {
      std::vector<uint8_t> piece(size);
      // Each byte is its offset in the whole stream modulo 256, so a piece that is dropped,
      // repeated or out of order shows up as a mismatch.
      for (size_t i = 0; i < size; ++i) piece[i] = uint8_t(expected.size() + i);
      ASSERT_TRUE(sink->write(piece.data(), piece.size()));
      expected.insert(expected.end(), piece.begin(), piece.end());
    }
    ASSERT_TRUE(sink->finish());
  }
  EXPECT_EQ(file_bytes(path), expected);
}

}  // namespace
}  // namespace pixmora::imaging
