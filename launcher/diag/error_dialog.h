// The error dialog: where a GUI launcher's fatal message would reach nobody (started from
// Explorer, a GUI program has no standard streams), it is also shown in a modal error box.
#pragma once

#include <windows.h>

#include <cstddef>

#include "diag/diag.h"

// From now on, a fatal message whose stream reaches nobody is also shown in a dialog titled
// `title` (the product name; it must live as long as the process). Called once, by the run
// sequence of a GUI-subsystem launcher whose configuration allows dialogs; without the call no
// dialog is ever shown, so the console template and a build with --no-error-dialog never show
// one. Process-wide, since every room's failure reaches it without a parameter.
void allow_error_dialog(const wchar_t* title);

// Whether `stream` (a standard handle) reaches someone: a file, a pipe, a console, or the NUL
// device (a script's ">nul 2>&1" discards the output on purpose). No handle, or one of another
// kind (another device, or one that is no longer valid), reaches nobody.
bool stream_reaches_someone(HANDLE stream);

// When the dialog is allowed, `stream` (the message's standard handle) reaches nobody and this
// process runs on an interactive window station (WSF_VISIBLE: a service or a non-interactive
// session never gets a dialog), shows the `count` pieces as one text in a modal error box and
// returns once it is closed; otherwise returns at once. Loads USER32 only when a box is due.
void show_error_dialog_if_unread(HANDLE stream, const message_piece* pieces, std::size_t count);
