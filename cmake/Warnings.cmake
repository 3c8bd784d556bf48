# Every target of ours gets these through tw_warnings(); third-party headers
# are included as SYSTEM so their warnings stay out of the way.
add_library(tw_warnings INTERFACE)
target_compile_options(tw_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  $<$<BOOL:${TW_WERROR}>:-Werror>)
option(TW_WERROR "Treat warnings as errors" ON)
