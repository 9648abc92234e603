# Installs the build tree into WORK_DIR/installed and builds OUTSIDE_SOURCE against it with the same compiler:
# once linking the installed library alone, run where it was installed; once through the package config after
# the prefix has moved (the package must not name where it was put). Each run plays the document and must start
# only the installed worker, never the build tree's (which stays where it is). Only public headers are installed.
function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step} failed (${status}):\n${out}\n${err}")
  endif()
  message(STATUS "${step}: done")
  set(output "${out}" PARENT_SCOPE)
endfunction()

# Configures, builds and runs the outside program against `prefix`; its workers must run `prefix`'s program.
function(play_against name prefix)
  run("configure ${name}" ${CMAKE_COMMAND} -S ${OUTSIDE_SOURCE} -B ${WORK_DIR}/${name} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_COMPILER_LAUNCHER=${CXX_LAUNCHER}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${ARGN})
  run("build ${name}" ${CMAKE_COMMAND} --build ${WORK_DIR}/${name})
  run("run ${name}" ${WORK_DIR}/${name}/kinetra-outside ${OUTSIDE_SOURCE}/sliding.kna)
  message(STATUS "${output}")
  string(REGEX MATCHALL "worker program: [^\n]*" programs "${output}")
  if(NOT programs)
    message(FATAL_ERROR "${name}: no expression worker was started")
  endif()
  foreach(program IN LISTS programs)
    string(REPLACE "worker program: " "" program "${program}")
    string(FIND "${program}" "${prefix}/" at)
    if(NOT at EQUAL 0 OR NOT program MATCHES "/kinetra/kinetra-expression-worker$")
      message(FATAL_ERROR "${name}: a worker ran ${program}, not the one installed in ${prefix}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/installed)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/installed)

file(GLOB_RECURSE internal RELATIVE ${WORK_DIR}/installed ${WORK_DIR}/installed/include/*DrawingCharges.h
     ${WORK_DIR}/installed/include/kinetra/expressions/worker/*)
if(internal)
  message(FATAL_ERROR "internal headers installed: ${internal}")
endif()

play_against(plain ${WORK_DIR}/installed -DKINETRA_OUTSIDE_WITHOUT_PACKAGE_SOURCE=ON)
file(RENAME ${WORK_DIR}/installed ${WORK_DIR}/moved)
play_against(build ${WORK_DIR}/moved)
