# Builds the web front end (ui/) with npm and turns each of its two builds
# into a static library holding the files, for the program that serves them.
find_program(NPM_PROGRAM npm REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TW_UI_SOURCE_DIR ${CMAKE_SOURCE_DIR}/ui)
set(TW_UI_OUT_DIR ${CMAKE_BINARY_DIR}/ui)
set(TW_UI_STAMP ${TW_UI_OUT_DIR}/built.stamp)

file(GLOB_RECURSE TW_UI_INPUTS CONFIGURE_DEPENDS
  ${TW_UI_SOURCE_DIR}/src/*
  ${TW_UI_SOURCE_DIR}/public/*
  ${TW_UI_SOURCE_DIR}/scripts/*)
# The single files by name: a recursive glob of a file name would also match
# every index.html and package.json under node_modules and a local dist.
list(APPEND TW_UI_INPUTS
  ${TW_UI_SOURCE_DIR}/index.html
  ${TW_UI_SOURCE_DIR}/package.json
  ${TW_UI_SOURCE_DIR}/package-lock.json
  ${TW_UI_SOURCE_DIR}/tsconfig.json
  ${TW_UI_SOURCE_DIR}/vite.config.ts)

add_custom_command(
  OUTPUT ${TW_UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env TW_UI_OUT=${TW_UI_OUT_DIR} ${NPM_PROGRAM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${TW_UI_STAMP}
  WORKING_DIRECTORY ${TW_UI_SOURCE_DIR}
  DEPENDS ${TW_UI_INPUTS}
  COMMENT "Building the web front end"
  VERBATIM)
# Part of ALL, so that the front-end tests find the bundles even when no
# program that embeds them is being built.
add_custom_target(tw_ui_build ALL DEPENDS ${TW_UI_STAMP})

# tw_embed_folder(<target> <folder> <function> [<made by>...]): a static
# library <target> whose tw::shell::<function>() serves the files of
# <folder>; without <made by> the folder holds source files.
function(tw_embed_folder target folder function)
  set(generated ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  set(inputs ${ARGN})
  if(NOT inputs)
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${folder}/*)
  endif()
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/embed_assets.py ${folder} ${generated} ${function}
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/embed_assets.py
    COMMENT "Embedding ${folder}"
    VERBATIM)
  add_library(${target} STATIC ${generated})
  target_link_libraries(${target} PUBLIC tw_shellkit_assets)
endfunction()

# tw_embed_ui(<target> <build>): a static library <target> whose
# embedded_assets() serves ${TW_UI_OUT_DIR}/<build>.
function(tw_embed_ui target build)
  tw_embed_folder(${target} ${TW_UI_OUT_DIR}/${build} embedded_assets ${TW_UI_STAMP})
endfunction()
