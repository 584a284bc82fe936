# The distribution's hardening flags, as Debian builds its own packages (dpkg-buildflags with every
# hardening feature, bind-now included): stack protector, format checks, _FORTIFY_SOURCE, read-only
# relocations bound at load. The build type keeps choosing optimisation and debug information, so
# dpkg-buildflags' -O and -g are left out; _FORTIFY_SOURCE needs optimisation, so a Debug build goes
# without it.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags not found (package dpkg-dev): building without the distribution's hardening flags")
  return()
endif()

function(korva_buildflags var out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${var}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O[0-9sgz]?|g)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

korva_buildflags(CXXFLAGS korva_cxxflags)
korva_buildflags(CPPFLAGS korva_cppflags)
korva_buildflags(LDFLAGS korva_ldflags)
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(FILTER korva_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
endif()
add_compile_options(${korva_cxxflags} ${korva_cppflags})
add_link_options(${korva_ldflags})
