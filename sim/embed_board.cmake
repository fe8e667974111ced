# Write the text of a board description as a C++ source file:
#   cmake -DINPUT=board.toml -DOUTPUT=default_board.cpp -P embed_board.cmake
file(READ ${INPUT} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}
  "// Generated from ${name} at build time; edit that file instead.\n"
  "#include \"description.h\"\n\n"
  "namespace vbxsim {\n\n"
  "const char kDefaultBoardText[] = {${bytes} 0};\n"
  "const char kDefaultBoardName[] = \"${name} (built in)\";\n\n"
  "}  // namespace vbxsim\n")
