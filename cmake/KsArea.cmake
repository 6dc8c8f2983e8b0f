# One static library per source folder, made of its ks_*.cpp files.
# Files for other platforms (*_win32.cpp, *_macos.cpp) are left out of the
# Linux build; .ci/run compiles the Windows ones with mingw.
function(ks_add_area target)
    cmake_parse_arguments(KA "" "" "LIBS;EXCLUDE" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ks_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ks_*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(FILTER _src EXCLUDE REGEX "_(win32|macos)\\.(cpp|h)$")
    foreach(_ex IN LISTS KA_EXCLUDE)
        list(FILTER _src EXCLUDE REGEX "/${_ex}$")
    endforeach()
    add_library(${target} STATIC ${_src})
    target_link_libraries(${target} PUBLIC ks_options ${KA_LIBS})
endfunction()
