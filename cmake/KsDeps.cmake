# QScintilla ships no CMake or pkg-config file.
get_target_property(_ks_qtcore_loc Qt6::Core LOCATION)
get_filename_component(_ks_qt_libdir "${_ks_qtcore_loc}" DIRECTORY)
# The text views link it unconditionally: the build needs it.
find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6 HINTS ${_ks_qt_libdir} REQUIRED)
find_path(QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h HINTS ${QT6_INSTALL_PREFIX}/include/qt6 /usr/include/x86_64-linux-gnu/qt6 /usr/include/qt6 REQUIRED)
add_library(ks_qscintilla INTERFACE IMPORTED)
target_link_libraries(ks_qscintilla INTERFACE ${QSCINTILLA_LIBRARY} Qt6::Widgets Qt6::PrintSupport)
target_include_directories(ks_qscintilla INTERFACE ${QSCINTILLA_INCLUDE_DIR})
target_compile_definitions(ks_qscintilla INTERFACE QSCINTILLA_DLL)

pkg_check_modules(SVN REQUIRED IMPORTED_TARGET libsvn_client apr-1 apr-util-1)
find_library(SVN_SUBR_LIBRARY NAMES svn_subr-1 REQUIRED)

find_library(BOOST_STACKTRACE_BACKTRACE_LIBRARY NAMES boost_stacktrace_backtrace REQUIRED)
add_library(ks_stacktrace INTERFACE)
target_link_libraries(ks_stacktrace INTERFACE ${BOOST_STACKTRACE_BACKTRACE_LIBRARY} ${CMAKE_DL_LIBS})

find_package(GTest REQUIRED)
include(GoogleTest)

# The library the stack reader names frames with; GCC keeps it in its own
# folder. The naming program reads other modules' files with it.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
                OUTPUT_VARIABLE _ks_backtrace_archive OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_ks_backtrace_dir "${_ks_backtrace_archive}" DIRECTORY)
find_library(KS_BACKTRACE_LIBRARY NAMES backtrace HINTS ${_ks_backtrace_dir} REQUIRED)
find_path(KS_BACKTRACE_INCLUDE_DIR backtrace.h HINTS ${_ks_backtrace_dir}/include REQUIRED)
add_library(ks_backtrace INTERFACE)
target_link_libraries(ks_backtrace INTERFACE ${KS_BACKTRACE_LIBRARY})
target_include_directories(ks_backtrace SYSTEM INTERFACE ${KS_BACKTRACE_INCLUDE_DIR})
