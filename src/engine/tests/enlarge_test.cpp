#include "engine/enlarge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/cancel_flag.h"
#include "engine/testing/log_capture.h"
#include "engine/testing/recording_app.h"
#include "engine/testing/video_fixture.h"
#include "imaging/image_codec.h"
#include "imaging/testing/file_fixtures.h"
#include "super_resolution/ai_super_resolution.h"
#include "system/os_error.h"
#include "system/testing/child_family.h"
#include "system/testing/watchdog.h"

namespace pixmora {
namespace {

namespace fs = std::filesystem;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;
using testing::LogCapture;
using testing::RecordingApp;
using testing::TempDir;
using testing::folder_names;

constexpr const char* kProgram = "realesrgan-ncnn-vulkan";
constexpr const char* kStartLine2x = "⏳ 启动显卡 AI 集群，执行批量超分重构 (2x 模型)...";
constexpr const char* kDoneLine = "✅ 硬件加速批处理完毕！释放 GPU...";
constexpr const char* kFallbackLine = "⚠️ AI 集群拉起失败，强制切入 CPU 算力降级方案...";

// Records its arguments one per line beside itself and copies the
// enlargements made ready for it there (see write_enlargement), whose
// pixels are not the fallback's.
constexpr const char* kRecordingProgram = R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$@" > "$here/args.txt"
cp "$here"/made/* "$4"/ 2>/dev/null
exit 0
)";
// Its standard error holds a byte that is not UTF-8.
constexpr const char* kFailingProgram = "#!/bin/sh\nprintf 'vkCreateInstance failed \\377\\n' >&2\nexit 1\n";
constexpr const char* kKilledProgram = "#!/bin/sh\nkill -9 $$\n";

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A job's folders after its writes: the output folder with the working
// folder in it, the application beside an optional stand-in program.
class EnlargeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CANCEL_FLAG.store(false);
    fs::create_directories(app_dir());
    fs::create_directories(working_dir());
    app_.executable = app_dir() / "pixmora";
    app_.resources = root_ / "resources";
  }

  fs::path app_dir() const { return root_ / "app"; }
  fs::path output_dir() const { return root_ / "out" / "clip"; }
  fs::path working_dir() const { return output_dir() / ".temp_raw_1x"; }

  void install_program(const char* script) {
    const fs::path program = app_dir() / kProgram;
    write_text(program, script);
    fs::permissions(program, fs::perms::owner_all);
  }

  void write_frame(const std::string& name, uint32_t width = 8, uint32_t height = 6) {
    write_picture(working_dir() / name, width, height, 37);
  }

  // What the stand-ins hand out as the program's enlargement by 2 of an
  // 8 x 6 key frame, in the folder "made" beside them.
  void write_enlargement(const std::string& name) {
    fs::create_directories(app_dir() / "made");
    write_picture(app_dir() / "made" / name, 16, 12, 11);
  }

  static void write_picture(const fs::path& path, uint32_t width, uint32_t height, uint8_t step) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * step);
    ASSERT_TRUE(imaging::write_image_file(path, *imaging::format_from_path(path), rgb.data(), width, height));
  }

  // Without `own` key frames every image of the working folder is a leftover
  // of an earlier job.
  EnlargementInput input(uint32_t factor, std::string format = "png", std::vector<fs::path> own = {}) const {
    return {output_dir(), working_dir(), factor, std::move(format), "clip", 45, 1, 0.0 + 1.0 / 15.0,
            (working_dir() / "scene_001_00-00-00.07.png").string(), std::move(own)};
  }

  TempDir root_;
  RecordingApp app_;
};

TEST_F(EnlargeTest, PassesTheSixteenArgumentsForEachFactorAndFormat) {
  install_program(kRecordingProgram);
  struct Case {
    uint32_t factor;
    std::string format, scale, model;
  };
  for (const Case& c : {Case{2, "png", "2", "realesr-animevideov3-x2"}, Case{3, "webp", "3", "realesr-animevideov3-x3"},
                        Case{4, "jpg", "4", "realesr-animevideov3-x4"}, Case{5, "jpeg", "5", "realesr-animevideov3-x2"}}) {
    SCOPED_TRACE("factor " + c.scale + ", format " + c.format);
    fs::create_directories(working_dir());
    LogCapture log;
    enlarge_keyframes(app_, input(c.factor, c.format));
    const std::vector<std::string> expected{"-i", working_dir().string(), "-o", output_dir().string(), "-s", c.scale,
                                            "-t", "128", "-n", c.model, "-m", (root_ / "resources" / "bin" / "models").string(),
                                            "-f", c.format};
    EXPECT_EQ(read_lines(app_dir() / "args.txt"), expected);
    EXPECT_EQ(log.texts(info), (std::vector<std::string>{"⏳ 启动显卡 AI 集群，执行批量超分重构 (" + c.scale + "x 模型)...",
                                                          kDoneLine}));
    EXPECT_TRUE(log.texts(warn).empty());
    EXPECT_TRUE(log.texts(err).empty());
    EXPECT_FALSE(fs::exists(working_dir()));
  }
}

// Entries of the working folder that no job of this application wrote:
// none of them is a key frame, so they neither call for the fallback nor
// reach the output folder.
TEST_F(EnlargeTest, KeepsWhatTheProgramWroteAndRunsNoFallback) {
  install_program(kRecordingProgram);
  write_frame("scene_001_00-00-00.07.png");
  write_enlargement("scene_001_00-00-00.07.png");
  write_text(working_dir() / "scene_050_00-01-00.00.png", "not an image");
  write_text(working_dir() / "notes.txt", "not an image");
  LogCapture log;
  const EnlargementReport report = enlarge_keyframes(app_, input(2));
  EXPECT_TRUE(log.texts(warn).empty());
  EXPECT_EQ(report.key_frames, 1u);
  EXPECT_EQ(report.kept_unenlarged.count, 0u);
  EXPECT_EQ(report.left_in_working_dir.count, 0u);
  EXPECT_EQ(folder_names(output_dir()), std::vector<std::string>{"scene_001_00-00-00.07.png"});
  const auto copied = imaging::load_image_file(output_dir() / "scene_001_00-00-00.07.png");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(copied->pixels, imaging::load_image_file(app_dir() / "made" / "scene_001_00-00-00.07.png")->pixels);
  EXPECT_FALSE(fs::exists(working_dir()));
}

TEST_F(EnlargeTest, AnnouncesSavingWithTheEstimateAsBothCounts) {
  install_program(kRecordingProgram);
  EnlargementInput with_frame = input(2);
  EnlargementInput without_frame = input(2);
  without_frame.scene_count = 0;
  without_frame.last_timestamp.reset();
  without_frame.last_path.reset();
  for (const EnlargementInput& job : {with_frame, without_frame}) {
    fs::create_directories(working_dir());
    enlarge_keyframes(app_, job);
  }
  const auto events = app_.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) EXPECT_EQ(event.name, "extraction-progress");
  EXPECT_EQ(events[0].payload,
            R"({"video_name":"clip","current_frame":45,"total_frames":45,"scene_count":1,"status":"saving",)"
            R"("current_timestamp":0.06666666666666667,"current_frame_path":")" +
                with_frame.last_path.value() + R"("})");
  EXPECT_EQ(events[1].payload,
            R"({"video_name":"clip","current_frame":45,"total_frames":45,"scene_count":0,"status":"saving",)"
            R"("current_timestamp":null,"current_frame_path":null})");
  // The program still ran over the empty folder, and the folder went.
  EXPECT_EQ(read_lines(app_dir() / "args.txt").size(), 14u);
  EXPECT_FALSE(fs::exists(working_dir()));
}

// Every way the program can fail to enlarge ends in the fallback, with the
// error line of its own where it has one.
TEST_F(EnlargeTest, FallsBackWhenTheProgramCannotEnlarge) {
  struct Case {
    std::string name;
    const char* program;  // null: none beside the executable
    bool has_executable, has_resources;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases{
      {"program missing", nullptr, true, true, {"❌ 子进程唤醒失败: " + system::os_error_text(ENOENT)}},
      {"program exits 1", kFailingProgram, true, true, {"❌ Real-ESRGAN 核心异常: vkCreateInstance failed \uFFFD\n"}},
      {"program killed", kKilledProgram, true, true, {"❌ Real-ESRGAN 核心异常: "}},
      {"no executable folder", kRecordingProgram, false, true, {}},
      {"no resource folder", kRecordingProgram, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(output_dir());
    fs::remove(app_dir() / kProgram);
    fs::remove(app_dir() / "args.txt");
    fs::create_directories(working_dir());
    if (c.program) install_program(c.program);
    app_.executable = c.has_executable ? std::optional(app_dir() / "pixmora") : std::nullopt;
    app_.resources = c.has_resources ? std::optional(root_ / "resources") : std::nullopt;
    write_frame("scene_001_00-00-00.07.png");

    LogCapture log;
    enlarge_keyframes(app_, input(2));

    EXPECT_EQ(log.texts(info), std::vector<std::string>{kStartLine2x});
    EXPECT_EQ(log.texts(err), c.errors);
    EXPECT_EQ(log.texts(warn), std::vector<std::string>{kFallbackLine});
    EXPECT_FALSE(fs::exists(app_dir() / "args.txt")) << "the stand-in must not have run";
    const auto enlarged = imaging::load_image_file(output_dir() / "scene_001_00-00-00.07.png");
    ASSERT_TRUE(enlarged) << enlarged.error();
    EXPECT_EQ(enlarged->width, 16u);
    EXPECT_FALSE(fs::exists(working_dir()));
  }
}

// What cannot be decoded is no key frame, whatever its name: skipped
// without a word, not counted, not moved, and gone with the working folder.
// A file of the output folder under its name is none of this job's.
TEST_F(EnlargeTest, FallbackEnlargesEveryImageInItsOwnFormatAndSkipsWhatItCannotDecode) {
  write_frame("scene_001_00-00-00.07.png", 8, 6);
  write_frame("scene_002_00-00-01.00.jpg", 10, 4);
  write_frame("scene_003_00-00-02.00.webp", 6, 6);
  write_frame("jpeg_inside.jpg", 4, 4);
  fs::rename(working_dir() / "jpeg_inside.jpg", working_dir() / "mislabelled.png");
  write_text(working_dir() / "scene_050_00-01-00.00.png", "not an image");
  write_frame("scene_060_00-01-10.00.png", 8, 6);
  fs::resize_file(working_dir() / "scene_060_00-01-10.00.png", 60);  // its header whole, its pixels not
  write_text(working_dir() / "notes.txt", "not an image");
  fs::create_directories(working_dir() / "nested");
  write_frame("nested/scene_009_00-00-09.00.png");
  fs::create_directories(root_ / "elsewhere");
  const auto linked = root_ / "elsewhere" / "frame.png";
  fs::copy_file(working_dir() / "scene_001_00-00-00.07.png", linked);
  fs::create_symlink(linked, working_dir() / "scene_004_00-00-03.00.png");
  write_text(output_dir() / "scene_050_00-01-00.00.png", "the user's own file");
  const auto source = imaging::load_image_file(working_dir() / "scene_001_00-00-00.07.png");
  ASSERT_TRUE(source);
  ASSERT_FALSE(imaging::load_image_file(working_dir() / "mislabelled.png"));
  ASSERT_FALSE(imaging::load_image_file(working_dir() / "scene_060_00-01-10.00.png"));

  LogCapture log;
  const EnlargementReport report = enlarge_keyframes(app_, input(3));

  // No program beside the executable; no line for what is skipped.
  EXPECT_EQ(log.texts(err), std::vector<std::string>{"❌ 子进程唤醒失败: " + system::os_error_text(ENOENT)});
  EXPECT_EQ(log.texts(warn), std::vector<std::string>{kFallbackLine});
  EXPECT_EQ(report.key_frames, 4u);
  EXPECT_EQ(report.kept_unenlarged.count, 0u);
  EXPECT_EQ(report.kept_unenlarged.first_reason, std::nullopt);
  EXPECT_EQ(folder_names(output_dir()),
            (std::vector<std::string>{"scene_001_00-00-00.07.png", "scene_002_00-00-01.00.jpg", "scene_003_00-00-02.00.webp",
                                      "scene_004_00-00-03.00.png", "scene_050_00-01-00.00.png"}));
  std::ifstream users_file(output_dir() / "scene_050_00-01-00.00.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(users_file), {}), "the user's own file");
  struct Expected {
    std::string name;
    uint32_t width, height;
  };
  for (const Expected& e : {Expected{"scene_001_00-00-00.07.png", 24, 18}, Expected{"scene_002_00-00-01.00.jpg", 30, 12},
                            Expected{"scene_003_00-00-02.00.webp", 18, 18}, Expected{"scene_004_00-00-03.00.png", 24, 18}}) {
    // Decoding goes by the extension, so a file that decodes is in its format.
    const auto enlarged = imaging::load_image_file(output_dir() / e.name);
    ASSERT_TRUE(enlarged) << e.name << ": " << enlarged.error();
    EXPECT_EQ(enlarged->width, e.width) << e.name;
    EXPECT_EQ(enlarged->height, e.height) << e.name;
  }
  // PNG is lossless: the file holds exactly the Lanczos3 enlargement.
  EXPECT_EQ(imaging::load_image_file(output_dir() / "scene_001_00-00-00.07.png")->pixels,
            super_resolution::AISuperResolution::fallback_upscale(source.value(), 3).pixels);
  EXPECT_FALSE(fs::exists(working_dir()));
  EXPECT_TRUE(fs::exists(linked)) << "removing the working folder must not follow links";
}

TEST_F(EnlargeTest, RemovesTheWorkingFolderEvenWhenItCannotBeListed) {
  fs::remove_all(working_dir());
  write_text(working_dir(), "a file where the folder should be");
  LogCapture log;
  enlarge_keyframes(app_, input(2));
  EXPECT_EQ(log.texts(warn), std::vector<std::string>{kFallbackLine});
  EXPECT_EQ(folder_names(output_dir()), std::vector<std::string>{});
}

// 2000 x 1500 by 16 is past what the resampler can make (it used to crash
// the process): the frame is kept as it was, reported, and the next one is
// enlarged.
TEST_F(EnlargeTest, FallbackKeepsAFrameItCannotEnlargeAndGoesOn) {
  write_frame("scene_001_00-00-00.07.png", 2000, 1500);
  write_frame("scene_002_00-00-01.00.png", 8, 6);
  const EnlargementReport report = enlarge_keyframes(app_, input(16));
  EXPECT_EQ(report.key_frames, 2u);
  EXPECT_EQ(report.kept_unenlarged.count, 1u);
  EXPECT_EQ(report.kept_unenlarged.first_reason, "2000x1500 enlarged by 16 is too large for the resampler");
  EXPECT_EQ(folder_names(output_dir()), (std::vector<std::string>{"scene_001_00-00-00.07.png", "scene_002_00-00-01.00.png"}));
  for (const auto& [name, width] : {std::pair{"scene_001_00-00-00.07.png", 2000u}, std::pair{"scene_002_00-00-01.00.png", 128u}}) {
    const auto image = imaging::load_image_file(output_dir() / name);
    ASSERT_TRUE(image) << name << ": " << image.error();
    EXPECT_EQ(image->width, width) << name;
  }
  EXPECT_FALSE(fs::exists(working_dir()));
}

// A program that exits 0 is taken at its word only for the files it made:
// an image of its own (no link) of the frame's size times the factor,
// whole. The fallback enlarges the rest, also where an earlier job left an
// enlargement under the same name, and replaces what stands there.
TEST_F(EnlargeTest, AProgramThatExitsZeroIsCheckedFileByFile) {
  struct Case {
    std::string name;
    std::string script;  // after "#!/bin/sh", with the key frames' names in $names
    std::string makers;  // of each key frame's file: 'p' the program, 'f' the fallback
  };
  const std::vector<Case> cases{
      {"writes nothing", "", "ffff"},
      {"enlarges half", "for f in $(echo $names | cut -d' ' -f1-2); do cp \"$made/$f\" \"$4/\"; done\n", "ppff"},
      {"writes empty files", "for f in $names; do : > \"$4/$f\"; done\n", "ffff"},
      {"writes enlargements cut short", "for f in $names; do head -c 60 \"$made/$f\" > \"$4/$f\"; done\n", "ffff"},
      {"copies the unenlarged frames", "for f in $names; do cp \"$2/$f\" \"$4/\"; done\n", "ffff"},
      {"writes whole-looking fakes",
       "for f in $names; do printf '\\211PNG\\r\\n\\032\\n0123456789abcdef\\0\\0\\0\\0IEND\\256B`\\202' > \"$4/$f\"; done\n",
       "ffff"},
      {"links the unenlarged frames", "for f in $names; do ln -s \"$2/$f\" \"$4/$f\"; done\n", "ffff"},
      {"links whole enlargements", "for f in $names; do ln -s \"$made/$f\" \"$4/$f\"; done\n", "ffff"},
  };
  const std::vector<std::string> names{"scene_001_00-00-00.07.png", "scene_002_00-00-01.00.png", "scene_003_00-00-02.00.png",
                                       "scene_004_00-00-03.00.png"};
  for (const std::string& name : names) write_enlargement(name);
  const auto programs = imaging::load_image_file(app_dir() / "made" / names[0]);
  ASSERT_TRUE(programs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(output_dir());
    fs::create_directories(working_dir());
    for (const std::string& name : names) write_frame(name);
    const auto frame = imaging::load_image_file(working_dir() / names[0]);
    ASSERT_TRUE(frame);
    fs::copy_file(app_dir() / "made" / names[0], output_dir() / names[0]);
    install_program(("#!/bin/sh\nnames=$(ls \"$2\")\nmade=\"$(dirname \"$0\")/made\"\n" + c.script + "exit 0\n").c_str());

    LogCapture log;
    const EnlargementReport report = enlarge_keyframes(app_, input(2));

    EXPECT_EQ(log.texts(info), (std::vector<std::string>{kStartLine2x, kDoneLine}));
    EXPECT_EQ(log.texts(warn), std::vector<std::string>{kFallbackLine});
    EXPECT_EQ(report.key_frames, 4u);
    EXPECT_EQ(report.kept_unenlarged.count, 0u);
    EXPECT_EQ(folder_names(output_dir()), names);
    const auto fallbacks = super_resolution::AISuperResolution::fallback_upscale(frame.value(), 2).pixels;
    for (size_t i = 0; i < names.size(); ++i) {
      const fs::path path = output_dir() / names[i];
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << names[i];
      const auto image = imaging::load_image_file(path);
      if (!image) {
        ADD_FAILURE() << names[i] << ": " << image.error();  // and on with the other cases
        continue;
      }
      EXPECT_EQ(image->pixels, c.makers[i] == 'p' ? programs->pixels : fallbacks) << names[i] << " by " << c.makers[i];
    }
    EXPECT_FALSE(fs::exists(working_dir()));
  }
}

// However the program spoils the job's own key frames before it exits, none
// of them is dropped: each is enlarged, kept as it is (with the decoder's
// reason when its pixels do not decode) or counted as missing. A leftover
// of an earlier job is still enlarged beside them, and a stray that does
// not decode still skipped without a word.
TEST_F(EnlargeTest, NoKeyFrameOfTheJobIsDroppedInSilence) {
  const std::vector<std::string> own{"scene_001_00-00-00.07.png", "scene_002_00-00-01.00.png",
                                     "scene_003_00-00-02.00.png"};
  const std::string leftover = "scene_009_00-00-09.00.png";
  const std::string stray = "scene_050_00-01-00.00.png";
  // The program's lines after "#!/bin/sh", with the second key frame in
  // $second and the enlargements made ready for it in $made. What the
  // spoiling leaves is copied beside the program.
  const std::string spoil_second =
      testing::spoil_png_pixels("\"$second\"") + "cp \"$second\" \"$(dirname \"$0\")/spoilt.png\"\n";
  const std::string copy_made = "cp \"$made\"/* \"$4\"/\n";
  struct Case {
    std::string name;
    std::string script;
    std::string fates;  // of each own key frame: 'e' enlarged, 'k' kept as the program left it, 'm' missing
    std::optional<std::string> missing_reason;
  };
  const std::string gone = system::os_error_text(ENOENT);
  const std::vector<Case> cases{
      {"spoils the pixels of one, exits 1", spoil_second + "exit 1\n", "eke", std::nullopt},
      {"spoils the pixels of one, exits 0 having made nothing", spoil_second + "exit 0\n", "eke", std::nullopt},
      {"deletes them all, exits 1", "rm \"$2\"/scene_00[123]_*\nexit 1\n", "mmm", gone},
      {"deletes one, exits 0 having enlarged the others", "rm \"$second\"\n" + copy_made + "exit 0\n", "eme", gone},
      {"puts a FIFO in place of one, exits 1", "rm \"$second\"\nmkfifo \"$second\"\nexit 1\n", "eme",
       "Not a regular file"},
      {"puts a folder in place of one, exits 0 having enlarged the others",
       "rm \"$second\"\nmkdir \"$second\"\n" + copy_made + "exit 0\n", "eme", "Not a regular file"},
  };
  write_enlargement(own[0]);
  write_enlargement(own[2]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(output_dir());
    fs::create_directories(working_dir());
    for (const std::string& name : own) write_frame(name);
    write_frame(leftover);
    write_text(working_dir() / stray, "not an image");
    install_program(
        ("#!/bin/sh\nsecond=\"$2/" + own[1] + "\"\nmade=\"$(dirname \"$0\")/made\"\n" + c.script).c_str());
    // A load that waits for a writer of the FIFO ends once one comes.
    const testing::Watchdog watchdog(std::chrono::seconds(20), [&] {
      std::ofstream(working_dir() / own[1]) << "unblocked";
    });

    const EnlargementReport report =
        enlarge_keyframes(app_, input(2, "png", std::vector<fs::path>(own.begin(), own.end())));

    const size_t kept = size_t(std::count(c.fates.begin(), c.fates.end(), 'k'));
    const size_t missing = size_t(std::count(c.fates.begin(), c.fates.end(), 'm'));
    EXPECT_EQ(report.key_frames, 4u);
    EXPECT_EQ(report.kept_unenlarged.count, kept);
    EXPECT_EQ(report.missing.count, missing);
    EXPECT_EQ(report.missing.first_reason, c.missing_reason);
    EXPECT_EQ(report.left_in_working_dir.count, 0u);
    std::vector<std::string> present{leftover};
    for (size_t i = 0; i < own.size(); ++i) {
      if (c.fates[i] != 'm') present.push_back(own[i]);
    }
    std::sort(present.begin(), present.end());
    EXPECT_EQ(folder_names(output_dir()), present);
    for (size_t i = 0; i < own.size(); ++i) {
      const fs::path path = output_dir() / own[i];
      if (c.fates[i] == 'e') {
        const auto image = imaging::load_image_file(path);
        EXPECT_TRUE(image && image->width == 16u) << own[i];
      } else if (c.fates[i] == 'k') {
        // The frame as the program left it, and why it was not enlarged.
        EXPECT_EQ(file_bytes(path), file_bytes(app_dir() / "spoilt.png")) << own[i];
        const auto image = imaging::load_image_file(path);
        ASSERT_FALSE(image) << own[i];
        EXPECT_EQ(report.kept_unenlarged.first_reason, image.error());
      }
    }
    const auto enlarged_leftover = imaging::load_image_file(output_dir() / leftover);
    EXPECT_TRUE(enlarged_leftover && enlarged_leftover->width == 16u);
    EXPECT_FALSE(fs::exists(working_dir()));
  }
}

// A program that leaves a descendant outside its group holding its outputs
// for 41 s and exits 0 having written nothing: the fallback follows at once.
TEST_F(EnlargeTest, ALeftoverOfTheProgramDoesNotHoldTheEnlargement) {
  const fs::path pid_file = app_dir() / "leftover";
  install_program(("#!/bin/sh\n" + testing::start_leftover_outside_group(pid_file) + "exit 0\n").c_str());
  write_frame("scene_001_00-00-00.07.png");
  LogCapture log;
  const auto started = std::chrono::steady_clock::now();
  bool waited_for_it = false;
  {
    const testing::RecordedPidsWatch watch(pid_file, std::chrono::seconds(10));
    enlarge_keyframes(app_, input(2));
    waited_for_it = watch.fired();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(waited_for_it);
  testing::kill_all(testing::recorded_pids(pid_file));
  EXPECT_EQ(log.texts(info), (std::vector<std::string>{kStartLine2x, kDoneLine}));
  EXPECT_EQ(log.texts(warn), std::vector<std::string>{kFallbackLine});
  const auto enlarged = imaging::load_image_file(output_dir() / "scene_001_00-00-00.07.png");
  ASSERT_TRUE(enlarged) << enlarged.error();
  EXPECT_EQ(enlarged->width, 16u);
  EXPECT_FALSE(fs::exists(working_dir()));
}

// A cancel during the fallback stops it before the next file: what was
// enlarged stays, the other key frames are kept as they were.
TEST_F(EnlargeTest, ACancelStopsTheFallbackBetweenFiles) {
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) {
    names.push_back("scene_00" + std::to_string(i) + "_00-00-0" + std::to_string(i) + ".00.png");
    write_frame(names.back(), 480, 360);
  }
  // The cancel comes once the first enlarged file is in place.
  const std::jthread canceller([this](std::stop_token stop) {
    const auto any_file = [this] {
      for (const auto& entry : fs::directory_iterator(output_dir())) {
        if (entry.path().filename().string()[0] != '.') return true;
      }
      return false;
    };
    while (!any_file()) {
      if (stop.stop_requested()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CANCEL_FLAG.store(true);
  });
  LogCapture log;
  enlarge_keyframes(app_, input(4));

  EXPECT_EQ(folder_names(output_dir()), names);
  int enlarged = 0, kept = 0;
  for (const std::string& name : names) {
    const auto image = imaging::load_image_file(output_dir() / name);
    ASSERT_TRUE(image) << name << ": " << image.error();
    enlarged += image->width == 1920 ? 1 : 0;
    kept += image->width == 480 ? 1 : 0;
  }
  EXPECT_GE(enlarged, 1);
  EXPECT_GE(kept, 1);
  EXPECT_EQ(enlarged + kept, 6);
  EXPECT_EQ(log.texts(warn), (std::vector<std::string>{kFallbackLine, "⚠️ 任务被用户取消"}));
}

}  // namespace
}  // namespace pixmora
