# The CTest fixture that every test which may start TL_Kestrel requires. Its
# setup test fails unless the tool is this tree's stand-in, and CTest then runs
# none of the tests that require it: the build keeps a maker's tool in bin/.
set(KESTREL_STANDIN_FIXTURE TL_Kestrel-is-the-stand-in)
set(KESTREL_CHECK_STANDIN ${CMAKE_CURRENT_LIST_DIR}/checkstandin)

# kestrel_add_standin_guard(<built stand-in> <folder>/TL_Kestrel)
function(kestrel_add_standin_guard standin tool)
    add_test(NAME ${KESTREL_STANDIN_FIXTURE} COMMAND ${KESTREL_CHECK_STANDIN} ${standin} ${tool})
    set_tests_properties(${KESTREL_STANDIN_FIXTURE} PROPERTIES FIXTURES_SETUP ${KESTREL_STANDIN_FIXTURE})
endfunction()

function(kestrel_require_standin test)
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${KESTREL_STANDIN_FIXTURE})
endfunction()
