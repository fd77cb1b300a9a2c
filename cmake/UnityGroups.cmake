# Batches of files for a unity build, made folder by folder: the .cpp files
# of one folder, in name order, are cut into batches of at most
# FRAMELUX_UNITY_BATCH. A file added to one folder moves only that folder's
# batch boundaries, so helpers of unrelated folders never meet in one batch.
# The files of a batch share one translation unit, and with it their
# anonymous namespaces: names of file-local helpers must differ within a
# folder (the tests put each file's code in a namespace of its own).
# Files marked SKIP_UNITY_BUILD_INCLUSION compile on their own.
function(framelux_unity_groups target)
  if(NOT FRAMELUX_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(by_folder "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${source_dir}")
    get_source_file_property(skip "${abs}" SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    get_filename_component(folder "${abs}" DIRECTORY)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND files_${key} "${abs}")
    list(APPEND by_folder ${key})
  endforeach()
  list(REMOVE_DUPLICATES by_folder)
  foreach(key IN LISTS by_folder)
    list(SORT files_${key})
    set(i 0)
    foreach(abs IN LISTS files_${key})
      math(EXPR batch "${i} / ${FRAMELUX_UNITY_BATCH}")
      set_source_files_properties("${abs}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${batch}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A batch includes its files, so GCC takes them for headers and warns of
  # file-local types in coroutine frames and lambdas, which are fine in a
  # source file.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
