# Run by ctest as a script; see CMakeLists.txt in this folder.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}\n${output}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/staged --config ${BUILD_TYPE})
# Nothing in the tree may depend on where it was installed.
file(RENAME ${WORK_DIR}/staged ${WORK_DIR}/prefix)
set(prefix ${WORK_DIR}/prefix)

# Only the public headers, the libraries, the tool with its man page and bash completion, and the
# package files; internal headers and kernels stay in the source tree.
string(REGEX REPLACE "\\.[0-9]+\\.[0-9]+$" "" major ${VERSION})
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
set(expected_patterns
  "^include/rastero/[A-Za-z]+\\.h$"
  "^lib[0-9]*/librastero\\.a$"
  "^lib[0-9]*/libBrelvinBMPPixelate\\.so(\\.${major}|\\.${VERSION})?$"
  "^bin/rastero$"
  "^share/man/man1/rastero\\.1$"
  "^share/bash-completion/completions/rastero$"
  "^lib[0-9]*/cmake/Rastero/Rastero[A-Za-z-]*\\.cmake$"
  "^lib[0-9]*/pkgconfig/(rastero|BrelvinBMPPixelate)\\.pc$")
foreach(path ${installed})
  set(known FALSE)
  foreach(pattern ${expected_patterns})
    if(path MATCHES "${pattern}")
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    message(FATAL_ERROR "installed but not meant to be: ${path}")
  endif()
endforeach()
foreach(path include/rastero/rastero.h include/rastero/BmpImage.h include/rastero/RasteroPixelate.h
             include/rastero/HeaderReaders.h include/rastero/Loading.h include/rastero/Redaction.h
             bin/rastero share/man/man1/rastero.1
             share/bash-completion/completions/rastero)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(internal RowDecoders.h RowEncoders.h PixelTiles.h BlockGrid.h BmpFormat.h FileReplace.h)
  if(EXISTS ${prefix}/include/rastero/${internal})
    message(FATAL_ERROR "internal header installed: ${internal}")
  endif()
endforeach()
run(${prefix}/bin/rastero --version)

# The module's file name and SONAME carry the major version, through which hosts bind to it.
file(GLOB_RECURSE module_soname ${prefix}/*/libBrelvinBMPPixelate.so.${major})
if(NOT module_soname)
  message(FATAL_ERROR "no libBrelvinBMPPixelate.so.${major} in the installed tree")
endif()
find_program(OBJDUMP NAMES objdump)
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${module_soname} OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "SONAME +libBrelvinBMPPixelate\\.so\\.${major}\n")
    message(FATAL_ERROR "the module's SONAME is not libBrelvinBMPPixelate.so.${major}")
  endif()
endif()
get_filename_component(libdir ${module_soname} DIRECTORY)

# The examples through the CMake package.
foreach(example c-host cpp-api)
  run(${CMAKE_COMMAND} -S ${EXAMPLES_DIR}/${example} -B ${WORK_DIR}/cmake-${example} -G ${GENERATOR}
      -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_PREFIX_PATH=${prefix})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-${example} --config ${BUILD_TYPE})
endforeach()
run(${WORK_DIR}/cmake-c-host/pixelate-host ${SAMPLE} ${WORK_DIR}/cmake-c-host.bmp 10 10 90 90)
run(${WORK_DIR}/cmake-cpp-api/thumbnail ${SAMPLE} ${WORK_DIR}/cmake-thumbnail.bmp 64)
run(${WORK_DIR}/cmake-cpp-api/redact ${SAMPLE} ${WORK_DIR}/cmake-redact.bmp)
# The export returns 999 for an output it could not write; the host finds out and says so.
execute_process(COMMAND ${WORK_DIR}/cmake-c-host/pixelate-host ${SAMPLE} ${WORK_DIR}/no-such-folder/out.bmp 10 10 90 90
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 3 OR output MATCHES "written\n")
  message(FATAL_ERROR "pixelate-host told an output that could not be written as (${result}): ${output}")
endif()

# The same through pkg-config, with nothing but a compiler.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
function(pkg_flags package out)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${package} OUTPUT_VARIABLE flags RESULT_VARIABLE result
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know ${package}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()
pkg_flags(BrelvinBMPPixelate module_flags)
run(${CC} -std=c99 ${EXAMPLES_DIR}/c-host/PixelateHost.c ${module_flags} -o ${WORK_DIR}/pkgconfig-c-host)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir}
    ${WORK_DIR}/pkgconfig-c-host ${SAMPLE} ${WORK_DIR}/pkgconfig-c-host.bmp 10 10 90 90)
pkg_flags(rastero library_flags)
run(${CXX} -std=c++17 ${EXAMPLES_DIR}/cpp-api/Thumbnail.cpp ${library_flags} -o ${WORK_DIR}/pkgconfig-thumbnail)
run(${WORK_DIR}/pkgconfig-thumbnail ${SAMPLE} ${WORK_DIR}/pkgconfig-thumbnail.bmp 64)
run(${CXX} -std=c++17 ${EXAMPLES_DIR}/cpp-api/Redact.cpp ${library_flags} -o ${WORK_DIR}/pkgconfig-redact)
run(${WORK_DIR}/pkgconfig-redact ${SAMPLE} ${WORK_DIR}/pkgconfig-redact.bmp)
# The public entry gives the tool's bytes for the same regions.
run(${prefix}/bin/rastero pixelate ${SAMPLE} ${WORK_DIR}/tool-redact.bmp
    --box 100x100+137+55 --fill black --box 88x44+22+338)

# Both ways give the same bytes, and the redaction the tool's.
foreach(pair "cmake-c-host.bmp;pkgconfig-c-host.bmp" "cmake-thumbnail.bmp;pkgconfig-thumbnail.bmp"
             "cmake-redact.bmp;pkgconfig-redact.bmp" "cmake-redact.bmp;tool-redact.bmp")
  list(GET pair 0 first)
  list(GET pair 1 second)
  run(${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${first} ${WORK_DIR}/${second})
endforeach()
