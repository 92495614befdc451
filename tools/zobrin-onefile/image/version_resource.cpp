#include "image/version_resource.h"

#include <algorithm>

#include "base/onefile_error.h"
#include "onefile_format.h"

namespace onefile {
using onefile_format::load_little_endian;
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

namespace {

std::size_t aligned_node_offset(std::size_t offset) { return (offset + node_alignment - 1) & ~(node_alignment - 1); }

// One node of a version resource being read: its key, its value's bytes and its children's.
struct Node {
  std::u16string key;
  ByteView value;
  std::size_t children_start;  // offsets in the resource
  std::size_t end;
};

// The node at `start` that must end by `limit`, or none when it does not fit.
std::optional<Node> node_at(ByteView resource, std::size_t start, std::size_t limit) {
  const std::size_t header = 6;
  if (start > limit || limit - start < header) return std::nullopt;
  const auto length = static_cast<std::size_t>(load_little_endian(resource.data + start, 2));
  const auto value_length = static_cast<std::size_t>(load_little_endian(resource.data + start + 2, 2));
  const bool text = load_little_endian(resource.data + start + 4, 2) == text_value;
  if (length < header || length > limit - start) return std::nullopt;
  Node node;
  node.end = start + length;
  std::size_t at = start + header;
  for (; at + 2 <= node.end; at += 2) {
    const auto unit = static_cast<char16_t>(load_little_endian(resource.data + at, 2));
    if (unit == 0) break;
    node.key.push_back(unit);
  }
  const std::size_t value_start = std::min(aligned_node_offset(at + 2), node.end);
  const std::size_t value_bytes = std::min(text ? 2 * value_length : value_length, node.end - value_start);
  node.value = resource.slice(value_start, value_bytes);
  node.children_start = aligned_node_offset(value_start + value_bytes);
  return node;
}

// Calls `visit` on each child of `parent` in order, until one does not fit.
template <typename Visit>
void for_each_child(ByteView resource, const Node& parent, Visit visit) {
  for (std::size_t at = parent.children_start; at < parent.end;) {
    const std::optional<Node> child = node_at(resource, at, parent.end);
    if (!child) return;
    visit(*child);
    at = aligned_node_offset(child->end);
  }
}

std::u16string text_of(const ByteView value) {
  std::u16string text;
  for (std::size_t at = 0; at + 2 <= value.size; at += 2) {
    const auto unit = static_cast<char16_t>(load_little_endian(value.data + at, 2));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

}  // namespace

ProgramVersion read_program_version(ByteView resource) {
  ProgramVersion version;
  const std::optional<Node> root = node_at(resource, 0, resource.size);
  if (!root) return version;
  constexpr std::size_t fixed_size = 52;
  constexpr std::size_t file_version_offset = 8;
  if (root->value.size >= fixed_size && load_little_endian(root->value.data, 4) == fixed_signature) {
    const std::uint64_t high = load_little_endian(root->value.data + file_version_offset, 4);
    const std::uint64_t low = load_little_endian(root->value.data + file_version_offset + 4, 4);
    version.numbers = std::array<std::uint16_t, 4>{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
                                                   static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
  }
  bool table_read = false;
  for_each_child(resource, *root, [&](const Node& block) {
    if (block.key != u"StringFileInfo") return;
    for_each_child(resource, block, [&](const Node& table) {
      if (table_read) return;
      table_read = true;
      for_each_child(resource, table, [&](const Node& text) {
        if (text.key == u"CompanyName") version.company = text_of(text.value);
        if (text.key == u"ProductName") version.product = text_of(text.value);
        if (text.key == u"FileDescription") version.description = text_of(text.value);
      });
    });
  });
  return version;
}

}  // namespace onefile
