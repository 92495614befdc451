// Access to the process environment by ASCII variable name.
#pragma once

#include <cstddef>

// Capacity of a widened variable name, NUL included: names of 40 or more bytes end
// the run silently.
constexpr std::size_t variable_name_capacity = 40;
// Capacity of a value read by get_environment, NUL included; longer values read as absent.
constexpr std::size_t variable_value_capacity = 32768;

// Replaces the text in `buffer` (of `capacity` units) by `ascii` widened unit by unit through
// the C run time's multibyte conversion. A byte that does not give exactly one unit, or a text
// that does not fit, ends the run silently.
void widen_ascii(const char* ascii, wchar_t* buffer, std::size_t capacity);

// Returns a heap copy (owned by the caller, release with free) of the variable's value, or
// nullptr when it is absent, empty, longer than the value capacity, or cannot be copied.
wchar_t* get_environment(const char* name);

// Sets the variable to `value`, or deletes it when `value` is nullptr. Returns the system's
// success flag; a variable that cannot be set is simply not passed on.
bool set_environment(const char* name, const wchar_t* value);
