// A console interrupt, as the main thread's work sees it.
//
// The console handler runs on a thread of its own, at any moment. Before its clean-up touches
// the target directory, the main thread must have stopped writing below it for good, and it
// must never start the child afterwards. So the main thread does that work (unpacking, and
// starting the child up to the moment its handle is where the clean-up looks) inside a writing
// phase that an interrupt waits out. Inside the phase the main thread looks for an interrupt at
// fixed points (each decoded step the unpacking takes, and the start of the child); once it
// sees one it leaves the phase and stops for good, and the handler's clean-up goes ahead. The
// process then ends as the handler's return makes it end.
//
// Outside a writing phase an interrupt does not concern the main thread: a child being waited
// for is the clean-up's own business.
#pragma once

// Main thread: opens the writing phase. Stops here for good if an interrupt came first.
void enter_writing_phase();

// True while the main thread is in its writing phase and an interrupt has been raised. Asked
// by the main thread, and by threads it starts inside that phase and stops before it leaves it
// (the parent's writers, payload/entry_writers.h).
bool main_thread_interrupted();

// Main thread, once main_thread_interrupted() was true and whatever worked for it has
// stopped: leaves the writing phase, so that the waiting handler goes on, and stops for good.
[[noreturn]] void stop_for_interrupt();

// Main thread, in its writing phase, right before the child is started: stops for good if an
// interrupt has been raised. Once this returns, an interrupt no longer stops the main thread:
// the handler waits for leave_writing_phase() and then finds the child as a running child. Does
// nothing outside a writing phase.
void begin_child_start();

// Main thread: ends the writing phase, once the child's handle is where a clean-up looks for
// it. Does nothing outside a writing phase.
void leave_writing_phase();

// The handler's thread: raises the interrupt (unless the child is being started) and returns
// once the main thread is out of its writing phase, stopped for good or past the child's start.
// Must not run on the main thread.
void raise_interrupt();
