# Helpers shared by every folder's CMakeLists.txt.

# Adds every folder below DIR that holds a CMakeLists.txt of its own (direct children only).
function(purrwick_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# purrwick_service(NAME <name> [DEPS ...] [PKG ...])
# A platform service: a static library `platform_<name>` built from every .cpp in the calling folder.
# PKG names pkg-config modules that become imported targets linked publicly.
function(purrwick_service)
  cmake_parse_arguments(S "" "NAME" "DEPS;PKG" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(platform_${S_NAME} STATIC ${srcs})
  target_include_directories(platform_${S_NAME} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}> $<INSTALL_INTERFACE:include>)
  target_link_libraries(platform_${S_NAME} PUBLIC ${S_DEPS} Threads::Threads)
  foreach(pkg IN LISTS S_PKG)
    string(MAKE_C_IDENTIFIER ${pkg} id)
    if(NOT TARGET PkgConfig::${id})
      pkg_check_modules(${id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    # The installed package config finds the module again by this name.
    set_property(GLOBAL PROPERTY PURRWICK_PKG_MODULE_${id} ${pkg})
    target_link_libraries(platform_${S_NAME} PUBLIC PkgConfig::${id})
  endforeach()
endfunction()

# purrwick_test(NAME <name> [SERIAL] SOURCES ... LIBS ...)
# One GoogleTest executable; every test case becomes a CTest test. SERIAL: its tests run with no other test
# beside them (their limits measure the process's own CPU time against scripted work).
function(purrwick_test)
  cmake_parse_arguments(T "SERIAL" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Animations with expressions run them in the worker program: a test build makes it too.
  if(TARGET kinetra-expression-worker)
    add_dependencies(${T_NAME} kinetra-expression-worker)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    PURRWICK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PURRWICK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120
    PROPERTIES RUN_SERIAL ${serial} ENVIRONMENT "SDL_VIDEODRIVER=dummy\\;SDL_AUDIODRIVER=dummy")
endfunction()
