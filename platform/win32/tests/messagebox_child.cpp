// Shows one message box: messagebox_child CAPTION TYPE. Ends with the answer,
// or 100 when the box was not recorded with it.
#include <cstdlib>

#include "win32_ext.h"
#include "windows.h"

int main(int argc, char** argv) {
  if (argc != 3) return 101;
  const UINT type = static_cast<UINT>(std::strtoul(argv[2], nullptr, 0));
  const int answer = MessageBoxA(nullptr, "Overwrite the file?", argv[1], type);
  const auto records = win32::MessageBoxRecords();
  if (records.size() != 1 || records[0].answer != answer || records[0].caption != argv[1]) return 100;
  return answer;
}
