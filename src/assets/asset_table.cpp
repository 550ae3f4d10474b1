/*
 * Holds the compressed front-end files and decompresses one on demand. get() finds the entry by
 * exact key and hands its stream to brotli_decompress. That function feeds the decoder in
 * 4096-byte chunks of input and appends each chunk of output until the decoder reports success.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace pixmora::assets {

AssetTable::AssetTable(std::vector<StoredAsset> assets, std::vector<CspHash> global_csp_hashes,
                       std::map<std::string, std::vector<CspHash>> page_csp_hashes)
    : assets_(std::move(assets)),
      global_csp_hashes_(std::move(global_csp_hashes)),
      page_csp_hashes_(std::move(page_csp_hashes)) {}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  // Six entries: a scan is as fast as any index and keeps the stored order.
  auto found = std::find_if(assets_.begin(), assets_.end(),
                            [key](const StoredAsset& asset) { return asset.key == key; });
  if (found == assets_.end()) return std::nullopt;
  return brotli_decompress(found->stream);
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  constexpr std::size_t kChunk = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> file;
  file.reserve(stream.size());
  std::array<std::uint8_t, kChunk> output;
  std::size_t consumed = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    if (available_in == 0) {
      // Input is refilled only after the decoder has taken all of the previous chunk; e.g. a
      // 10000-byte stream is fed as 4096, 4096 and 1808 bytes.
      available_in = std::min(kChunk, stream.size() - consumed);
      next_in = stream.data() + consumed;
      consumed += available_in;
    }
    std::size_t available_out = output.size();
    std::uint8_t* next_out = output.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Output is appended on every pass whatever the result, since the decoder may have written
    // bytes before asking for more input or output.
    file.insert(file.end(), output.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return file;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // Once all input has been handed over, a further request for input means the stream is
        // truncated.
        if (consumed == stream.size()) return std::nullopt;  // the stream stops early
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace pixmora::assets
