#include "ProjectLoader.h"

ProjectLoader::ProjectLoader(EngineInterface* engine) : engine(engine), startGroupFile{} {}

ProjectLoader::~ProjectLoader() = default;

int ProjectLoader::InitializeFile(const char*) { return 1; }

const char* ProjectLoader::GetStartGroupFile() { return startGroupFile; }
