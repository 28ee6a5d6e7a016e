# The product as it ships: the executable with the runtime package (the
# kernel library, stripped) appended behind its last byte. Stripping and
# objcopy rewrite a file and drop what lies behind its last section, so every
# strip comes before the append. One rule makes all the outputs: a second
# rule reading the same packaged kernel would be run by each target that
# needs it, at once.
#
#   qhsy_package_executable(
#     BARE target             the executable without its package
#     KERNEL target           krnln, packaged stripped (STRIP_FLAGS)
#     PACKAGED_KERNEL path    where the stripped copy goes
#     [LEVEL n]               qhpack's compression level (default its own)
#     [STRIP_FLAGS flags...]
#     [KEEP_SYMBOLS path]     an output that keeps the executable's symbols
#     STRIPPED path...        outputs with the executable stripped too
#     COMMENT text)
function(qhsy_package_executable)
  cmake_parse_arguments(P "" "BARE;KERNEL;PACKAGED_KERNEL;LEVEL;KEEP_SYMBOLS;COMMENT" "STRIP_FLAGS;STRIPPED" ${ARGN})
  set(level)
  if(DEFINED P_LEVEL)
    set(level --level ${P_LEVEL})
  endif()
  get_filename_component(kernel_dir ${P_PACKAGED_KERNEL} DIRECTORY)
  set(commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${kernel_dir}
      COMMAND ${CMAKE_STRIP} ${P_STRIP_FLAGS} -o ${P_PACKAGED_KERNEL} $<TARGET_FILE:${P_KERNEL}>)
  set(outputs)
  if(P_KEEP_SYMBOLS)
    list(APPEND outputs ${P_KEEP_SYMBOLS})
    list(APPEND commands
         COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${P_BARE}> ${P_KEEP_SYMBOLS}.tmp
         COMMAND $<TARGET_FILE:qhpack> append ${P_KEEP_SYMBOLS}.tmp ${level} ${P_PACKAGED_KERNEL}
         COMMAND ${CMAKE_COMMAND} -E rename ${P_KEEP_SYMBOLS}.tmp ${P_KEEP_SYMBOLS})
  endif()
  foreach(exe ${P_STRIPPED})
    get_filename_component(exe_dir ${exe} DIRECTORY)
    list(APPEND outputs ${exe})
    list(APPEND commands
         COMMAND ${CMAKE_COMMAND} -E make_directory ${exe_dir}
         COMMAND ${CMAKE_STRIP} ${P_STRIP_FLAGS} -o ${exe}.tmp $<TARGET_FILE:${P_BARE}>
         COMMAND $<TARGET_FILE:qhpack> append ${exe}.tmp ${level} ${P_PACKAGED_KERNEL}
         COMMAND ${CMAKE_COMMAND} -E rename ${exe}.tmp ${exe})
  endforeach()
  add_custom_command(OUTPUT ${outputs} ${commands}
                     BYPRODUCTS ${P_PACKAGED_KERNEL}
                     DEPENDS ${P_BARE} ${P_KERNEL} qhpack
                     COMMENT "${P_COMMENT}")
endfunction()
