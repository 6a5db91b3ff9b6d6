// Reads a project file: checks the channel types and modules it lists against
// the registry, puts the modules it carries in place where the local ones are
// missing, older or different, and keeps the path of the start group file.
#pragma once

class EngineInterface;

class ProjectLoader {
 public:
  static constexpr int kStartGroupFileSize = 400;

  explicit ProjectLoader(EngineInterface* engine);
  virtual ~ProjectLoader();

  // 0 read; 1 no name, not readable or no project header; 2 a newer engine or
  // a module that cannot be put in place is needed.
  virtual int InitializeFile(const char* file);
  // The start group file named by the last project read.
  virtual const char* GetStartGroupFile();

 private:
  EngineInterface* engine;
  char startGroupFile[kStartGroupFileSize];
};
