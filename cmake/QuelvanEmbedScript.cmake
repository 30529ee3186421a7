# Run with cmake -P; see QuelvanEmbed.cmake. Inputs: OUT, DIR, PREFIX, SYMBOL.
file(GLOB _files ${DIR}/*)
list(SORT _files)
set(_body "")
set(_table "")
set(_index 0)
foreach(_file IN LISTS _files)
  if(IS_DIRECTORY ${_file})
    continue()
  endif()
  get_filename_component(_name ${_file} NAME)
  file(READ ${_file} _hex HEX)
  file(SIZE ${_file} _size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(APPEND _body "const unsigned char file${_index}[] = {${_bytes}0x00};\n")
  string(APPEND _table "    {\"${PREFIX}${_name}\", file${_index}, ${_size}},\n")
  math(EXPR _index "${_index} + 1")
endforeach()
if(_index EQUAL 0)
  set(_table "    {nullptr, nullptr, 0},\n")
endif()
file(WRITE ${OUT}.tmp
"// Generated from ${DIR}; do not edit.
#include \"common/EmbeddedFiles.h\"

namespace {
${_body}}  // namespace

extern const Quelvan::EmbeddedFile ${SYMBOL}[] = {
${_table}};
extern const std::size_t ${SYMBOL}Count = ${_index};
")
configure_file(${OUT}.tmp ${OUT} COPYONLY)
