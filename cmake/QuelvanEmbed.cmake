# quelvan_embed_directory(<target> DIRECTORY <dir> PREFIX <path prefix> SYMBOL <name>)
#
# Compiles every file of <dir> into <target> as a table of
# Quelvan::EmbeddedFile {path, bytes, size} (see src/common/EmbeddedFiles.h),
# sorted by path, each file followed by a NUL byte. The table is generated at
# build time from the files themselves, so editing a file rebuilds it.
# The C++ side declares:
#   extern const Quelvan::EmbeddedFile <name>[];
#   extern const std::size_t <name>Count;
function(quelvan_embed_directory target)
  cmake_parse_arguments(ARG "" "DIRECTORY;PREFIX;SYMBOL" "" ${ARGN})
  file(GLOB _files CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*)
  list(SORT _files)
  set(_out ${PROJECT_BINARY_DIR}/generated/embed/${ARG_SYMBOL}.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${_out} -DDIR=${ARG_DIRECTORY} -DPREFIX=${ARG_PREFIX} -DSYMBOL=${ARG_SYMBOL}
            -P ${PROJECT_SOURCE_DIR}/cmake/QuelvanEmbedScript.cmake
    DEPENDS ${_files} ${PROJECT_SOURCE_DIR}/cmake/QuelvanEmbedScript.cmake
    COMMENT "Embedding ${ARG_PREFIX}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_out})
endfunction()
