#pragma once
#include "quillmere/quillmere.h"

#include "song/cell.h"

// The song's cell that a public one stands for (a view hands cells back to have them written out).
Cell songCell(const quillmere_cell& cell);
