#include "EndingSignals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t received = 0;
volatile sig_atomic_t count = 0;
volatile sig_atomic_t viewer = 0;

struct sigaction previous[sizeof kEndingSignals / sizeof kEndingSignals[0]];
bool caught[sizeof kEndingSignals / sizeof kEndingSignals[0]] = {};

// The viewer gets the signal the program got; a second one (Ctrl+C pressed
// again: the viewer did not end) ends it for certain.
void OnSignal(int signal) {
  if (received == 0) received = signal;
  count = count + 1;
  const pid_t child = viewer;
  if (child > 0) kill(child, count > 1 ? SIGKILL : signal);
}

}  // namespace

EndingSignals::EndingSignals() {
  for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    // Reads and writes of the extraction go on where a signal found them.
    action.sa_flags = SA_RESTART;
    if (sigaction(kEndingSignals[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN) continue;
    caught[i] = sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

EndingSignals::~EndingSignals() {
  for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
    if (caught[i]) sigaction(kEndingSignals[i], &previous[i], nullptr);
  for (bool& each : caught) each = false;
  viewer = 0;
}

int EndingSignals::Received() { return received; }

void EndingSignals::SetViewer(pid_t process) {
  viewer = process;
  if (process > 0 && received != 0) kill(process, received);
}

void EndingSignals::EndBy(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  // A signal whose default is not to end the program does not come here.
  std::_Exit(128 + signal);
}
