// The private folders that run-mode runs make in the temporary folder. A run
// holds a lock on its folder for as long as it runs, taken before anything is
// written there; the lock goes with the process however that ends, so a
// later run tells the folders of ended runs (a killed run leaves its folder)
// from those of runs still going.
#pragma once

#include <string>

namespace run_folders {

// Folder names: this prefix and six characters of mkdtemp's.
inline constexpr char kPrefix[] = "Zelvo3D";

// Takes the lock of a run's folder (POSIX path) just made, waiting while a
// sweep of another run looks at it: a descriptor to keep open while the run
// goes on, or -1.
int HoldFolder(const std::string& folder);

// Removes, in the temporary folder (POSIX path), the run folders whose lock
// nobody holds: only real folders of this user that hold something (a run
// that has only just made its folder, still empty, holds no lock yet).
// Links are removed, never followed.
void RemoveEndedRuns(const std::string& temporaryFolder);

}  // namespace run_folders
