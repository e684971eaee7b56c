# One library per source folder, one GoogleTest executable per library.
# Sources are picked up by glob so that adding a file needs no edit here.

# qel_library(<name> [QT] DEPS <targets...>)
#   builds src/<name>/*.cpp into the static library qel_<name>.
function(qel_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  if(NOT sources)
    # A folder without sources yet still gives a library others can link.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name}: no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(qel_${name} STATIC ${sources})
  target_include_directories(qel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
  target_link_libraries(qel_${name} PUBLIC ${ARG_DEPS})
  if(ARG_QT)
    set_target_properties(qel_${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
endfunction()

# qel_test(<name> [QT] [DEPS <targets...>])
#   builds tests/<name>/*.cpp into test_<name>, linked with qel_<name>.
#   QT tests get a main that creates a QApplication on the offscreen platform,
#   QTCORE tests one that creates a QCoreApplication (no GUI, fewer threads).
function(qel_test name)
  cmake_parse_arguments(ARG "QT;QTCORE" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  if(ARG_QT)
    target_link_libraries(test_${name} PRIVATE qel_test_main_qt)
    set_target_properties(test_${name} PROPERTIES AUTOMOC ON)
  elseif(ARG_QTCORE)
    target_link_libraries(test_${name} PRIVATE qel_test_main_qtcore)
    set_target_properties(test_${name} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(test_${name} PRIVATE qel_test_main)
  endif()
  target_link_libraries(test_${name} PRIVATE qel_${name} ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    QEL_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    QEL_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
