# The 32-bit build's tests. 32-bit Wine cannot run on this machine's kernel,
# so the test programs run in an emulated PC (tools/x86/), all of them in one
# boot: x86_guest_run runs them and keeps their results, and each program's
# own entry, x86:NAME, reports its result and output. Everything here has the
# label x86 (ctest -L x86 runs the 32-bit suite alone).
set(guest ${CMAKE_BINARY_DIR}/guest)
set(results ${CMAKE_BINARY_DIR}/x86-results)
# Left out: load_test (5,000 files) takes about 13 minutes under emulation,
# over half of what the whole test command may take. The same erase of a
# tree through the 32-bit plugin is shown on a smaller scale by e2e_move_test.
list(REMOVE_ITEM TEST_PROGRAMS load_test)

# out_of_memory_test loads MinGW's shared runtime before the plugin, as
# another MinGW-built plugin of the host would; Debian's i686 compiler has it
# (and the threads library it imports).
foreach(dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(COPY ${path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()

# x86_static, when set up by the 64-bit tree's x86_static_check, gates the
# boot: a plugin that fails it is not worth minutes of emulation.
add_test(NAME x86_guest_setup COMMAND ${CMAKE_SOURCE_DIR}/tools/x86/prepare.sh ${guest})
set_tests_properties(x86_guest_setup PROPERTIES FIXTURES_REQUIRED x86_static
  FIXTURES_SETUP x86_guest TIMEOUT 1200 SKIP_RETURN_CODE 77 LABELS x86)

set(programs)
foreach(name ${TEST_PROGRAMS})
  list(APPEND programs $<TARGET_FILE:${name}>)
endforeach()
add_test(NAME x86_guest_run COMMAND ${CMAKE_SOURCE_DIR}/tools/x86/run-tests.sh ${guest} ${results}
  ${programs})
set_tests_properties(x86_guest_run PROPERTIES FIXTURES_REQUIRED "x86_static;x86_guest"
  FIXTURES_SETUP x86_results TIMEOUT 3600 SKIP_RETURN_CODE 77 LABELS x86)

foreach(name ${TEST_PROGRAMS})
  add_test(NAME x86:${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/x86/result.sh ${results} ${name})
  set_tests_properties(x86:${name} PROPERTIES FIXTURES_REQUIRED x86_results
    SKIP_RETURN_CODE 77 LABELS x86)
endforeach()
