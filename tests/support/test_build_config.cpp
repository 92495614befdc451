// The build configuration that the launcher's unit tests link in place of a real build's.
#include "driver/build_config.h"

extern "C" {
const wchar_t build_target_path_spec[] = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
const wchar_t build_company[] = L"Zobrin Test Company";
const wchar_t build_product[] = L"Zobrin Test Product";
const wchar_t build_version[] = L"3.1.4.1";
const wchar_t build_file_version[] = L"3.1.4.2";
const wchar_t build_product_version[] = L"3.1.4.3";
}
