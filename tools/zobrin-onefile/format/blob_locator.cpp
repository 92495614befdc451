/*
 * Locates the attached data in a buffer in one of two ways. A Windows image is located through its
 * payload section, whose range must begin with the signature and hold exactly one confirmed
 * attached data. Any other buffer is searched for the signature (header plus zstd frame magic),
 * and each hit is confirmed in turn. confirm_candidate checks what follows the signature: a
 * complete zstd frame, zero padding and a trailer holding its own offset.
 */
#include "format/blob_locator.h"

#include <zstd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/onefile_error.h"
#include "image/launcher_image.h"
#include "onefile_format.h"
#include "payload_section.h"

namespace onefile {
namespace {

using onefile_format::payload_section;
using onefile_format::payload_section_fault;

std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

std::string signature() {
  return std::string(as_text(onefile_format::attached_data_header, onefile_format::attached_data_header_size)) +
         std::string(as_text(onefile_format::zstd_frame_magic, sizeof onefile_format::zstd_frame_magic));
}

// Checks the candidate at `offset` (whose signature matched); returns its location, or throws
// OnefileError with the reason it is not the attached data.
BlobLocation confirm_candidate(const unsigned char* data, std::size_t size, std::size_t offset) {
  const unsigned char* frame = data + offset + onefile_format::attached_data_header_size;
  // Only the frame's headers and block sizes are walked to find where it ends; nothing is
  // decompressed here.
  const std::size_t frame_size =
      ZSTD_findFrameCompressedSize(frame, size - offset - onefile_format::attached_data_header_size);
  if (ZSTD_isError(frame_size))
    throw OnefileError(std::string("the zstd frame is damaged or cut short: ") +
                       ZSTD_getErrorName(frame_size));

  // All lengths count from the start of the header, so the trailer's offset is frame_end plus
  // whatever padding_before_trailer adds.
  const std::size_t frame_end = onefile_format::attached_data_header_size + frame_size;
  const std::size_t padding = onefile_format::padding_before_trailer(frame_end);
  const std::size_t length = frame_end + padding + onefile_format::trailer_size;
  // size - offset is what remains from the header on. The frame already fits in it, so only the
  // padding or the trailer can overrun.
  if (length > size - offset) throw OnefileError("the attached data is cut short after its zstd frame");
  const unsigned char* after_frame = frame + frame_size;
  if (std::any_of(after_frame, after_frame + padding, [](unsigned char byte) { return byte != 0; }))
    throw OnefileError("the padding after the zstd frame is not all zero bytes");
  const std::uint64_t trailer = onefile_format::load_little_endian(after_frame + padding, onefile_format::trailer_size);
  if (trailer != frame_end + padding)
    throw OnefileError("the trailer holds " + std::to_string(trailer) + " where its own offset " +
                       std::to_string(frame_end + padding) + " belongs");
  return {offset, frame_size, length};
}

const char* fault_text(payload_section_fault fault) {
  switch (fault) {
    case payload_section_fault::none:
      break;
    case payload_section_fault::too_short:
      return "it is shorter than its header";
    case payload_section_fault::wrong_magic:
      return "its header does not begin with ZOBRINPS";
    case payload_section_fault::unknown_layout:
      return "its layout version is not one this tool knows";
    case payload_section_fault::never_written:
      return "it holds no attached data (a launcher template, not a built launcher)";
    case payload_section_fault::configuration_outside:
      return "its configuration lies outside it";
    case payload_section_fault::attached_data_outside:
      return "its attached data lies outside it";
    case payload_section_fault::record_cut:
      return "a configuration record is cut short";
    case payload_section_fault::tag_repeated:
      return "a configuration record appears twice";
    case payload_section_fault::text_malformed:
      return "a configuration text is malformed";
  }
  return "";
}

// The attached data that the payload section of the launcher image in `data` locates; it must
// fill exactly the place the section gives it.
BlobLocation locate_in_launcher_image(const unsigned char* data, std::size_t size) {
  const ByteView section = payload_section_of({data, size});
  payload_section parsed;
  const payload_section_fault fault = parse_payload_section(section.data, section.size, parsed);
  if (fault != payload_section_fault::none)
    throw OnefileError(std::string("the launcher's payload section is unusable: ") + fault_text(fault));
  const auto offset = static_cast<std::size_t>(parsed.attached_data - data);
  const auto length = static_cast<std::size_t>(parsed.attached_data_length);
  const std::size_t signature_size =
      onefile_format::attached_data_header_size + sizeof onefile_format::zstd_frame_magic;
  // This is checked before confirm_candidate so that a range holding something else gets this
  // message rather than a zstd error.
  if (length < signature_size || as_text(parsed.attached_data, signature_size) != signature())
    throw OnefileError("the launcher's attached data does not begin with \"KAY\" and a zstd frame");
  // Passing offset + length as the buffer size bounds the search to the section's range, so a
  // frame that runs past the range fails as cut short.
  BlobLocation location = confirm_candidate(data, offset + length, offset);
  // A main_program configuration text with nonzero units marks a program; without one, the main
  // module is a DLL.
  const bool program = parsed.texts[static_cast<std::size_t>(onefile_format::configuration_tag::main_program)].units;
  location.main_kind = program ? MainModuleKind::program : MainModuleKind::dll;
  // The padding and trailer must end exactly where the section says; extra bytes inside the range
  // are refused.
  if (location.length != length)
    throw OnefileError("the launcher's payload section gives the attached data " + std::to_string(length) +
                       " bytes where it holds " + std::to_string(location.length));
  return location;
}

}  // namespace

BlobLocation locate_attached_data(const unsigned char* data, std::size_t size) {
  if (looks_like_pe_image({data, size})) return locate_in_launcher_image(data, size);
  const std::string_view haystack = as_text(data, size);
  const std::string needle = signature();
  std::optional<OnefileError> first_failure;
  for (std::size_t offset = haystack.find(needle); offset != std::string_view::npos;
       offset = haystack.find(needle, offset + 1)) {
    try {
      return confirm_candidate(data, size, offset);
    } catch (const OnefileError& failure) {
      // Only the first failure is kept, so when there are several false hits the message describes
      // the earliest.
      if (!first_failure) first_failure = failure;
    }
  }
  if (first_failure) throw *first_failure;
  throw OnefileError("no attached data found (no \"KAY\" header followed by a zstd frame)");
}

}  // namespace onefile
