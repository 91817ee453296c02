# The JUCE modules built from a patched copy of the installed ones (each patch's header says why).
#
# Included by the build, or run as a script to patch one module folder:
#   cmake -DJUCE_VERSION=<installed version> -DINSTALLED=<module folder> -DCOPY=<copy folder>
#         -DPATCHES=<patch;...> -DSOURCES=<module source;...> -P JucePatch.cmake
# which prints "Patched sources: <source;...>", the sources to compile, or fails with the cause.

# The JUCE version the patches are made for: another one stops the build, as its sources may differ
# where the patches change them.
set(QUILLORA_JUCE_VERSION 7.0.5)

function(quillora_check_juce_version found)
  if(NOT found VERSION_EQUAL QUILLORA_JUCE_VERSION)
    message(FATAL_ERROR "JUCE ${found} is installed; the patches in cmake/patches are for "
                        "${QUILLORA_JUCE_VERSION}: check them against it, then change QUILLORA_JUCE_VERSION")
  endif()
endfunction()

# Makes copy from the installed module folder with the patches applied. The copy is made again
# whenever the version, a patch or an installed file changes (and the configuration runs again
# then); a patch that does not apply exactly,
# or leaves a file it names unchanged, stops the build.
function(quillora_patched_copy version installed copy)
  file(GLOB_RECURSE installed_files LIST_DIRECTORIES false ${installed}/*)
  list(SORT installed_files)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN} ${installed_files})
  endif()
  set(origin "JUCE ${version}\n")
  foreach(file_path ${ARGN} ${installed_files})
    file(MD5 ${file_path} digest)
    string(APPEND origin "${digest} ${file_path}\n")
  endforeach()
  set(made "")
  if(EXISTS ${copy}/.patched)
    file(READ ${copy}/.patched made)
  endif()
  if(made STREQUAL origin)
    return()
  endif()
  find_program(PATCH_PROGRAM patch REQUIRED)
  file(REMOVE_RECURSE ${copy})
  file(COPY ${installed}/ DESTINATION ${copy})
  foreach(patch_file ${ARGN})
    execute_process(COMMAND ${PATCH_PROGRAM} -p1 --forward --fuzz=0 --batch -i ${patch_file}
                    WORKING_DIRECTORY ${copy} RESULT_VARIABLE patch_result OUTPUT_VARIABLE patch_output
                    ERROR_VARIABLE patch_output)
    if(NOT patch_result EQUAL 0 OR patch_output MATCHES "(offset|fuzz|Skipping|ignored|FAILED)")
      message(FATAL_ERROR "${patch_file} does not apply exactly to ${installed}:\n${patch_output}")
    endif()
    # Each file the patch names must now differ from the installed one.
    file(STRINGS ${patch_file} targets REGEX "^\\+\\+\\+ ")
    foreach(target ${targets})
      string(REGEX REPLACE "^\\+\\+\\+ [^/]*/([^\t]*).*$" "\\1" target "${target}")
      file(MD5 ${installed}/${target} before)
      file(MD5 ${copy}/${target} after)
      if(before STREQUAL after)
        message(FATAL_ERROR "${patch_file} changes nothing in ${installed}/${target}")
      endif()
    endforeach()
  endforeach()
  file(WRITE ${copy}/.patched "${origin}")
endfunction()

# The module's sources, however their paths are spelt, taken from the copy into out; a source
# that would still be compiled from anywhere else stops the build.
function(quillora_patched_sources installed copy out)
  set(patched_sources "")
  foreach(source ${ARGN})
    set(resolved ${source})
    if(NOT source MATCHES "^\\$<")
      file(REAL_PATH ${source} resolved)
    endif()
    string(FIND "${resolved}" "${installed}/" at)
    if(at EQUAL 0)
      string(LENGTH "${installed}/" skip)
      string(SUBSTRING "${resolved}" ${skip} -1 inside)
      set(resolved ${copy}/${inside})
    endif()
    string(FIND "${resolved}" "${copy}/" in_copy)
    if(NOT (in_copy EQUAL 0 OR source MATCHES "^\\$<"))
      message(FATAL_ERROR "The module in ${installed} would compile ${source}, not the patched copy in ${copy}")
    endif()
    list(APPEND patched_sources ${resolved})
  endforeach()
  set(${out} "${patched_sources}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(needed JUCE_VERSION INSTALLED COPY PATCHES SOURCES)
    if(NOT DEFINED ${needed})
      message(FATAL_ERROR "${needed} is not given")
    endif()
  endforeach()
  quillora_check_juce_version(${JUCE_VERSION})
  file(REAL_PATH ${INSTALLED} installed)
  quillora_patched_copy(${JUCE_VERSION} ${installed} ${COPY} ${PATCHES})
  quillora_patched_sources(${installed} ${COPY} patched ${SOURCES})
  message("Patched sources: ${patched}")
endif()
