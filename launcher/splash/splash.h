// The splash: a picture shown while the application is unpacked, with a thin progress line
// along its bottom edge, until the application shows a window of its own.
//
// The window lives on a thread of its own, which decodes the picture with the Windows Imaging
// Component and draws it as a layered window (the picture's transparency kept, no taskbar
// button) centred on the primary monitor's work area. It closes at the first of: a visible
// top-level window of the application's process, the end of that process, the application's
// request (the named event below), a console event, or close_splash. A launcher built without
// a splash calls none of this into action and loads nothing for it. One splash at a time: once
// close_splash has returned, another may be shown.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// The variable through which the application finds the name of the event that closes the
// splash: the application opens the event (EVENT_MODIFY_STATE) and sets it. Set only while a
// splash is shown; part of the launcher's environment protocol.
constexpr wchar_t splash_event_variable[] = L"ZOBRIN_ONEFILE_SPLASH_EVENT";

// Shows `picture` (`size` bytes of a PNG file, living as long as the process) titled `title`,
// its progress line measuring `progress` (bytes written, such as an unpack session's
// counter, payload/unpack_session.h; it must live as long as the splash) against `unpacked_size`;
// returns at once. Creates the application's event and sets splash_event_variable to its name,
// and registers a console handler that closes the splash and passes the event on. Does nothing
// when `picture` is null. Main thread, while no splash is shown. A splash that cannot be shown (no display,
// a picture Windows cannot decode) is simply not shown: nothing is reported.
void show_splash(const unsigned char* picture, std::size_t size, std::uint64_t unpacked_size, const wchar_t* title,
                 const std::atomic<std::uint64_t>& progress);

// The application runs in `process` (the caller keeps its handle; a duplicate is taken here),
// whose id is `process_id`: from now on the splash closes when a visible top-level window of
// that process appears, or when it ends. Does nothing without a splash.
void splash_follows(HANDLE process, DWORD process_id);

// Closes the splash and returns once its window is gone (waiting at most
// splash_close_wait_ms), and then lets go of what it held: its thread, the application's event
// and splash_event_variable, the followed process, the console handler. Does nothing without a
// splash.
void close_splash();

// The longest close_splash waits for the splash's thread.
constexpr DWORD splash_close_wait_ms = 2000;
