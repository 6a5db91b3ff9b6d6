#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OutsideChannels.h"

namespace {

// Shaped like outside modules' channels: unrelated classes with the same slots.
class Dialog : public Nvk_Channel {
 public:
  virtual void A() {}
  virtual void B() {}
  virtual void C() {}
  virtual void D() {}
  virtual void E() {}
  virtual void F() {}
  virtual void G() {}
  virtual void H() {}
  virtual void I() {}
  virtual int Open(const char* filter, const char* extension, char* path) {
    seen = std::string(filter) + "|" + extension;
    std::strcpy(path, "Z:\\projects\\demo.zlv");
    return 1;
  }
  std::string seen;
};

class Loader : public Nvk_Channel {
 public:
  virtual void A() {}
  virtual void B() {}
  virtual void Release() { ++released; }
  int released = 0;
};

TEST(OutsideChannels, CallsReachTheSlotsOfUnrelatedClasses) {
  Dialog dialog;
  char path[260] = {};
  OpenFileDialog(&dialog, path);
  EXPECT_STREQ(path, "Z:\\projects\\demo.zlv");
  EXPECT_EQ(dialog.seen, "Zelvo3D file (*.zlv)|zlv");

  Loader loader;
  ReleaseLoadedGroups(&loader);
  EXPECT_EQ(loader.released, 1);
}

}  // namespace
