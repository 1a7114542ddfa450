/*
 * Both functions ignore their arguments: songLoad returns null, loadXm false.
 */
#include "song/loader.h"
Song* songLoad(const void*, SampleLoadCallback) { return nullptr; }
bool loadXm(Song*, FileHandle*) { return false; }
