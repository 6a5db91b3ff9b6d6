// The file-dialog channel: a stand-in for the outside channel through which
// the engine asks for a project file. With a terminal it asks there; without
// one it gives no name, as a cancelled dialog does.
#include <unistd.h>

#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FileDialogChannelType.h"
#include "Nvk_Channel.h"
#include "ask.h"

namespace {

class FileDialogChannel : public Nvk_Channel {
 public:
  // Operations of the dialog that no caller of this system uses.
  virtual void DialogOperation1() {}
  virtual void DialogOperation2() {}
  virtual void DialogOperation3() {}
  virtual void DialogOperation4() {}
  virtual void DialogOperation5() {}
  virtual void DialogOperation6() {}
  virtual void DialogOperation7() {}
  virtual void DialogOperation8() {}
  virtual void DialogOperation9() {}
  // The tenth own operation: the file to open into path (260 characters),
  // empty when none was chosen. 1 when a file was chosen.
  virtual int OpenFileDialog(const char* filter, const char* defaultExtension, char* path) {
    if (path == nullptr) return 0;
    path[0] = '\0';
    if (isatty(STDIN_FILENO) == 0) return 0;
    return filedialog::AskForFile(stdin, stderr, filter, defaultExtension, path);
  }
};

}  // namespace

ZELVO_CHANNEL_MODULE(FileDialogChannel, "File Dialog", kFileDialogChannelType, kFileDialogChannelType)
