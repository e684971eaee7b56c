# One library per source folder, one GoogleTest executable per library.
# Sources are picked up by glob so that adding a file needs no edit here.
#
# A folder inside another library's folder may be a library of its own
# (src/imagery/row inside src/imagery): declare it first; its files then
# belong to it alone, and the same holds for its tests.
#
# Sources named for an instruction set are compiled for it and nothing else
# is: *_sse2.cpp, *_ssse3.cpp, *_sse41.cpp, *_sse42.cpp, *_avx2.cpp and
# *_avx512bw.cpp (AVX-512 F and BW) get the matching -m flags. The code that calls them selects them by the processor's
# features (common/cpu_features.h).

set_property(GLOBAL PROPERTY QEL_LIBRARY_FOLDERS "")

set(QEL_ISA_FLAGS_sse2 -msse2)
set(QEL_ISA_FLAGS_ssse3 -mssse3)
set(QEL_ISA_FLAGS_sse41 -msse4.1)
set(QEL_ISA_FLAGS_sse42 -msse4.2)
set(QEL_ISA_FLAGS_avx2 -mavx2)
set(QEL_ISA_FLAGS_avx512bw -mavx512f -mavx512bw)

# The target name of a folder: "imagery/row" -> "imagery_row".
function(qel_folder_target_name folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Globs root/folder recursively, leaving out files of sub-folders that are
# libraries of their own.
function(qel_folder_sources root folder out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/${folder}/*.cpp ${root}/${folder}/*.h)
  get_property(folders GLOBAL PROPERTY QEL_LIBRARY_FOLDERS)
  foreach(other ${folders})
    string(FIND "${other}" "${folder}/" at)
    if(at EQUAL 0)
      list(FILTER sources EXCLUDE REGEX "^${root}/${other}/")
    endif()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Gives instruction-set sources their flags.
function(qel_isa_flags sources)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    foreach(isa sse2 ssse3 sse41 sse42 avx2 avx512bw)
      if(stem MATCHES "_${isa}$")
        set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "${QEL_ISA_FLAGS_${isa}}")
      endif()
    endforeach()
  endforeach()
endfunction()

# qel_library(<folder> [QT] [DEPS <targets...>] [FLAGS <compile options...>])
#   builds src/<folder>/**.cpp into the static library qel_<folder with _>.
#   FLAGS are compile options of this library alone.
function(qel_library folder)
  cmake_parse_arguments(ARG "QT" "" "DEPS;FLAGS" ${ARGN})
  qel_folder_target_name(${folder} name)
  qel_folder_sources(${CMAKE_CURRENT_SOURCE_DIR} ${folder} sources)
  set_property(GLOBAL APPEND PROPERTY QEL_LIBRARY_FOLDERS ${folder})
  if(NOT sources)
    # A folder without sources yet still gives a library others can link.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// ${folder}: no sources yet\n")
    set(sources ${stub})
  endif()
  qel_isa_flags("${sources}")
  add_library(qel_${name} STATIC ${sources})
  target_include_directories(qel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
  target_link_libraries(qel_${name} PUBLIC ${ARG_DEPS})
  if(ARG_FLAGS)
    target_compile_options(qel_${name} PRIVATE ${ARG_FLAGS})
  endif()
  if(ARG_QT)
    set_target_properties(qel_${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
endfunction()

# Test sources compile in batches of eight: each batch parses GoogleTest and
# Qt once. A test file therefore keeps its helpers in an anonymous namespace
# with its tests, and names them apart from the other files of its folder.
# The batch files include the tests by their path below tests/, so that they
# read the same in every checkout and the compiler cache serves a fresh clone
# (CMake's own unity files name the sources by absolute path). The target
# gets the batches and the headers: a test source is compiled only through
# its batch (and may still be compiled on its own into another target).
function(qel_test_batches name sources out)
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  list(SORT cpp)
  set(batches "")
  set(text "")
  set(count 0)
  list(LENGTH cpp total)
  foreach(src ${cpp})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR in_batch "${count} % 8")
    if(in_batch EQUAL 0 OR count EQUAL total)
      list(LENGTH batches index)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/test_batches/${name}_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
      list(APPEND batches ${batch})
      set(text "")
    endif()
  endforeach()
  set(headers ${sources})
  list(FILTER headers EXCLUDE REGEX "\\.cpp$")
  set(${out} ${batches} ${headers} PARENT_SCOPE)
endfunction()

# qel_test(<folder> [QT|QTCORE] [UNITS <library folder> <function>] [DEPS <targets...>])
#   builds tests/<folder>/**.cpp into test_<name>, linked with qel_<name>.
#   QT tests get a main that creates a QApplication on the offscreen platform,
#   QTCORE tests one that creates a QCoreApplication (no GUI, fewer threads).
#   UNITS names the library whose start-up units the main starts (its header
#   <library folder>/<library>_units.h and the function returning the list);
#   the default is the common library's, "none" starts none.
#
#   Suites named *Threads (typed ones too) are the threaded tests. A ThreadSanitizer build
#   (QEL_SANITIZE=thread) makes only the executables that hold such suites,
#   from only the files that hold them (a threaded test file therefore
#   needs no other test file of its folder), discovers only those suites, labels them "threaded" and gathers the
#   executables in the target threaded_tests.
function(qel_test folder)
  cmake_parse_arguments(ARG "QT;QTCORE" "" "DEPS;UNITS" ${ARGN})
  qel_folder_target_name(${folder} name)
  qel_folder_sources(${CMAKE_CURRENT_SOURCE_DIR} ${folder} sources)
  if(NOT sources)
    return()
  endif()
  set(threaded_sources "")
  foreach(src ${sources})
    file(STRINGS ${src} hits REGEX "^(TYPED_)?TEST(_F|_P)?\\([A-Za-z0-9_]*Threads,")
    if(hits OR NOT src MATCHES "\\.cpp$")
      list(APPEND threaded_sources ${src})
    endif()
  endforeach()
  set(tsan FALSE)
  if(QEL_SANITIZE STREQUAL "thread")
    # Only the files that hold threaded suites: the others' tests would not
    # run here, and their compilation would be half of this build.
    set(tsan TRUE)
    set(sources ${threaded_sources})
    list(FILTER threaded_sources INCLUDE REGEX "\\.cpp$")
    if(NOT threaded_sources)
      return()
    endif()
  endif()

  if(NOT ARG_UNITS)
    set(ARG_UNITS common CommonUnits)
  endif()
  list(GET ARG_UNITS 0 units_folder)
  if(units_folder STREQUAL "none")
    set(units_source ${CMAKE_CURRENT_SOURCE_DIR}/support/test_units_none.cpp)
  else()
    list(GET ARG_UNITS 1 UNITS_FUNCTION)
    qel_folder_target_name(${units_folder} units_name)
    set(UNITS_HEADER ${units_folder}/${units_name}_units.h)
    set(units_source ${CMAKE_CURRENT_BINARY_DIR}/test_units_${name}.cpp)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/support/test_units.cpp.in ${units_source} @ONLY)
  endif()

  qel_test_batches(${name} "${sources}" batches)
  add_executable(test_${name} ${batches} ${units_source})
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
  # The source folder reaches the tests through their environment, not
  # through a compile flag, so that compilations are the same in every
  # checkout and the compiler cache serves a fresh clone. (One variable only:
  # the discovery step cannot keep a list in a property.) The tests run in
  # this folder's build folder; the mains default QT_QPA_PLATFORM to offscreen.
  set(env "QEL_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  if(tsan)
    gtest_discover_tests(test_${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "*Threads.*:*Threads/*"
      PROPERTIES TIMEOUT 600 LABELS "threaded;${name}" ENVIRONMENT "${env}")
    add_dependencies(threaded_tests test_${name})
  else()
    gtest_discover_tests(test_${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 LABELS "${name}" ENVIRONMENT "${env}")
  endif()
  add_dependencies(all_tests test_${name})
endfunction()
