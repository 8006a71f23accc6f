# What a user gets besides the build tree: the man page, the Windows program's
# version resource and manifest, the install rules, and the packages (a zip
# of the Windows program, a Debian package of the Linux one). Everything takes
# the version from the project() line; the copyright line comes from LICENSE.

set(SHOTNAME_VENDOR "The shotname developers")
set(SHOTNAME_SUMMARY "${PROJECT_DESCRIPTION}")
set(SHOTNAME_VERSION_FOUR "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" SHOTNAME_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set(packaging_source "${PROJECT_SOURCE_DIR}/packaging")
set(packaging_binary "${PROJECT_BINARY_DIR}/packaging")
# Installed directories are readable by all, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A text file as Windows Notepad shows it whatever its version and code page:
# UTF-8 with a byte order mark, CR LF line ends.
function(shotname_windows_text source destination)
  file(READ "${source}" text)
  string(ASCII 239 187 191 byte_order_mark)
  file(CONFIGURE OUTPUT "${destination}" CONTENT "${byte_order_mark}${text}" @ONLY NEWLINE_STYLE CRLF)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

if(WIN32)
  # The version resource and the manifest. The resource compiler takes none of
  # the C++ compiler's options, hence a target of its own with none.
  enable_language(RC)
  set(SHOTNAME_MANIFEST "${packaging_binary}/shotname.manifest")
  configure_file("${packaging_source}/windows/shotname.manifest.in" "${SHOTNAME_MANIFEST}" @ONLY)
  configure_file("${packaging_source}/windows/shotname.rc.in" "${packaging_binary}/shotname.rc" @ONLY)
  set_source_files_properties("${packaging_binary}/shotname.rc" PROPERTIES OBJECT_DEPENDS "${SHOTNAME_MANIFEST}")
  add_library(shotname_resources OBJECT "${packaging_binary}/shotname.rc")
  set_property(TARGET shotname_resources PROPERTY COMPILE_OPTIONS "")
  target_link_libraries(shotname PRIVATE shotname_resources)

  # The zip holds the program, the two readmes and the licence side by side.
  shotname_windows_text("${packaging_source}/windows/README-en.txt.in" "${packaging_binary}/README-en.txt")
  shotname_windows_text("${packaging_source}/windows/README-zh-CN.txt.in" "${packaging_binary}/README-zh-CN.txt")
  shotname_windows_text("${PROJECT_SOURCE_DIR}/LICENSE" "${packaging_binary}/LICENSE.txt")
  if(SHOTNAME_TESTS)
    add_subdirectory("${PROJECT_SOURCE_DIR}/tests/packaging" "${PROJECT_BINARY_DIR}/tests/packaging")
  endif()

  install(TARGETS shotname RUNTIME DESTINATION .)
  install(FILES "${packaging_binary}/README-en.txt" "${packaging_binary}/README-zh-CN.txt"
                "${packaging_binary}/LICENSE.txt" DESTINATION .)
else()
  # The man page, gzipped as Debian installs man pages.
  include(GNUInstallDirs)
  configure_file("${packaging_source}/shotname.1.in" "${packaging_binary}/shotname.1" @ONLY)
  add_custom_command(OUTPUT "${packaging_binary}/shotname.1.gz"
                     COMMAND gzip -9 -n -k -f "${packaging_binary}/shotname.1"
                     DEPENDS "${packaging_binary}/shotname.1"
                     COMMENT "Compressing the man page" VERBATIM)
  add_custom_target(shotname_man_page ALL DEPENDS "${packaging_binary}/shotname.1.gz")
  install(TARGETS shotname RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${packaging_binary}/shotname.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME copyright)
endif()

# Packages: `cpack --preset linux` and `cpack --preset windows` (see
# CMakePresets.json) write them to build/packages.
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VENDOR "${SHOTNAME_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${SHOTNAME_VENDOR} <maintainers@shotname.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${SHOTNAME_SUMMARY}")
# The long description, one paragraph per line of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [=[shotname reads the capture time from the EXIF data of a JPEG photo, sets the
file's access and modification times to it and renames the photo to eight
capital letters that spell it, so that sorting by name sorts by capture time.
Run without arguments, it asks for Enter and then renames every *.JPG below
the current directory. It never replaces a file and never changes what a
photo holds.]=])
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-windows-x64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_DEBIAN_FILE_NAME "${PROJECT_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
  # The program is linked statically: it depends on no library package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
