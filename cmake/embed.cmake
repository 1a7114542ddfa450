# Turns INPUT into a C++ source that defines the carried module image as a byte array.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from assets/quillmere.xm at build time; do not edit.\n"
"#include \"app/module_image.h\"\n"
"static_assert(${size} == MODULE_IMAGE_SIZE, \"the carried module must be exactly MODULE_IMAGE_SIZE bytes\");\n"
"alignas(16) const unsigned char moduleImage[MODULE_IMAGE_SIZE] = {\n${bytes}\n};\n")
