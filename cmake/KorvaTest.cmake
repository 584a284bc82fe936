# korva_add_test(NAME SOURCES file... [LIBS target...] [QT | QT_CORE] [RESOURCE_LOCK lock])
#
# One GoogleTest binary of the current tests folder, its cases registered with CTest one by one.
#   SOURCES        files of this folder only (shared helpers live in tests/support)
#   LIBS           what the tests link besides their main
#   QT             main from tests/support/qt_test_main.cpp with a QApplication (offscreen)
#   QT_CORE        the same main with a QCoreApplication, for tests without widgets
#                  (neither: GoogleTest's own main)
#   RESOURCE_LOCK  a CTest lock held by every case, e.g. korva_cups for the rig's one print queue
#   SCREENS        with QT: every case once per offscreen screen size given (1024x768 ...), named
#                  Suite.Case@1024x768
# The target exists after the call, for compile definitions and dependencies of its own.
function(korva_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT;QT_CORE" "RESOURCE_LOCK" "SOURCES;LIBS;SCREENS")
  if(arg_UNPARSED_ARGUMENTS OR arg_KEYWORDS_MISSING_VALUES OR NOT arg_SOURCES)
    message(FATAL_ERROR "korva_add_test(${name}): bad arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_QT AND arg_QT_CORE)
    message(FATAL_ERROR "korva_add_test(${name}): QT or QT_CORE, not both")
  endif()
  foreach(source IN LISTS arg_SOURCES)
    if(IS_ABSOLUTE "${source}" OR source MATCHES "(^|/)\\.\\.(/|$)")
      message(FATAL_ERROR "korva_add_test(${name}): ${source} is not a file of this folder; "
                          "move it to the folder whose code it tests, or to tests/support")
    endif()
  endforeach()

  add_executable(${name} ${arg_SOURCES})
  if(arg_QT)
    set(main korva_testmain_qt)
  elseif(arg_QT_CORE)
    set(main korva_testmain_qtcore)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBS} ${main})

  set(properties)
  if(arg_RESOURCE_LOCK)
    set(properties RESOURCE_LOCK ${arg_RESOURCE_LOCK})
  endif()
  if(arg_SCREENS)
    if(NOT arg_QT)
      message(FATAL_ERROR "korva_add_test(${name}): SCREENS needs QT")
    endif()
    foreach(screen IN LISTS arg_SCREENS)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 TEST_SUFFIX "@${screen}"
        PROPERTIES ENVIRONMENT "KORVA_TEST_SCREEN=${screen}" ${properties})
    endforeach()
  else()
    if(properties)
      set(properties PROPERTIES ${properties})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 ${properties})
  endif()
endfunction()
