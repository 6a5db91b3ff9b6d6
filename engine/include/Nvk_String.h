// A heap string of at most 65534 characters. No text (NULL) is distinct from
// the empty text "".
#pragma once

#include "TessaryExport.h"

class TESSARY_API Nvk_String {
 public:
  static constexpr int kMaxLength = 65534;

  Nvk_String();
  Nvk_String(const Nvk_String& other);
  Nvk_String& operator=(const Nvk_String& other);
  virtual ~Nvk_String();

  // NULL: no text; otherwise a copy of the first kMaxLength characters.
  void SetString(const char* text);
  // Appends as much of text as fits in kMaxLength characters.
  void AddString(const char* text);
  // Cuts the text to its first n characters when n > 0 and it is longer.
  void SetMaxCars(int n);
  // The text; NULL when there is none.
  const char* GetString() const;
  // Rewrites path in place to its last component ("C:\a\b.dll" -> "b.dll")
  // and returns it; a separator in the first character does not count.
  char* MakeFULLName(char* path);
  // ASCII letters only; nothing without a text.
  void StrLwr();
  void StrUpr();

 private:
  char* text;
};
