#pragma once
// What a cosmetic preview shows and where each of its pictures goes, decided before any entry is
// read: the entries come from the package's header and the catalogue record, and the written
// text's size from the entries' declared sizes (an entry that inflates to another size is refused).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_answer.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kPackageFixedBytes = 12;  // "VMCA0001" and the header length H

// The header length H of a file of at least 12 bytes.
std::size_t package_header_length(std::string_view file);

struct PreviewPlan {
  std::size_t header_length = 0;       // H
  std::string_view header_bytes;       // the H header bytes in the file the plan was made from
  json::OrderedJson header;            // those bytes read
  std::size_t main = 0;                // position in the header's `entries` of the main picture
  std::optional<std::size_t> animation;  // an emote's animation.json
  std::vector<std::size_t> frames;     // the cape frames shown, in order
  bool cape = false;

  const json::OrderedJson& entry(std::size_t position) const;
};

// The plan of a preview from the first 12 + H bytes of `file` (more may follow). Failures, in
// this order: "Invalid cosmetic header.", "Cosmetic identity mismatch.", "Invalid cosmetic
// records.", "Preview unavailable.".
Result<PreviewPlan> plan_preview(std::string_view file, const json::OrderedJson& record);

// A non-negative JSON integer.
std::optional<std::uint64_t> whole_number(const json::OrderedJson& value);
// The member's text, or null when it is missing or not a text.
const std::string* text_member(const json::OrderedJson& object, std::string_view key);

// The preview's compact JSON text at its final size, every fixed part written and room left for
// the base64 of each picture: {"image", "renderer", "cape", "type", "animation", "capeFrames",
// "capeFps"}. Piece 0 is the main picture, piece k the plan's frame k - 1.
class PreviewText {
 public:
  // `picture_size` is the main picture's size; the frames' are their declared rawSize.
  PreviewText(const PreviewPlan& plan, const json::OrderedJson& record, std::uint64_t picture_size,
              const json::OrderedJson& animation);

  std::size_t pieces() const { return places_.size(); }
  // Writes the data: address of `png` into the piece's place, with the text before it; false
  // (nothing written) when `png` is not of the size the place was made for. Pieces may be written
  // from several threads at once; the text is whole once every piece was written.
  bool put(std::size_t piece, std::string_view png);
  // The text, with room left around it for the script that hands it to the page.
  json::WrittenText take() && {
    const std::size_t size = text_.size() - json::kWrapRoomBefore - json::kWrapRoomAfter;
    return json::WrittenText(std::move(text_), json::kWrapRoomBefore, size);
  }

 private:
  struct Place {
    std::size_t at = 0;          // where the base64 starts
    std::uint64_t png_size = 0;  // the picture size it holds
    std::string join;            // the text just before it
  };
  std::string text_;  // the room before, the text, the room after
  std::vector<Place> places_;
};

}  // namespace velmora
