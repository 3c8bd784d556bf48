# Links with lld when it is there: the test programs carry the sanitizers and
# full debug information, and the default linker took about five times as long
# for each (a minute for the biggest on a busy machine, against seconds).
find_program(TW_LLD ld.lld)
if(TW_LLD)
  add_link_options(-fuse-ld=lld)
endif()
