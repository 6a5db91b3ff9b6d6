// Runs the install dialog of a project named Demo as the installing modes do:
// dialog_child PROPOSED. Prints "accepted PATH" or "cancelled PATH" and ends
// with 0 or 1.
#include <cstdio>

#include "InstallOptionsDialog.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  InstallOptionsDialog dialog;
  dialog.SetProjectName("Demo");
  const bool accepted = dialog.DoModal(nullptr, nullptr, argv[1]);
  std::printf("%s %s\n", accepted ? "accepted" : "cancelled", dialog.GetPath());
  return accepted ? 0 : 1;
}
