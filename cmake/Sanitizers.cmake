# TW_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer; the test configuration uses it.
option(TW_SANITIZE "Build with ASan and UBSan" OFF)
if(TW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# tw_without_sanitizers(<target>): builds <target> without them even in the
# sanitised configuration. For the small helper programs that run under an
# address-space limit, which the sanitizers' terabytes of reserved shadow
# memory would trip at once. Such a target links none of our own libraries.
function(tw_without_sanitizers target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "sanitize")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()
