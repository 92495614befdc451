// A DLL of the test program's application (report_program.exe imports it): found in the
// program's own directory, or missing when a test leaves it out.
extern "C" __declspec(dllexport) int program_helper_value() { return 42; }
