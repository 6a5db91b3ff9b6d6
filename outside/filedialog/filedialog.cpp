// The file-dialog channel: a stand-in for the outside channel through which
// the engine asks for a project file. On a display it shows the toolkit's file
// chooser; else, with a terminal, it asks there; with neither it gives no
// name, as a cancelled dialog does.
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "ChannelModule.h"
#include "FileDialogChannelType.h"
#include "Nvk_Channel.h"
#include "ask.h"
#include "windlg.h"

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
    std::string chosen;
    switch (win32::ChooseFileToOpen("Open", filter != nullptr ? filter : "",
                                    filedialog::FilterPatterns(filter, defaultExtension), chosen)) {
      case win32::FileChoice::kChosen: return filedialog::TakeAnswer(chosen, defaultExtension, path);
      case win32::FileChoice::kCancelled: return 0;
      case win32::FileChoice::kNoChooser: break;
    }
    if (isatty(STDIN_FILENO) == 0) return 0;
    return filedialog::AskForFile(stdin, stderr, filter, defaultExtension, path);
  }
};

}  // namespace

ZELVO_CHANNEL_MODULE(FileDialogChannel, "File Dialog", kFileDialogChannelType, kFileDialogChannelType)
