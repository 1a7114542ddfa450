#include "song/file.h"
FileCallbacks fileCallbacks;
void setFileCallbacks(FileOpenFn, FileCloseFn, FileReadFn, FileSeekFn, FileTellFn) {}
bool fileCallbacksInstalled() { return false; }
FileHandle* fileOpen(const void*) { return nullptr; }
void fileClose(FileHandle*) {}
int32_t fileRead(void*, int32_t, FileHandle*) { return 0; }
int32_t fileSeek(FileHandle*, int32_t, int32_t) { return 0; }
int32_t fileTell(FileHandle*) { return 0; }
