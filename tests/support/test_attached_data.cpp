// Attached data for the launcher's unit tests: the header alone. Tests of the reader open it
// over blobs of their own (open_payload_from).
#include "payload/attached_data.h"

extern "C" {
const unsigned char attached_data[] = {0x4B, 0x41, 0x59};
const std::uint64_t attached_data_length = sizeof attached_data;
}
