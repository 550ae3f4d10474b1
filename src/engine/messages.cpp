#include "engine/messages.h"

#include <array>

namespace pixmora {
namespace {

struct Message {
  std::string_view key;
  std::string_view zh;
  std::string_view en;
};

constexpr std::array<Message, 27> kMessages{{
    {"ffmpeg_not_found", "未找到内置的 FFmpeg 引擎，请确认打包路径是否正确",
     "Built-in FFmpeg engine not found, please check the bundle path"},
    {"ffmpeg_run_failed", "运行 FFmpeg 失败", "Failed to run FFmpeg"},
    {"parse_video_failed", "无法解析视频分辨率，请检查视频文件是否损坏",
     "Cannot parse video resolution, please check if the video file is corrupted"},
    {"create_dir_failed", "创建输出目录失败", "Failed to create output directory"},
    {"create_temp_dir_failed", "创建临时流转目录失败", "Failed to create temporary directory"},
    {"ffmpeg_pipe_failed", "启动 FFmpeg 管道失败", "Failed to start FFmpeg pipeline"},
    {"capture_output_failed", "无法捕获 FFmpeg 输出流", "Cannot capture FFmpeg output stream"},
    {"keyframe_hit", "命中关键帧", "Keyframe detected"},
    {"flash_filter_skip", "拦截疑似瞬时干扰/闪光灯", "Blocked flash/interference"},
    {"image_encode_error", "图片编码失败", "Image encoding failed"},
    {"io_thread_error", "后台 IO 线程异常", "Background IO thread error"},
    {"io_pool_crash", "异步写盘线程池崩溃", "Async write thread pool crashed"},
    {"waiting_io_queue", "视频流已干涸，等待底层 IO 队列清空", "Video stream exhausted, waiting for IO queue to clear"},
    {"task_cancelled", "任务被用户取消", "Task cancelled by user"},
    {"start_ai_batch", "启动显卡 AI 集群，执行批量超分重构", "Starting GPU AI cluster, batch super-resolution"},
    {"gpu_batch_done", "硬件加速批处理完毕！释放 GPU", "GPU batch processing complete! Releasing GPU"},
    {"realesrgan_error", "Real-ESRGAN 核心异常", "Real-ESRGAN core error"},
    {"subprocess_failed", "子进程唤醒失败", "Subprocess wake-up failed"},
    {"cpu_fallback", "AI 集群拉起失败，强制切入 CPU 算力降级方案", "AI cluster failed, falling back to CPU"},
    // The stream's failure: the text, ": ", then one of the two details
    // below followed by its number.
    {"ffmpeg_stream_failed", "FFmpeg 视频流异常中断", "FFmpeg stream ended abnormally"},
    {"exit_status", "退出码", "exit status"},
    {"exit_signal", "信号", "signal"},
    {"probe_timeout", "FFmpeg 读取视频信息超时，请检查视频文件是否可读",
     "FFmpeg timed out reading the video information, please check if the video file is readable"},
    {"write_keyframes_failed", "关键帧写入失败", "Failed to write key frames"},
    // Key frames that are not enlarged: moved as they were into the output
    // folder, or left where they were written when even that failed.
    {"kept_unenlarged", "关键帧未能放大，已保留原图", "Key frames kept unenlarged"},
    {"left_in_temp_dir", "未放大的关键帧留在临时流转目录", "Unenlarged key frames left in the temporary directory"},
    // Key frames of the job whose files were gone when they were to be kept.
    {"keyframes_missing", "关键帧文件已丢失", "Key frames missing"},
}};

}  // namespace

std::string get_lang_msg(std::string_view key, std::string_view lang) {
  const bool chinese = lang == "zh";
  for (const auto& message : kMessages) {
    if (message.key == key) return std::string(chinese ? message.zh : message.en);
  }
  return std::string(key);
}

}  // namespace pixmora
