# Install rules of the framework: `kinetra`, the platform libraries it links, their headers (laid out as the
# sources include them) and a relocatable package config, so that an outside program can find_package(Kinetra).
# Included after every folder is added, so that targets defined anywhere (the expression worker) are seen.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KINETRA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kinetra)

# The targets linked below `target` (not the imported ones), in link order, into `out`; the pkg-config imports met on
# the way into `out_packages`.
function(kinetra_link_closure target out out_packages)
  set(seen ${target})
  set(packages)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^PkgConfig::")
        list(APPEND packages ${link})
      elseif(TARGET ${link} AND NOT link IN_LIST seen)
        get_target_property(imported ${link} IMPORTED)
        if(NOT imported)
          list(APPEND seen ${link})
          list(APPEND queue ${link})
        endif()
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES packages)
  set(${out} ${seen} PARENT_SCOPE)
  set(${out_packages} ${packages} PARENT_SCOPE)
endfunction()

kinetra_link_closure(kinetra kinetra_install_targets kinetra_install_packages)

# The package config recreates each import under the name the exported targets link: "id=module" pairs.
set(KINETRA_PKG_MODULES)
foreach(import IN LISTS kinetra_install_packages)
  string(REPLACE "PkgConfig::" "" id ${import})
  get_property(module GLOBAL PROPERTY PURRWICK_PKG_MODULE_${id})
  if(NOT module)
    set(module ${id})
  endif()
  list(APPEND KINETRA_PKG_MODULES "${id}=${module}")
endforeach()
string(REPLACE ";" " " KINETRA_PKG_MODULES "${KINETRA_PKG_MODULES}")

# Consumers compile the headers as the framework does, and link the sanitizer runtime its objects call.
target_compile_features(kinetra INTERFACE cxx_std_20)
if(PURRWICK_SANITIZE)
  target_link_options(kinetra INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined -fno-sanitize=vptr>)
endif()

install(TARGETS ${kinetra_install_targets} EXPORT KinetraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The public headers, under the paths the includes are written with: the framework's (not the worker program's),
# the platform headers that the framework or another platform folder includes (a folder's own internals, such as
# the layers' drawing meter, are not), and every header those include in turn.
function(kinetra_includes file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  set(found)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
    list(APPEND found ${included})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(kinetra_public_headers)
set(kinetra_header_sources)
foreach(target IN LISTS kinetra_install_targets)
  get_target_property(folder ${target} SOURCE_DIR)
  file(GLOB_RECURSE files ${folder}/*.h ${folder}/*.cpp)
  list(FILTER files EXCLUDE REGEX "/kinetra/expressions/worker/")
  list(APPEND kinetra_header_sources ${files})
  if(target STREQUAL "kinetra")
    list(FILTER files INCLUDE REGEX "\\.h$")
    foreach(file IN LISTS files)
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${file})
      list(APPEND kinetra_public_headers ${relative})
    endforeach()
  endif()
endforeach()
foreach(file IN LISTS kinetra_header_sources)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${file})
  get_filename_component(from ${relative} DIRECTORY)
  kinetra_includes(${file} included)
  foreach(header IN LISTS included)
    get_filename_component(into ${header} DIRECTORY)
    if(header MATCHES "^platform/" AND NOT into STREQUAL from)
      list(APPEND kinetra_public_headers ${header})
    endif()
  endforeach()
endforeach()
set(queue ${kinetra_public_headers})
set(kinetra_public_headers)
while(queue)
  list(POP_FRONT queue header)
  if(header IN_LIST kinetra_public_headers OR NOT EXISTS ${CMAKE_SOURCE_DIR}/${header})
    continue()
  endif()
  list(APPEND kinetra_public_headers ${header})
  kinetra_includes(${CMAKE_SOURCE_DIR}/${header} included)
  list(APPEND queue ${included})
endwhile()
foreach(header IN LISTS kinetra_public_headers)
  get_filename_component(into ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${into})
endforeach()

# The expression parser compiled into the library comes with its licence.
install(FILES ${CMAKE_BINARY_DIR}/kinetra/scripts/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kinetra RENAME esprima.copyright OPTIONAL)

# The expression worker, beside the library. Programs built against the installed package are told where it is
# by a source the package config adds to them (KinetraInstalledWorker.cpp.in), once the host side can be told.
set(KINETRA_WORKER_RELATIVE_PATH ${CMAKE_INSTALL_LIBEXECDIR}/kinetra/kinetra-expression-worker)
set(KINETRA_RECORDS_WORKER FALSE)
if(TARGET kinetra-expression-worker)
  install(TARGETS kinetra-expression-worker RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kinetra)
  # The installed library's own worker is the one installed with it, under the prefix given to the install.
  install(CODE "
    get_filename_component(_kinetra_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    execute_process(COMMAND \"$<TARGET_FILE:kinetra-worker-slot>\"
      \"\$ENV{DESTDIR}\${_kinetra_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:kinetra>\"
      \"\${_kinetra_prefix}/${KINETRA_WORKER_RELATIVE_PATH}\" RESULT_VARIABLE _kinetra_status)
    if(NOT _kinetra_status EQUAL 0)
      message(FATAL_ERROR \"The installed library's expression worker could not be set (\${_kinetra_status}).\")
    endif()")
  if(EXISTS ${CMAKE_SOURCE_DIR}/kinetra/expressions/KTExpressionWorker.h)
    set(KINETRA_RECORDS_WORKER TRUE)
  endif()
endif()
install(FILES ${CMAKE_SOURCE_DIR}/cmake/KinetraInstalledWorker.cpp.in DESTINATION ${KINETRA_INSTALL_CMAKEDIR})

install(EXPORT KinetraTargets NAMESPACE Kinetra:: DESTINATION ${KINETRA_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KinetraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/KinetraConfig.cmake
  INSTALL_DESTINATION ${KINETRA_INSTALL_CMAKEDIR}
  PATH_VARS KINETRA_WORKER_RELATIVE_PATH)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/KinetraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/KinetraConfig.cmake ${CMAKE_BINARY_DIR}/cmake/KinetraConfigVersion.cmake
  DESTINATION ${KINETRA_INSTALL_CMAKEDIR})
