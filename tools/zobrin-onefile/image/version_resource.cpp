#include "image/version_resource.h"

#include "base/onefile_error.h"
#include "onefile_format.h"

namespace onefile {
using onefile_format::store_little_endian;
namespace {

// Every node of the structure: its total length, the length of its value (in bytes for binary
// values, in units with the terminator for texts), its kind, its key, then its value and its
// children, each starting at a multiple of 4 from the resource's start.
constexpr std::uint16_t binary_value = 0;
constexpr std::uint16_t text_value = 1;
constexpr std::size_t node_alignment = 4;
constexpr std::size_t max_node_length = 0xFFFF;

// VS_FIXEDFILEINFO.
constexpr std::uint32_t fixed_signature = 0xFEEF04BD;
constexpr std::uint32_t fixed_structure_version = 0x00010000;
constexpr std::uint32_t flags_mask = 0x3F;       // every VS_FF_ flag is meaningful
constexpr std::uint32_t os_windows32 = 0x4;      // VOS__WINDOWS32
constexpr std::uint32_t type_application = 0x1;  // VFT_APP
// The string table's language (neutral) and code page (1200, UTF-16) as the Translation value
// lists them, and as its key "000004B0" spells them.
constexpr std::uint16_t translation_language = 0x0000;
constexpr std::uint16_t translation_code_page = 0x04B0;

class Writer {
 public:
  // Starts a node; returns where it starts, for end_node.
  std::size_t begin_node(const std::u16string& key, std::size_t value_length, std::uint16_t kind) {
    align();
    const std::size_t start = bytes_.size();
    put(0, 2);  // the length, known at end_node
    put(value_length, 2);
    put(kind, 2);
    put_text(key);
    align();
    return start;
  }

  // Sets the length of the node that starts at `start`; a node longer than its 16-bit length
  // field can say is refused.
  void end_node(std::size_t start) {
    const std::size_t length = bytes_.size() - start;
    if (length > max_node_length) throw OnefileError("the version information's texts are too long");
    store_little_endian(length, bytes_.data() + start, 2);
  }

  void put(std::uint64_t value, std::size_t length) {
    bytes_.resize(bytes_.size() + length);
    store_little_endian(value, bytes_.data() + bytes_.size() - length, length);
  }

  void put_text(const std::u16string& text) {
    for (const char16_t unit : text) put(unit, 2);
    put(0, 2);
  }

  void align() { bytes_.resize((bytes_.size() + node_alignment - 1) / node_alignment * node_alignment); }

  std::vector<unsigned char> take() { return std::move(bytes_); }

 private:
  std::vector<unsigned char> bytes_;
};

void put_string(Writer& out, const std::u16string& key, const std::u16string& value) {
  const std::size_t node = out.begin_node(key, value.size() + 1, text_value);
  out.put_text(value);
  out.end_node(node);
}

}  // namespace

std::vector<unsigned char> version_resource(const VersionInformation& information) {
  Writer out;
  constexpr std::size_t fixed_size = 13 * 4;
  const std::size_t root = out.begin_node(u"VS_VERSION_INFO", fixed_size, binary_value);
  const auto& n = information.numbers;
  const std::uint32_t most_significant = static_cast<std::uint32_t>(n[0]) << 16 | n[1];
  const std::uint32_t least_significant = static_cast<std::uint32_t>(n[2]) << 16 | n[3];
  for (const std::uint32_t value : {fixed_signature, fixed_structure_version, most_significant, least_significant,
                                    most_significant, least_significant, flags_mask, std::uint32_t{0}, os_windows32,
                                    type_application, std::uint32_t{0}, std::uint32_t{0}, std::uint32_t{0}})
    out.put(value, 4);

  const std::size_t string_file_info = out.begin_node(u"StringFileInfo", 0, text_value);
  const std::size_t table = out.begin_node(u"000004B0", 0, text_value);
  put_string(out, u"CompanyName", information.company);
  put_string(out, u"ProductName", information.product);
  put_string(out, u"FileDescription", information.description);
  put_string(out, u"ProductVersion", information.version);
  put_string(out, u"FileVersion", information.version);
  put_string(out, u"OriginalFilename", information.file_name + u".exe");
  put_string(out, u"InternalName", information.file_name);
  out.end_node(table);
  out.end_node(string_file_info);

  const std::size_t var_file_info = out.begin_node(u"VarFileInfo", 0, text_value);
  const std::size_t translation = out.begin_node(u"Translation", 4, binary_value);
  out.put(translation_language, 2);
  out.put(translation_code_page, 2);
  out.end_node(translation);
  out.end_node(var_file_info);
  out.end_node(root);
  return out.take();
}

}  // namespace onefile
