# Debug information is kept compressed in objects, archives and programs: the
# test build links well over a hundred programs, each with its own copy of the
# libraries' debug information, and uncompressed they filled nine gigabytes, more
# than a build machine may have free. Sanitizer reports and debuggers read the
# compressed sections as they are.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz=zlib TW_HAS_GZ)
if(TW_HAS_GZ)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gz=zlib>)
  add_link_options($<$<CONFIG:Debug,RelWithDebInfo>:-Wl,--compress-debug-sections=zlib>)
endif()

# The sanitizers' tables of every check and global made each position-independent
# test program carry seventy megabytes of load-time relocations; those programs
# are linked at a fixed address instead. The programs a user runs stay PIE.
add_link_options($<$<AND:$<CONFIG:Debug>,$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-no-pie>)
