# Run by the build (cmake -P): writes the linker's dynamic list of every
# symbol name in a module's dynamic table, those it takes from the program
# and those it defines itself, so that the program exports to the module
# exactly what the module can bind to, and nothing else.
#
# cmake -DNM=nm -DMODULE=path.so -DOUTPUT=list -P KsDynamicList.cmake
execute_process(COMMAND ${NM} -D --format=posix ${MODULE} OUTPUT_VARIABLE _table RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${MODULE}")
endif()
string(REPLACE "\n" ";" _lines "${_table}")
set(_names)
foreach(_line IN LISTS _lines)
    # "name type [value size]"; an undefined name may carry "@VERSION".
    if(_line MATCHES "^([^ @]+)")
        list(APPEND _names ${CMAKE_MATCH_1})
    endif()
endforeach()
list(REMOVE_DUPLICATES _names)
list(SORT _names)
list(LENGTH _names _count)
if(_count EQUAL 0)
    message(FATAL_ERROR "${MODULE} has no dynamic symbols")
endif()
list(JOIN _names ";\n    " _body)
set(_text "{\n    ${_body};\n};\n")
# Rewritten only when it changes, so that the program is relinked only then.
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} _old)
endif()
if(NOT _old STREQUAL _text)
    file(WRITE ${OUTPUT} "${_text}")
endif()
