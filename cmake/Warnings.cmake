# Every target of ours gets these through tw_warnings(); third-party headers
# are included as SYSTEM so their warnings stay out of the way.
# The option comes before the flags that read it: read before it exists it
# is empty, so that a fresh build tree would build once without -Werror and
# then rebuild everything with it at the next configure.
option(TW_WERROR "Treat warnings as errors" ON)
add_library(tw_warnings INTERFACE)
target_compile_options(tw_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  $<$<BOOL:${TW_WERROR}>:-Werror>
  # GCC 12 reports overlapping copies inside std::string's own operator+ at
  # -O2 (its bug 105329), and null dereferences inside libstdc++'s stream
  # buffers when tests are optimised: noise in optimised builds, not
  # findings of ours.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<NOT:$<CONFIG:Debug>>>:-Wno-null-dereference>)
