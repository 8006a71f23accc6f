# How the project's own targets are built: their source lists, warnings and
# linking. GoogleTest keeps its own settings.

if(WIN32)
  set(SHOTNAME_PLATFORM win32)
else()
  set(SHOTNAME_PLATFORM posix)
endif()

# Source files named one by one, so that a new file joins the build by
# decision. In folder `dir`, each name under
#   PORTABLE  stands for name.cpp,
#   SPLIT     for name.cpp and its system calls in name_win32.cpp or name_posix.cpp,
#   PLATFORM  for name_win32.cpp or name_posix.cpp alone,
#   POSIX     for name_posix.cpp on POSIX and nothing on Windows,
# the platform file being the one of the target platform.
function(shotname_sources out dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PORTABLE;SPLIT;PLATFORM;POSIX")
  set(files)
  foreach(name IN LISTS arg_PORTABLE)
    list(APPEND files ${dir}/${name}.cpp)
  endforeach()
  foreach(name IN LISTS arg_SPLIT)
    list(APPEND files ${dir}/${name}.cpp ${dir}/${name}_${SHOTNAME_PLATFORM}.cpp)
  endforeach()
  foreach(name IN LISTS arg_PLATFORM)
    list(APPEND files ${dir}/${name}_${SHOTNAME_PLATFORM}.cpp)
  endforeach()
  if(NOT WIN32)
    foreach(name IN LISTS arg_POSIX)
      list(APPEND files ${dir}/${name}_posix.cpp)
    endforeach()
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Every target of ours compiles with these warnings, and a warning fails the
# build. To read all that a new compiler has to say without stopping at the
# first, configure with --compile-no-warning-as-error.
function(shotname_target_warnings target)
  # Clang's -Wconversion takes in -Wsign-conversion, which GCC's leaves out;
  # both compilers hold the code to the same rules.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ON)
endfunction()

# A process is started per photo: the program that ships links statically so
# that start-up loads nothing. Builds that cannot link statically (the
# sanitizers) turn this off.
option(SHOTNAME_STATIC "Link the shipped programs statically" ON)

# Links `target` statically when it ships (SHIPPED) and SHOTNAME_STATIC is on.
# A Windows program always carries the compiler's runtime: its DLLs lie on no
# path that Windows or Wine searches.
function(shotname_link_static target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHIPPED" "" "")
  if(WIN32 OR (arg_SHIPPED AND SHOTNAME_STATIC))
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
