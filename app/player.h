#pragma once

// The module player: quillmere with arguments. Returns the exit status.
int runPlayer(int argc, char** argv);
