/*
 * Tests get_lang_msg, which gives the Chinese text only when the language is exactly "zh", and
 * English for any other value. A key not in the table is returned unchanged, in either language.
 */
#include "engine/messages.h"

#include <gtest/gtest.h>

namespace pixmora {
namespace {

TEST(MessageTable, ChineseOnlyForExactlyZh) {
  EXPECT_EQ(get_lang_msg("ffmpeg_not_found", "zh"), "未找到内置的 FFmpeg 引擎，请确认打包路径是否正确");
  // Case and region variants, and the empty string, all get English.
  for (const char* lang : {"en", "ZH", "zh-CN", "fr", ""}) {
    EXPECT_EQ(get_lang_msg("ffmpeg_not_found", lang), "Built-in FFmpeg engine not found, please check the bundle path")
        << lang;
  }
  EXPECT_EQ(get_lang_msg("gpu_batch_done", "zh"), "硬件加速批处理完毕！释放 GPU");
  EXPECT_EQ(get_lang_msg("cpu_fallback", "en"), "AI cluster failed, falling back to CPU");
}

TEST(MessageTable, UnknownKeysAnswerThemselves) {
  // Keys are matched exactly: a change of case or an extra space makes the key unknown.
  for (const char* key : {"no_such_key", "FFMPEG_NOT_FOUND", " ffmpeg_not_found", "ffmpeg_not_found ", ""}) {
    EXPECT_EQ(get_lang_msg(key, "zh"), key);
    EXPECT_EQ(get_lang_msg(key, "en"), key);
  }
}

}  // namespace
}  // namespace pixmora
