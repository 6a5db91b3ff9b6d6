// The signals that end a program from outside (SIGINT from Ctrl+C, SIGTERM,
// SIGHUP when the terminal goes) while the run mode runs a project. Caught,
// they end the viewer with the same signal, the run's private folder is
// removed, and the program then ends by that signal after all.
#pragma once

#include <sys/types.h>

class EndingSignals {
 public:
  // Catches the three signals, each unless it was ignored when the program
  // started (a program started in the background keeps Ctrl+C away from it).
  EndingSignals();
  // The dispositions from before; what was received stays received.
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // The first of the signals received, 0 while none was.
  static int Received();
  // The viewer, which a signal received from now on is passed to (0: none).
  // One received before it started reaches it at once.
  static void SetViewer(pid_t viewer);
  // Ends the program by the signal with its default action, as if it had not
  // been caught: a shell then reports 128 + signal, and a script that ran the
  // program sees that it was interrupted and stops too.
  [[noreturn]] static void EndBy(int signal);
};
