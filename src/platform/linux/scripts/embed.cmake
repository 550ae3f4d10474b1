# Writes OUTPUT, a C++ source defining pixmora::shell::scripts::<stem> as a
# std::string_view over the bytes of each file in INPUTS (";"-separated).
set(body "// Generated from src/platform/linux/scripts/*.js at build time.\n#include \"platform/linux/page_scripts.h\"\n\nnamespace pixmora::shell::scripts {\n")
foreach(input IN LISTS INPUTS)
  get_filename_component(stem "${input}" NAME_WE)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "namespace {\nconstexpr char ${stem}_bytes[] = {${bytes}};\n}\nconst std::string_view ${stem}(${stem}_bytes, ${size});\n")
endforeach()
string(APPEND body "}  // namespace pixmora::shell::scripts\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
