// Attached data for the launcher's unit tests: the header alone. Tests of the reader open it
// over blobs of their own (open_payload_from).
#include "onefile_format.h"
#include "payload/attached_data.h"

extern "C" {
const unsigned char attached_data[] = {onefile_format::attached_data_header[0], onefile_format::attached_data_header[1],
                                       onefile_format::attached_data_header[2]};
const std::uint64_t attached_data_length = sizeof attached_data;
}
static_assert(sizeof attached_data == onefile_format::attached_data_header_size, "the whole header");
